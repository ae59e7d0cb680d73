// Reads back a built window's controls as rows of text, so that a test can
// hold the form's layout table as rows of expected values: a slip in any
// place, size, font, caption or flag fails its one row.
#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <QStringList>
#include <QWidget>

namespace hd::testing {

// One control as a layout table gives it.
struct LayoutRow {
    const char* name;
    const char* in;  // objectName of the parent
    QRect place;     // left, top, width, height in the parent
    QString font;    // "Family points[ bold]"
    QString text;    // caption or text
    QString flags;   // flagsOf(), space-separated
};

inline QString fontOf(const QWidget& w) {
    const QFont f = w.font();
    QString s = f.family() + " " + QString::number(f.pointSizeF());
    if (f.bold()) s += " bold";
    return s;
}

inline QString textOf(const QWidget& w) {
    if (auto* l = qobject_cast<const QLabel*>(&w)) return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(&w)) return b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(&w)) return g->title();
    if (auto* e = qobject_cast<const QLineEdit*>(&w)) return e->text();
    if (auto* p = qobject_cast<const QPlainTextEdit*>(&w)) return p->toPlainText();
    return {};
}

// The flags a layout table names, in this order: disabled, hidden; for a
// label border, centred; for a text box noborder, readonly, flat (the
// button-face background), multiline, noscroll (neither scroll bar); for a
// button default; tip=TEXT.
inline QString flagsOf(const QWidget& w) {
    QStringList f;
    if (!w.isEnabled()) f << "disabled";
    if (w.isHidden()) f << "hidden";
    auto background = [&](const QWidget& box) {
        const QPalette& p = box.palette();
        if (p.color(QPalette::Base) == p.color(QPalette::Button)) f << "flat";
    };
    if (auto* l = qobject_cast<const QLabel*>(&w)) {
        if (l->frameShape() != QFrame::NoFrame) f << "border";
        if (l->alignment() & Qt::AlignHCenter) f << "centred";
    } else if (auto* e = qobject_cast<const QLineEdit*>(&w)) {
        if (!e->hasFrame()) f << "noborder";
        if (e->isReadOnly()) f << "readonly";
        background(*e);
    } else if (auto* p = qobject_cast<const QPlainTextEdit*>(&w)) {
        if (p->isReadOnly()) f << "readonly";
        background(*p);
        f << "multiline";
        if (p->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
            p->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
            f << "noscroll";
    } else if (auto* b = qobject_cast<const QPushButton*>(&w)) {
        if (b->isDefault()) f << "default";
    }
    if (!w.toolTip().isEmpty()) f << "tip=" + w.toolTip();
    return f.join(' ');
}

// withFont false leaves out the font, for controls whose font no table names.
inline QString rowOf(const QWidget& w, bool withFont = true) {
    const QRect r = w.geometry();
    return QStringLiteral("in %1 at %2,%3 %4x%5 | %6 | %7 | %8")
        .arg(w.parentWidget() ? w.parentWidget()->objectName() : QString())
        .arg(r.left())
        .arg(r.top())
        .arg(r.width())
        .arg(r.height())
        .arg(withFont ? fontOf(w) : QString(), textOf(w), flagsOf(w));
}

inline QString rowOf(const LayoutRow& r) {
    return QStringLiteral("in %1 at %2,%3 %4x%5 | %6 | %7 | %8")
        .arg(QString::fromLatin1(r.in))
        .arg(r.place.left())
        .arg(r.place.top())
        .arg(r.place.width())
        .arg(r.place.height())
        .arg(r.font, r.text, r.flags);
}

}  // namespace hd::testing
