// make-demo-game DIR: writes the demo game into DIR.
#include <cstdio>
#include <exception>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

#include "demogame.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "Usage: make-demo-game DIR\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
#ifdef _WIN32
    // The folder as typed, in any script: argv holds the ANSI code page.
    int n = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n)) {
        if (n == 2) dir = wide[1];
        LocalFree(wide);
    }
#endif
    try {
        auto archives = hd::demo::writeDemoGame(dir);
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
