// make-demo-game DIR: writes the demo game into DIR.
#include <cstdio>
#include <exception>

#include "demogame.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "Usage: make-demo-game DIR\n");
        return 2;
    }
    try {
        auto archives = hd::demo::writeDemoGame(argv[1]);
        int present = 0;
        for (const auto& a : archives)
            present += a.present ? 1 : 0;
        std::printf("Demo game written to %s: %zu archive records, %d archives on disk.\n", argv[1],
                    archives.size(), present);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make-demo-game: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
