#include "controls.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>

namespace hd::ui {

CommandButton::CommandButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setAutoDefault(false);
}

void CommandButton::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !event->isAutoRepeat() &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

namespace {
constexpr int kCaptionLeft = 8;  // where the caption's gap in the top line begins
constexpr int kCaptionPad = 2;   // room left free of the line on each side of the caption
}  // namespace

Frame::Frame(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

int Frame::outlineTop() const {
    return fontMetrics().height() / 2;
}

QRect Frame::captionRect() const {
    const QFontMetrics fm = fontMetrics();
    return {kCaptionLeft + kCaptionPad, 0, fm.horizontalAdvance(title()), fm.height()};
}

void Frame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    const int top = outlineTop();
    const int right = width() - 2;
    const int bottom = height() - 2;
    const QRect caption = captionRect();
    const int gapFrom = title().isEmpty() ? kCaptionLeft : caption.left() - kCaptionPad;
    const int gapTo = title().isEmpty() ? kCaptionLeft : caption.right() + kCaptionPad;
    // Etched: a shadow line with a light line below and to its right.
    for (const auto& [colour, d] :
         {std::pair{pal.color(QPalette::Dark), 0}, std::pair{pal.color(QPalette::Light), 1}}) {
        p.setPen(colour);
        p.drawLine(d, top + d, gapFrom, top + d);
        p.drawLine(gapTo, top + d, right + d, top + d);
        p.drawLine(d, top + d, d, bottom + d);
        p.drawLine(d, bottom + d, right + d, bottom + d);
        p.drawLine(right + d, top + d, right + d, bottom + d);
    }
    p.setPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(caption, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title());
}

bool RepaintThrottle::dueAt(qint64 nowMs) {
    if (last_ && nowMs - *last_ < interval_) return false;
    last_ = nowMs;
    return true;
}

bool RepaintThrottle::due() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return dueAt(clock.elapsed());
}

}  // namespace hd::ui

// The meta-object code compiles here, not in a translation unit of its own.
#include "moc_controls.cpp"
