// Harrowdig: gets resources out of Baldur's Gate's archives.
#include <QApplication>

#include "artwork.h"
#include "frmabout.h"
#include "frmmain.h"
#include "registry.h"
#include "seam.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(hd::ui::kProgramTitle);
    QApplication::setApplicationVersion(HARROWDIG_VERSION);
    QApplication::setWindowIcon(hd::ui::programIcon());
    // A probe's unanswerable error beeps, shows its message and ends the program.
    hd::ui::installStopHandler();

    auto registry = hd::systemRegistry();
    hd::ui::FrmMain window(*registry);
    window.show();
    return QApplication::exec();
}
