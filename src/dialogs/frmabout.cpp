/*
 * Builds a fixed-size About dialog by hand with absolute geometry. The labels are transparent so
 * that the gradient painted by paintEvent shows through them. Separators are thin QFrames filled
 * with one colour, and the emblem is drawn with vectors into a pixmap. The constructor makes the
 * OK button first, then the rest, and calls Form_Load last, because Form_Load writes into
 * lblVersion.
 */
#include "frmabout.h"

#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVersionNumber>

namespace hd::ui {
namespace {

// kGold is also the colour of the window's outline, drawn there at alpha 120.
const QColor kGold(233, 187, 3);
const QColor kLightGrey(224, 224, 224);
const QColor kGrey(128, 128, 128);
const QColor kWhite(255, 255, 255);

// The widths of the separators and the terms box derive from kWidth, e.g. kWidth - 16 = 404 pixels
// from x 8.
constexpr int kWidth = 420;
constexpr int kHeight = 432;

const char* const kTerms =
    "Harrowdig is free for its end users. It may not be distributed as part of any "
    "software package without the prior written consent of the Harrowdig project.\n"
    "\n"
    "Neither Harrowdig nor the Harrowdig project is connected in any way with the "
    "companies that make, sell or support Baldur's Gate.\n"
    "\n"
    "No technical support is offered.\n"
    "\n"
    "Suggestions and information about .bif files are welcome: please send them to "
    "the Harrowdig project's issue tracker.\n"
    "\n"
    "The Harrowdig project";

// setFamilies gives a fallback: Liberation Serif is used where Times New Roman is missing.
QFont timesFont(double points, bool bold) {
    QFont font("Times New Roman");
    font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif")});
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// A transparent label: the window's picture shows through it.
QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& place,
              double points, bool bold, const QColor& colour) {
    // The parent owns the label, as every widget made here is given one.
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(place);
    l->setFont(timesFont(points, bold));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    // The label paints no background of its own, leaving the window's gradient visible.
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

// One stroke of an etched separator.
void line(QWidget* parent, const char* name, const QRect& place, const QColor& colour) {
    auto* l = new QFrame(parent);
    l->setObjectName(name);
    l->setGeometry(place);
    // Filled with its Window colour, the frame becomes a solid bar. A 1 px grey bar over a 2 px
    // white one reads as an etched groove.
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, colour);
    l->setPalette(pal);
}

// Picture1: a gold shield with a spade on it.
QPixmap emblem(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes are given on a 64 by 64 grid scaled to size; emblem(64) draws at scale 1.
    p.scale(size / 64.0, size / 64.0);
    QPainterPath shield;
    // A flat top from (8,6) to (56,6) and straight sides down to y 30, then two curves meeting in
    // a point at (32,60).
    shield.moveTo(8, 6);
    shield.lineTo(56, 6);
    shield.lineTo(56, 30);
    shield.quadTo(56, 50, 32, 60);
    shield.quadTo(8, 50, 8, 30);
    shield.closeSubpath();
    QLinearGradient field(0, 6, 0, 60);
    field.setColorAt(0, QColor(110, 24, 18));
    field.setColorAt(1, QColor(50, 8, 6));
    p.setBrush(field);
    p.setPen(QPen(kGold, 3));
    p.drawPath(shield);
    p.setPen(Qt::NoPen);
    p.setBrush(kGold);
    // The spade's shaft, 4 units wide from y 14 to y 34, with a 14-unit crossbar at its top; the
    // blade hangs from y 34.
    p.drawRect(QRectF(30, 14, 4, 20));
    p.drawRect(QRectF(25, 12, 14, 4));
    QPainterPath blade;
    blade.moveTo(24, 34);
    blade.lineTo(40, 34);
    blade.lineTo(40, 42);
    blade.quadTo(40, 49, 32, 52);
    blade.quadTo(24, 49, 24, 42);
    blade.closeSubpath();
    p.setBrush(QColor(214, 218, 224));
    p.drawPath(blade);
    return pixmap;
}

}  // namespace

frmAbout::frmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName("frmAbout");
    setWindowTitle(QStringLiteral("About ") + kProgramTitle);
    // A fixed border with neither a minimize nor a maximize button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kWidth, kHeight);

    // Made first so that it comes first in the tab order and has the focus.
    cmdOK = new QPushButton("OK", this);
    cmdOK->setObjectName("cmdOK");
    // Bottom left: 396 + 25 = 421, leaving 11 px to the window's 432.
    cmdOK->setGeometry(12, 396, 81, 25);
    // The default button: Enter presses it. Esc closes the window as the cancel
    // button would.
    cmdOK->setDefault(true);
    // accept closes the dialog with the Accepted result.
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* picture = new QLabel(this);
    picture->setObjectName("Picture1");
    picture->setGeometry(12, 12, 64, 64);
    picture->setPixmap(emblem(64));

    // Only lblTitle and lblVersion are kept as members; the "Version" text is replaced by
    // Form_Load.
    lblTitle = label(this, "lblTitle", kProgramTitle, QRect(88, 8, 320, 34), 20.25, true, kGold);
    lblVersion = label(this, "lblVersion", "Version", QRect(88, 42, 320, 22), 12, true, kLightGrey);
    QLabel* description = label(this, "lblDescription",
                                "A Fenwright tool able to extract most files from Baldur's Gate "
                                ".bif files, the fantastic game of Bioware/Black Isle/Interplay.",
                                QRect(88, 66, 320, 62), 12, false, kGold);
    description->setWordWrap(true);

    // Captions in a 130 px column at x 12, their values from x 146.
    label(this, "lblAuteur(0)", "Author:", QRect(12, 134, 130, 22), 12, true, kLightGrey);
    label(this, "lblAuteur(2)", "The Harrowdig project", QRect(146, 134, 262, 22), 12, true, kGold);
    label(this, "lblAuteur(1)", "E-Mail Address:", QRect(12, 158, 130, 22), 12, true, kLightGrey);
    QLabel* contact = label(this, "lblAuteur(3)", "the Harrowdig project's issue tracker",
                            QRect(146, 158, 262, 40), 12, true, kGold);
    contact->setWordWrap(true);
    contact->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The groove spans x 8 to 411 below the contact lines.
    line(this, "Line1(0)", QRect(8, 202, kWidth - 16, 1), kGrey);
    line(this, "Line1(1)", QRect(8, 203, kWidth - 16, 2), kWhite);

    auto* terms = new QPlainTextEdit(this);
    terms->setObjectName("Text1");
    // The box keeps a 12 px margin on each side, and its scroll bar always shows even when the
    // terms fit.
    terms->setGeometry(12, 212, kWidth - 24, 96);
    terms->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    terms->setPlainText(kTerms);

    line(this, "Line1(2)", QRect(8, 316, kWidth - 16, 1), kGrey);
    line(this, "Line1(3)", QRect(8, 317, kWidth - 16, 2), kWhite);
    // A 1 by 3 grey stroke at x 411 closes the right end of the lower groove.
    line(this, "Line1(4)", QRect(kWidth - 9, 316, 1, 3), kGrey);

    label(this, "Label2(0)", "Special Thanks to:", QRect(12, 326, 396, 22), 12, true, kGrey);
    label(this, "Label2(2)", "Everyone who reports a problem or sends an idea",
          QRect(24, 348, 384, 22), 12, true, kGrey);
    label(this, "Label2(1)", "The modders who documented the game's files", QRect(24, 368, 384, 22),
          12, true, kGrey);

    // Runs after lblVersion exists, as Form_Load writes into it.
    Form_Load();
}

void frmAbout::Form_Load() {
    setWindowTitle(QStringLiteral("About ") + kProgramTitle);
    // Built from the three numbers, each in plain decimal: 2.0.0, never 2.00.
    const QVersionNumber version = QVersionNumber::fromString(QStringLiteral(HARROWDIG_VERSION));
    // Parts that are absent count as 0: "2.1" gives "Version 2.1.0".
    lblVersion->setText(QStringLiteral("Version %1.%2.%3")
                            .arg(version.majorVersion())
                            .arg(version.minorVersion())
                            .arg(version.microVersion()));
}

void frmAbout::paintEvent(QPaintEvent*) {
    // The window's own picture behind its controls: night blue fading to black,
    // with a thin gold frame.
    QPainter p(this);
    // The gradient runs from top to bottom over the whole height, 432 px.
    QLinearGradient night(0, 0, 0, height());
    night.setColorAt(0.0, QColor(24, 30, 58));
    night.setColorAt(1.0, QColor(6, 6, 14));
    p.fillRect(rect(), night);
    p.setPen(QPen(QColor(233, 187, 3, 120), 1));
    // The outline is inset 3 px from each edge; the right and bottom are taken in by 4 because a 1
    // px pen's rectangle reaches one pixel past its width.
    p.drawRect(rect().adjusted(3, 3, -4, -4));
}

}  // namespace hd::ui

// The meta-object code compiles here, not in a translation unit of its own.
#include "moc_frmabout.cpp"
