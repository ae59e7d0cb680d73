// The Search window: its caption, its option buttons, and the address fields
// that take back the last character after a refused key.
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "frmsearch.h"
#include "recorder.h"

using hd::testing::Recorder;
using hd::testing::SeamEvent;
using hd::ui::FrmSearch;

namespace {

// Types a script into a field: plain characters as typed, and {bs}, {enter},
// {del}, {^a}, {^v}, {^x} for Backspace, Enter, Delete, Ctrl+A, Ctrl+V, Ctrl+X.
void type(QLineEdit* field, const QString& script) {
    // Walks the script one character at a time; a '{' starts a key name that runs to the next '}',
    // so "12{bs}" sends 1, then 2, then Backspace.
    for (qsizetype i = 0; i < script.size(); ++i) {
        if (script[i] != '{') {
            // Plain characters go out as key clicks of their Latin-1 code, so only Latin-1 text
            // can be typed this way.
            QTest::keyClick(field, script[i].toLatin1());
            continue;
        }
        const qsizetype end = script.indexOf('}', i);
        // For "{^v}" starting at i, end is i + 3 and name is the "^v" between the braces.
        const QString name = script.mid(i + 1, end - i - 1);
        // Jumping to the closing brace lets the loop's ++i step past it to the next script
        // character.
        i = end;
        // Each name gives one key click. "^" with a lowercase letter becomes that letter's key
        // with Ctrl, because Qt's letter keys run in order from Key_A: "^v" gives Key_A + 21,
        // which is Key_V. Any other name stops the run with qFatal, so a mistyped script fails at
        // once instead of typing nothing.
        if (name == "bs")
            QTest::keyClick(field, Qt::Key_Backspace);
        else if (name == "enter")
            QTest::keyClick(field, Qt::Key_Return);
        else if (name == "del")
            QTest::keyClick(field, Qt::Key_Delete);
        else if (name.startsWith('^'))
            QTest::keyClick(field, static_cast<Qt::Key>(Qt::Key_A + name[1].unicode() - 'a'),
                            Qt::ControlModifier);
        else
            qFatal("unknown key {%s}", qPrintable(name));
    }
}

}  // namespace

// Drives the Search window through widgets found by object name, and checks hd::ui::keyAscii on
// bare key events.
class FrmSearchTest : public QObject {
    Q_OBJECT

  private slots:
    void keyCodes_data();
    void keyCodes();
    void loadSetsCaptionAndLeavesEverythingEnabled();
    void optionButtonsSwapTheFields();
    void addressFields_data();
    void addressFields();
    void searchDoesNothingAndCancelOrEscCloses();
    void enterPressesTheFocusedButton();
};

// Each row pairs a key event (key, modifiers, text) with the code keyAscii must return: the
// character's code for printable text, 8 for Backspace, 13 for either Return key, a control code
// for Ctrl with a letter, and -1 for keys that give no code.
void FrmSearchTest::keyCodes_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    QTest::newRow("digit") << int(Qt::Key_7) << none << "7" << int('7');
    QTest::newRow("small a") << int(Qt::Key_A) << none << "a" << int('a');
    QTest::newRow("capital F") << int(Qt::Key_F) << shift << "F" << int('F');
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << none << "\b" << 8;
    QTest::newRow("return") << int(Qt::Key_Return) << none << "\r" << 13;
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << none << "\r" << 13;
    // Ctrl with a letter gives the letter's place in the alphabet, V being the 22nd, even when the
    // event carries no text.
    QTest::newRow("ctrl+v, no text") << int(Qt::Key_V) << ctrl << "" << 22;
    // The text "x" does not win over Ctrl: the code is still 24, the place of X.
    QTest::newRow("ctrl+x with text x") << int(Qt::Key_X) << ctrl << "x" << 24;
    QTest::newRow("e acute") << int(Qt::Key_Eacute) << none << QString(QChar(0xE9)) << 0xE9;
    QTest::newRow("left arrow") << int(Qt::Key_Left) << none << "" << -1;
    // Delete and Tab carry text, yet both give -1, so the text alone does not decide the code.
    QTest::newRow("delete") << int(Qt::Key_Delete) << none << "\x7f" << -1;
    QTest::newRow("tab") << int(Qt::Key_Tab) << none << "\t" << -1;
}

void FrmSearchTest::keyCodes() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(int, code);
    // A bare QKeyEvent is enough: keyAscii reads only the event, so no widget or focus is needed.
    QKeyEvent e(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    QCOMPARE(hd::ui::keyAscii(e), code);
}

// The frame title is the name given to the constructor with ".bif" appended; all three fields
// start enabled and neither option is checked.
void FrmSearchTest::loadSetsCaptionAndLeavesEverythingEnabled() {
    FrmSearch w("AREA0100");
    QCOMPARE(w.windowTitle(), QString("Search"));
    QCOMPARE(w.findChild<QGroupBox*>("FraCritere")->title(),
             QString("Search file in AREA0100.bif"));
    for (const char* name : {"txtnamesearch", "txtaddec", "txtadhex"})
        QVERIFY2(w.findChild<QLineEdit*>(name)->isEnabled(), name);
    QVERIFY(!w.findChild<QRadioButton*>("Option1_0")->isChecked());
    QVERIFY(!w.findChild<QRadioButton*>("Option1_1")->isChecked());
}

void FrmSearchTest::optionButtonsSwapTheFields() {
    FrmSearch w("ITEMS");
    auto* name = w.findChild<QLineEdit*>("txtnamesearch");
    auto* dec = w.findChild<QLineEdit*>("txtaddec");
    auto* hex = w.findChild<QLineEdit*>("txtadhex");
    // Text goes in before the switching, so the end of the method can show that a disabled field
    // keeps its text.
    name->setText("SW1H");
    dec->setText("12");

    // Option1_1 turns on both address fields and turns off the name field; Option1_0 below does
    // the reverse.
    w.findChild<QRadioButton*>("Option1_1")->click();
    QVERIFY(!name->isEnabled());
    QVERIFY(dec->isEnabled() && hex->isEnabled());

    w.findChild<QRadioButton*>("Option1_0")->click();
    QVERIFY(name->isEnabled());
    QVERIFY(!dec->isEnabled() && !hex->isEnabled());
    QCOMPARE(dec->text(), QString("12"));  // text stays in a disabled field
    QCOMPARE(name->text(), QString("SW1H"));
}

// Each row sets a field's text and caret, puts a text on the clipboard, types a script in the
// syntax of type(), and expects a final text and a number of beeps. A refused key beeps and takes
// off the last character of the whole text, not the one typed.
void FrmSearchTest::addressFields_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("beeps");

    QTest::newRow("digits then a") << "txtaddec"
                                   << "" << 0 << ""
                                   << "12a"
                                   << "12" << 1;
    // Caret at 1 in "123": x goes in at 1, giving "1x23"; x is refused, so the last character, 3,
    // goes, leaving "1x2" with one beep.
    QTest::newRow("x with the caret moved: the last character goes") << "txtaddec"
                                                                     << "123" << 1 << ""
                                                                     << "x"
                                                                     << "1x2" << 1;
    QTest::newRow("f refused in decimal") << "txtaddec"
                                          << "" << 0 << ""
                                          << "f"
                                          << "" << 1;
    QTest::newRow("enter changes nothing") << "txtaddec"
                                           << "5" << 1 << ""
                                           << "{enter}"
                                           << "5" << 0;
    // Enter is accepted, but the 7 typed right after it is not: "57" loses its last character and
    // beeps once.
    QTest::newRow("enter then a digit takes the digit back") << "txtaddec"
                                                             << "5" << 1 << ""
                                                             << "{enter}7"
                                                             << "5" << 1;
    // Ctrl+V at the end of "12" pastes "34" to make "1234", then the refused key takes off the 4,
    // leaving "123".
    QTest::newRow("ctrl+v pastes, then loses its last character") << "txtaddec"
                                                                  << "12" << 2 << "34"
                                                                  << "{^v}"
                                                                  << "123" << 1;
    // Ctrl+A and Ctrl+X together leave the field empty with a single beep.
    QTest::newRow("ctrl+x of the whole text leaves it empty") << "txtaddec"
                                                              << "123" << 3 << ""
                                                              << "{^a}{^x}"
                                                              << "" << 1;
    // Backspace at caret 1 removes the 1 without a beep; addressFields then expects the caret
    // after "23".
    QTest::newRow("backspace is accepted, caret to the end") << "txtaddec"
                                                             << "123" << 1 << ""
                                                             << "{bs}"
                                                             << "23" << 0;
    QTest::newRow("delete types no character") << "txtaddec"
                                               << "123" << 0 << ""
                                               << "{del}"
                                               << "23" << 0;
    QTest::newRow("hex letters either case") << "txtadhex"
                                             << "" << 0 << ""
                                             << "aF09cDeB"
                                             << "aF09cDeB" << 0;
    // f and F pass, g is refused and removed: "fFg" ends as "fF" with one beep.
    QTest::newRow("g refused in hex") << "txtadhex"
                                      << "" << 0 << ""
                                      << "fFg"
                                      << "fF" << 1;
    QTest::newRow("hex backspace") << "txtadhex"
                                   << "AB" << 2 << ""
                                   << "{bs}"
                                   << "A" << 0;
}

void FrmSearchTest::addressFields() {
    QFETCH(QString, field);
    QFETCH(QString, start);
    QFETCH(int, caret);
    QFETCH(QString, clipboard);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    QFETCH(int, beeps);

    // Recorder counts the beeps and message boxes raised as seam events while it lives.
    Recorder rec;
    FrmSearch w("AREA0100");
    auto* f = w.findChild<QLineEdit*>(field);
    f->setText(start);
    f->setCursorPosition(caret);
    // Every row sets the clipboard, an empty text included, so Ctrl+V pastes only what that row
    // gives.
    QApplication::clipboard()->setText(clipboard);
    type(f, keys);

    QCOMPARE(f->text(), expected);
    QCOMPARE(rec.count(SeamEvent::Beep), beeps);
    // In every row the caret ends after the last character, whether the last key was accepted or
    // refused.
    QCOMPARE(f->cursorPosition(), int(expected.size()));
    QCOMPARE(rec.count(SeamEvent::Message), 0);
}

// Search with an address typed leaves the window open and the text as it was, with no beep or
// message at all; Cancel hides the window, and after a new show, Esc in a field hides it too.
void FrmSearchTest::searchDoesNothingAndCancelOrEscCloses() {
    Recorder rec;
    FrmSearch w("AREA0100");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.findChild<QLineEdit*>("txtaddec")->setText("42");
    w.findChild<QPushButton*>("cmdsearch")->click();
    QVERIFY(w.isVisible());
    QCOMPARE(w.findChild<QLineEdit*>("txtaddec")->text(), QString("42"));
    QVERIFY(rec.events.isEmpty());

    w.findChild<QPushButton*>("Cmdexit")->click();
    QVERIFY(!w.isVisible());

    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::keyClick(w.findChild<QLineEdit*>("txtadhex"), Qt::Key_Escape);
    QVERIFY(!w.isVisible());
}

void FrmSearchTest::enterPressesTheFocusedButton() {
    Recorder rec;
    FrmSearch w("AREA0100");
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* search = w.findChild<QPushButton*>("cmdsearch");
    QSignalSpy searched(search, &QPushButton::clicked);

    // In a field, Enter is a typed code: no button is the default.
    auto* dec = w.findChild<QLineEdit*>("txtaddec");
    dec->setFocus();
    // Return in the decimal field neither presses Search nor closes the window.
    QTest::keyClick(dec, Qt::Key_Return);
    QVERIFY(w.isVisible());
    QCOMPARE(searched.count(), 0);

    search->setFocus();
    // With the focus on Search, Return clicks it exactly once and the window stays open.
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(searched.count(), 1);
    QVERIFY(w.isVisible());

    auto* cancel = w.findChild<QPushButton*>("Cmdexit");
    cancel->setFocus();
    // Key_Enter with KeypadModifier is the keypad's Enter, apart from Return; on the focused
    // Cancel it closes the window.
    QTest::keyClick(cancel, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(!w.isVisible());
}

QTEST_MAIN(FrmSearchTest)
#include "frmsearch_test.moc"
