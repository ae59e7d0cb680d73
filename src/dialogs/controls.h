// Controls shared by the windows where Qt's own differ from the Windows
// controls the windows are laid out for.
#pragma once

#include <QGroupBox>
#include <QPushButton>
#include <QtGlobal>
#include <optional>

namespace hd::ui {

// A command button that Enter presses when it has the focus, as Space does;
// it never becomes a dialog's default button, so Enter typed into a field
// stays in the field.
class CommandButton : public QPushButton {
    Q_OBJECT
  public:
    explicit CommandButton(const QString& text, QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A frame whose etched outline runs through the middle of its caption, the
// caption standing on a gap in the top line; children are placed from the
// frame's own top left corner.
class Frame : public QGroupBox {
    Q_OBJECT
  public:
    explicit Frame(const QString& caption, QWidget* parent = nullptr);
    // The row of the top line: half the caption's height.
    int outlineTop() const;
    // Where the caption is drawn.
    QRect captionRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// Lets a long pass repaint no more often than a screen can show a new frame:
// the first time, then once every interval.
class RepaintThrottle {
  public:
    static constexpr qint64 kFrameMs = 16;
    explicit RepaintThrottle(qint64 intervalMs = kFrameMs) : interval_(intervalMs) {}
    // Whether a repaint is due at nowMs (a steady clock in milliseconds); a
    // true answer counts as the repaint.
    bool dueAt(qint64 nowMs);
    // The same on the process's steady clock.
    bool due();

  private:
    qint64 interval_;
    std::optional<qint64> last_;
};

}  // namespace hd::ui
