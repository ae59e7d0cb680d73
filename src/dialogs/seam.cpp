#include "seam.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>

#include "probes.h"

namespace hd::ui {
namespace {

class DesktopSeam : public Seam {
public:
    bool message(QWidget* parent, const QString& text, const QString& title,
                 Buttons buttons) override {
        if (buttons == Buttons::YesNo) {
            return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::Yes) == QMessageBox::Yes;
        }
        QMessageBox::information(parent, title, text, QMessageBox::Ok);
        return true;
    }
    void beep() override { QApplication::beep(); }
    void endProgram(int code) override { std::_Exit(code); }
};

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
    hd::setStopHandler([](const hd::Error& e) {
        seam().beep();
        seam().message(nullptr, QString::fromStdString(hd::stopText(e)), QStringLiteral("ERROR"),
                       Buttons::Ok);
        seam().endProgram(1);
    });
}

QString errorText(const hd::Error& e) { return QString::fromStdString(hd::describe(e)); }

QString fromGame(const std::string& s) { return QString::fromStdString(s); }

std::string toGame(const QString& s) { return s.toStdString(); }

}  // namespace hd::ui
