// Harrowdig: gets resources out of Baldur's Gate's archives.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "artwork.h"
#include "frmabout.h"
#include "frmmain.h"
#include "heap.h"
#include "registry.h"
#include "seam.h"

namespace {

// Printed as it stands for --help or -h. Nothing parses this text, so it has to be kept in step by
// hand with the options that answeredFromTheCommandLine recognises.
constexpr const char* kHelp =
    "Usage: harrowdig [--help] [--version] [Qt options]\n"
    "Gets resources out of the game archives of Baldur's Gate and the other\n"
    "Infinity Engine games.\n"
    "\n"
    "The main window lists the archives named by the game's chitin.key; Extract\n"
    "copies every resource of the chosen archive into a folder of its name in the\n"
    "current folder, with a log of every file written; Edit opens Harrowlook,\n"
    "which lists one archive's resources with check boxes, shows their details and\n"
    "copies the checked ones into WorkDir.\n"
    "\n"
    "The game folder is the registry value Path of Baldur's Gate in Wine's registry\n"
    "($WINEPREFIX, or ~/.wine); without it, the current folder when it holds\n"
    "chitin.key.\n"
    "\n"
    "Options:\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "Qt's own options, such as -platform or -style, are taken as well.\n"
    "\n"
    "harrowdig-cli does the same work from a terminal.\n";

// --help and --version are answered before any window or display is opened,
// so they work without a display too.
bool answeredFromTheCommandLine(int argc, char* argv[]) {
    // Scans from argv[1], and the first of --help, -h or --version decides. So "--version --help"
    // prints only the version, and any other argument is left for Qt.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("harrowdig %s\n", HARROWDIG_VERSION);
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Runs before the command line is looked at and before any Qt object exists.
    hd::keepFreedHeap();
    if (answeredFromTheCommandLine(argc, argv)) return 0;
    // Comes after the help check, so those options need no display. QApplication takes argc by
    // reference and may strip the Qt options it recognises, such as -platform, from argv.
    QApplication app(argc, argv);
    QApplication::setApplicationName(hd::ui::kProgramTitle);
    QApplication::setApplicationVersion(HARROWDIG_VERSION);
    QApplication::setWindowIcon(hd::ui::programIcon());
    // A probe's unanswerable error beeps, shows its message and ends the program.
    hd::ui::installStopHandler();

    // Declared before window, so it is destroyed after it. FrmMain's constructor reads the game
    // folder through this reference.
    auto registry = hd::systemRegistry();
    hd::ui::FrmMain window(*registry);
    window.show();
    // Runs the event loop until the application quits, by default when its last window closes. The
    // loop's code becomes the process's exit status.
    return QApplication::exec();
}
