// Runs a built program of the project as a user would: in a given folder,
// with a given Wine prefix, its output caught.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <set>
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

#ifdef _WIN32
// One argument quoted for the command line as CommandLineToArgvW splits it.
inline std::wstring quoteArgument(const std::wstring& a) {
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : a) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(2 * slashes, L'\\');
    return out + L"\"";
}

// argv[0] is the program. The child runs in cwd; Windows reads its own
// registry, so winePrefix is not used.
inline Ran runProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                      const std::filesystem::path&) {
    TempDir capture;
    const auto outFile = capture.path() / "out", errFile = capture.path() / "err";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE err = CreateFileW(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::wstring line;
    for (const auto& a : argv) {
        auto u8 = std::u8string(a.begin(), a.end());
        line += (line.empty() ? L"" : L" ") + quoteArgument(std::filesystem::path(u8).wstring());
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    Ran r;
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(), &si,
                       &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(pi.hProcess, &code)) r.status = static_cast<int>(code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(out);
    CloseHandle(err);
    r.out = readText(outFile);
    r.err = readText(errFile);
    return r;
}
#else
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
#endif

// The names of the files and folders in dir; none when it is not there.
inline std::set<std::string> namesIn(const std::filesystem::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        names.insert(e.path().filename().string());
    return names;
}

}  // namespace hd::testing
