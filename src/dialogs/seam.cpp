/*
 * Implements the seam for the desktop with QMessageBox, QApplication::beep and std::_Exit. seam()
 * returns the seam a test installed through setSeam, or else a function-local DesktopSeam.
 */
#include "seam.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>

#include "probes.h"

namespace hd::ui {
namespace {

// Information is also what any value outside the listed cases gets.
QMessageBox::Icon symbol(Icon icon) {
    switch (icon) {
        case Icon::Question:
            return QMessageBox::Question;
        case Icon::Warning:
            return QMessageBox::Warning;
        case Icon::Error:
            return QMessageBox::Critical;
        case Icon::Information:
            break;
    }
    return QMessageBox::Information;
}

class DesktopSeam : public Seam {
  public:
    bool message(QWidget* parent, const QString& text, const QString& title, Buttons buttons,
                 Icon icon) override {
        QMessageBox box(
            symbol(icon), title, text,
            buttons == Buttons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
            parent);
        box.setDefaultButton(buttons == Buttons::YesNo ? QMessageBox::Yes : QMessageBox::Ok);
        const int answer = box.exec();
        // Any other result, No included, gives false.
        return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
    }
    void beep() override { QApplication::beep(); }
    // std::_Exit skips atexit handlers and the destructors of static objects.
    void endProgram(int code) override { std::_Exit(code); }
};

// A static local pointer is null from the first call, whatever the order in which the translation
// units are initialised.
Seam*& current() {
    static Seam* s = nullptr;
    return s;
}

}  // namespace

Seam& seam() {
    static DesktopSeam desktop;
    return current() ? *current() : desktop;
}

Seam* setSeam(Seam* s) {
    Seam* old = current();
    current() = s;
    return old;
}

void installStopHandler() {
    // The beep comes first and the program ends last, and each step goes through the seam in force
    // when the stop happens.
    hd::setStopHandler([](const hd::Error& e) {
        seam().beep();
        seam().message(nullptr, QString::fromStdString(hd::stopText(e)), QStringLiteral("ERROR"),
                       Buttons::Ok, Icon::Error);
        seam().endProgram(1);
    });
}

QString errorText(const hd::Error& e) {
    return QString::fromStdString(hd::describe(e));
}

QString fromGame(const std::string& s) { return QString::fromStdString(s); }

std::string toGame(const QString& s) { return s.toStdString(); }

}  // namespace hd::ui
