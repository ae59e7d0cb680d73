// find-game: exits 0 when the main window would open on a game, that is when
// the folder that the registry names, or else the current folder, holds
// chitin.key; 1 when it would not.
#include "probes.h"
#include "registry.h"

int main() {
    auto registry = hd::systemRegistry();
    return hd::fileexist(hd::findGamePath(*registry) + "chitin.key") ? 0 : 1;
}
