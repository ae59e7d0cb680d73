// harrowdig-cli: the command-line tool. All of its work is in cli.cpp.
#include <unistd.h>

#include <iostream>

#include "cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return hd::cli::run(args, {std::cout, std::cerr, isatty(STDERR_FILENO) == 1});
}
