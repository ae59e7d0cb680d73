// Runs a built program of the project as a user would: in a given folder,
// with a given Wine prefix, its output caught.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "gamewriter.h"

namespace hd::testing {

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

inline Bytes bytesOf(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

inline std::string readText(const std::filesystem::path& p) {
    Bytes b = readFile(p);
    return std::string(b.begin(), b.end());
}

// argv[0] is the program. The child runs in cwd, with WINEPREFIX set to
// winePrefix so that no registry of the machine's user is read.
inline Ran runProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                      const std::filesystem::path& winePrefix) {
    TempDir capture;
    const auto outFile = capture.path() / "out", errFile = capture.path() / "err";
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0)
            _exit(127);
        setenv("WINEPREFIX", winePrefix.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    Ran r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.out = readText(outFile);
    r.err = readText(errFile);
    return r;
}

}  // namespace hd::testing
