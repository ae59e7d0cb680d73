// The shared controls: the repaint throttle's timing, and Enter on a command
// button.
#include <QDialog>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

#include "controls.h"

using hd::ui::CommandButton;
using hd::ui::RepaintThrottle;

class ControlsTest : public QObject {
    Q_OBJECT
  private slots:
    void throttle_data();
    void throttle();
    void enterOnlyOnTheFocusedButton();
};

void ControlsTest::throttle_data() {
    QTest::addColumn<QList<qint64>>("times");  // milliseconds of successive asks
    QTest::addColumn<QString>("due");          // one letter per ask: y or n
    QTest::newRow("the first ask is due") << QList<qint64>{1000} << "y";
    // Each time is the number of milliseconds after the first ask. Traced for this row: 0 is due,
    // 5 and 15 are not, 16 is (16 after 0), 20 and 31 are not (31 is 15 after 16), 32 is, and 100
    // is.
    QTest::newRow("once per 16 ms") << QList<qint64>{0, 5, 15, 16, 20, 31, 32, 100} << "ynnynnyy";
    // Traced for this row: 0 is due, 10 is not, 17 is (17 after 0), 20 and 30 are not (13 after
    // 17), and 33 is (16 after 17).
    QTest::newRow("counted from the last repaint, not the last ask")
        << QList<qint64>{0, 10, 17, 20, 30, 33} << "ynynny";
}

void ControlsTest::throttle() {
    QFETCH(QList<qint64>, times);
    QFETCH(QString, due);
    RepaintThrottle t;
    QString seen;
    for (qint64 ms : times)
        seen += t.dueAt(ms + 1000) ? 'y' : 'n';
    QCOMPARE(seen, due);
}

void ControlsTest::enterOnlyOnTheFocusedButton() {
    QDialog dialog;
    auto* field = new QLineEdit(&dialog);
    auto* button = new CommandButton("Go", &dialog);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(field);
    layout->addWidget(button);
    QSignalSpy clicks(button, &QPushButton::clicked);
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // The button is not the dialog's default, so Return in another widget must not reach it.
    QVERIFY(!button->isDefault());

    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(clicks.count(), 0);

    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    // Return, keypad Enter and Space on the focused button each count as one click, three in all.
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(button, Qt::Key_Space);
    QCOMPARE(clicks.count(), 3);
    // Return held with Control is not a click.
    QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(clicks.count(), 3);
    // None of these keys closes the dialog.
    QVERIFY(dialog.isVisible());
}

QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
