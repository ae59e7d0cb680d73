// The one seam between the windows and the user's desktop: message boxes, the
// beep and ending the program. The program installs the real one; tests
// install a recorder that answers from a script, so every dialog a user would
// see can be checked without a display.
#pragma once

#include <QString>

#include "error.h"

class QWidget;

namespace hd::ui {

enum class Buttons { Ok, YesNo };
// The symbol a message box shows beside its text.
enum class Icon { Information, Question, Warning, Error };

class Seam {
  public:
    virtual ~Seam() = default;
    // A modal message box over parent; true when the answer is OK or Yes.
    virtual bool message(QWidget* parent, const QString& text, const QString& title,
                         Buttons buttons, Icon icon) = 0;
    virtual void beep() = 0;
    // Ends the program at once: no further handler runs, no window is asked.
    virtual void endProgram(int code) = 0;
};

// The seam in force (the real one unless a test installed another).
Seam& seam();
// Installs s (nullptr: the real one); returns the previous one.
Seam* setSeam(Seam* s);

// Shorthands through the seam.
inline void message(QWidget* parent, const QString& text, const QString& title, Icon icon) {
    seam().message(parent, text, title, Buttons::Ok, icon);
}
inline bool askYesNo(QWidget* parent, const QString& text, const QString& title) {
    return seam().message(parent, text, title, Buttons::YesNo, Icon::Question);
}

// Routes the core probes' stop through the seam: a beep, "NUMBER : DESCRIPTION"
// under "ERROR", then the end of the program.
void installStopHandler();

// The one place that turns a core error into the text the user reads.
QString errorText(const hd::Error& e);

// The core's texts are UTF-8, as Qt's own are.
QString fromGame(const std::string& s);
std::string toGame(const QString& s);

}  // namespace hd::ui
