// harrowdig-cli: the command-line tool. All of its work is in cli.cpp.
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return hd::cli::run(args, {std::cout, std::cerr, isatty(fileno(stderr)) == 1});
}
