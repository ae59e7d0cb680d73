/*
 * Builds the Search window and screens the keys typed into its two address fields. A key pressed
 * in txtaddec or txtadhex reaches eventFilter, which turns it into a code with keyAscii and passes
 * it to that field's KeyPress; a code that is neither a digit of the field's base nor Backspace
 * sets flagdec or flaghex. The key still reaches the field, and the text change that follows runs
 * the field's Change, which sees the flag, beeps and cuts the last character. The radio buttons
 * enable either the name field or both address fields; Cancel closes the window.
 */
#include "frmsearch.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "controls.h"
#include "seam.h"
#include "text.h"

namespace hd::ui {

// Named keys are checked first, then Ctrl with a letter, then the first character of the key's
// text.
int keyAscii(const QKeyEvent& event) {
    const int key = event.key();
    switch (key) {
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Escape:
            return 27;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return -1;  // moves the focus; types nothing
        default:
            break;
    }
    const auto mods = event.modifiers();
    // Qt's letter keys are consecutive, so Ctrl+C gives Key_C - Key_A + 1 = 3. A combination with
    // Alt also held falls through to the text.
    if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && key >= Qt::Key_A &&
        key <= Qt::Key_Z) {
        return key - Qt::Key_A + 1;  // Ctrl+A is 1, ..., Ctrl+V 22, Ctrl+X 24
    }
    const QString text = event.text();
    // 0x7F, the DEL control character, counts as typing nothing, like a key with no text.
    if (text.isEmpty() || text.at(0).unicode() == 0x7F) return -1;
    // The cast keeps the result in 0..255, so a typed character never comes out negative and is
    // never read as the -1 of "types nothing".
    return static_cast<unsigned char>(hd::utf16UnitToCp1252(text.at(0).unicode()));
}

namespace {

QRadioButton* optionButton(QWidget* parent, const char* name) {
    auto* b = new QRadioButton(QStringLiteral("Option1"), parent);
    b->setObjectName(QString::fromLatin1(name));
    // As wide as its mark only, so its caption does not show; the label beside it names it.
    const int mark = b->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, b);
    // The width is the indicator's width plus 2 pixels, which leaves no room for the "Option1"
    // caption.
    b->setFixedWidth(mark + 2);
    return b;
}

QLabel* label(const QString& text, const char* name, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QLineEdit* field(const char* name, QWidget* parent) {
    auto* f = new QLineEdit(parent);
    f->setObjectName(QString::fromLatin1(name));
    return f;
}

}  // namespace

FrmSearch::FrmSearch(const QString& targetfile, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmSearch"));
    setWindowTitle(QStringLiteral("Search"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    FraCritere = new Frame(QStringLiteral("Search file in"), this);
    FraCritere->setObjectName(QStringLiteral("FraCritere"));
    Label1 = label(QStringLiteral("Filename"), "Label1", FraCritere);
    Label3 = label(QStringLiteral("File address"), "Label3", FraCritere);
    Option1_0 = optionButton(FraCritere, "Option1_0");
    Option1_1 = optionButton(FraCritere, "Option1_1");
    txtnamesearch = field("txtnamesearch", FraCritere);
    txtaddec = field("txtaddec", FraCritere);
    Label2 =
        label(QStringLiteral(
                  "Enter the address of the file you are searching for or a part of its name."),
              "Label2", FraCritere);
    Label2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Label2->setWordWrap(true);
    Label4 = label(QStringLiteral("Decimal"), "Label4", FraCritere);
    Label4->setAlignment(Qt::AlignCenter);
    txtadhex = field("txtadhex", FraCritere);
    Label5 = label(QStringLiteral("Hexadecimal"), "Label5", FraCritere);
    cmdsearch = new CommandButton(QStringLiteral("Search"), FraCritere);
    cmdsearch->setObjectName(QStringLiteral("cmdsearch"));
    Cmdexit = new CommandButton(QStringLiteral("Cancel"), FraCritere);
    Cmdexit->setObjectName(QStringLiteral("Cmdexit"));
    // Neither button is the default: Enter typed into a field reaches it as
    // the code 13, and presses a button only when that button has the focus.

    Option1 = new QButtonGroup(this);
    Option1->setObjectName(QStringLiteral("Option1"));
    Option1->addButton(Option1_0, 0);
    Option1->addButton(Option1_1, 1);

    // Row 0 holds the name search. Row 1 puts the Decimal and Hexadecimal headings above the two
    // address fields in row 2, row 3 holds the hint and row 4 the buttons.
    auto* grid = new QGridLayout(FraCritere);
    grid->addWidget(Option1_0, 0, 0);
    grid->addWidget(Label1, 0, 1);
    grid->addWidget(txtnamesearch, 0, 2, 1, 2);
    grid->addWidget(Label4, 1, 2);
    grid->addWidget(Label5, 1, 3, Qt::AlignCenter);
    grid->addWidget(Option1_1, 2, 0);
    grid->addWidget(Label3, 2, 1);
    grid->addWidget(txtaddec, 2, 2);
    grid->addWidget(txtadhex, 2, 3);
    grid->addWidget(Label2, 3, 0, 1, 4);
    grid->addWidget(cmdsearch, 4, 0, 1, 2, Qt::AlignLeft);
    grid->addWidget(Cmdexit, 4, 3, Qt::AlignRight);
    txtnamesearch->setMinimumWidth(200);

    auto* outer = new QVBoxLayout(this);
    outer->addWidget(FraCritere);
    // With a fixed size constraint the window takes its layout's size and cannot be resized.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(Option1_0, Option1_1);
    setTabOrder(Option1_1, txtnamesearch);
    setTabOrder(txtnamesearch, txtaddec);
    setTabOrder(txtaddec, txtadhex);
    setTabOrder(txtadhex, cmdsearch);
    setTabOrder(cmdsearch, Cmdexit);

    // idClicked passes the id given in addButton: 0 for the name, 1 for the address. Until a
    // button is clicked, neither is checked and all three fields stay enabled.
    connect(Option1, &QButtonGroup::idClicked, this, &FrmSearch::Option1_Click);
    connect(txtaddec, &QLineEdit::textChanged, this, &FrmSearch::txtaddec_Change);
    connect(txtadhex, &QLineEdit::textChanged, this, &FrmSearch::txtadhex_Change);
    connect(Cmdexit, &QPushButton::clicked, this, &FrmSearch::Cmdexit_Click);
    // cmdsearch has no action.
    txtaddec->installEventFilter(this);
    txtadhex->installEventFilter(this);

    // Load.
    FraCritere->setTitle(QStringLiteral("Search file in ") + targetfile + QStringLiteral(".bif"));
}

bool FrmSearch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int code = keyAscii(*static_cast<QKeyEvent*>(event));
        // Keys coded -1, such as Tab or the arrows, reach neither KeyPress and so set no flag.
        if (code >= 0) {
            if (watched == txtaddec) txtaddec_KeyPress(code);
            if (watched == txtadhex) txtadhex_KeyPress(code);
        }
    }
    return false;  // the field still takes every key, refused or not
}

void FrmSearch::Option1_Click(int Index) {
    const bool byName = Index == 0;
    txtnamesearch->setEnabled(byName);
    txtaddec->setEnabled(!byName);
    txtadhex->setEnabled(!byName);
}

void FrmSearch::txtaddec_KeyPress(int KeyAscii) {
    const bool digit = KeyAscii >= '0' && KeyAscii <= '9';
    // '-' (45) sets flagdec. So does Ctrl+V (22), so a paste is followed by the removal of its
    // last character. A refused key that changes no text, such as Escape (27), leaves the flag set
    // for whatever Change comes next.
    if (!digit && KeyAscii != 8) flagdec = true;
}

void FrmSearch::txtadhex_KeyPress(int KeyAscii) {
    // Both letter cases count as hexadecimal digits.
    const bool digit = (KeyAscii >= '0' && KeyAscii <= '9') ||
                       (KeyAscii >= 'A' && KeyAscii <= 'F') || (KeyAscii >= 'a' && KeyAscii <= 'f');
    if (!digit && KeyAscii != 8) flaghex = true;
}

void FrmSearch::takeBackRefused(QLineEdit* field, bool& flag) {
    if (flag) {
        seam().beep();
        // On an empty field n is 0, not -1.
        const qsizetype n = std::max<qsizetype>(field->text().size() - 1, 0);
        flag = false;
        // The last character goes, not necessarily the one typed. A different
        // text raises this Change once more, which finds the flag cleared.
        field->setText(field->text().left(n));
    }
    // The caret goes to the end after every change, even when no key was refused.
    field->setCursorPosition(static_cast<int>(field->text().size()));
}

void FrmSearch::txtaddec_Change() {
    takeBackRefused(txtaddec, flagdec);
}

void FrmSearch::txtadhex_Change() {
    takeBackRefused(txtadhex, flaghex);
}

void FrmSearch::Cmdexit_Click() {
    close();
}

}  // namespace hd::ui

// The meta-object code compiles here, not in a translation unit of its own.
#include "moc_frmsearch.cpp"
