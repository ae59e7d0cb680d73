// harrowdig-cli: the command-line tool. All of its work is in cli.cpp.
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "cli.h"
#include "heap.h"

#ifdef _WIN32
// The arguments as the user typed them: the program takes UTF-8, while
// Windows hands main() the ANSI code page.
static std::vector<std::string> utf8Arguments() {
    std::vector<std::string> args;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; argv && i < argc; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string a(n > 0 ? static_cast<std::size_t>(n) : 1u, '\0');
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, a.data(), n, nullptr, nullptr);
        a.resize(a.size() - 1);
        args.push_back(std::move(a));
    }
    LocalFree(argv);
    return args;
}
#endif

int main([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    hd::keepFreedHeap();
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);  // the output is UTF-8
    // Lines end as on every platform: the same bytes whatever the host.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args = utf8Arguments();
#else
    std::vector<std::string> args(argv + 1, argv + argc);
#endif
    return hd::cli::run(args, {std::cout, std::cerr, isatty(fileno(stderr)) == 1});
}
