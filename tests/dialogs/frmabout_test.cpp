// The About window: its caption and version, and the ways it closes.
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "frmabout.h"

using hd::ui::frmAbout;

class FrmAboutTest : public QObject {
    Q_OBJECT
  private slots:
    void showsTitleAndVersion();
    void closes_data();
    void closes();
};

void FrmAboutTest::showsTitleAndVersion() {
    frmAbout about;
    QCOMPARE(about.objectName(), QString("frmAbout"));
    QCOMPARE(about.windowTitle(), QString("About Harrowdig"));
    QCOMPARE(about.findChild<QLabel*>("lblTitle")->text(), QString("Harrowdig"));
    // Built from the numbers 2, 0 and 0: not "2.00".
    QCOMPARE(about.findChild<QLabel*>("lblVersion")->text(), QString("Version 2.0.0"));
    QCOMPARE(about.minimumSize(), about.maximumSize());
    QVERIFY(!(about.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
}

void FrmAboutTest::closes_data() {
    QTest::addColumn<int>("key");  // 0: a click on OK
    QTest::addColumn<int>("result");
    QTest::newRow("OK clicked") << 0 << int(QDialog::Accepted);
    QTest::newRow("Enter presses the default button")
        << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("Esc as the cancel button") << int(Qt::Key_Escape) << int(QDialog::Rejected);
}

void FrmAboutTest::closes() {
    QFETCH(int, key);
    QFETCH(int, result);
    frmAbout about;
    auto* ok = about.findChild<QPushButton*>("cmdOK");
    QVERIFY(ok->isDefault());
    bool okHasFocus = false;
    QTimer::singleShot(0, this, [&] {
        about.activateWindow();
        if (!QTest::qWaitForWindowActive(&about)) return about.done(-1);
        // OK comes first in the tab order, so it has the focus when the window opens.
        okHasFocus = about.focusWidget() == ok;
        if (key == 0)
            ok->click();
        else
            QTest::keyClick(&about, Qt::Key(key));  // the window's own Enter and Esc
    });
    QCOMPARE(about.exec(), result);
    QVERIFY(okHasFocus);
    QVERIFY(!about.isVisible());
}

QTEST_MAIN(FrmAboutTest)
#include "frmabout_test.moc"
