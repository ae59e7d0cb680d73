// Scratch files: read-write files without a name, for the inflated copy of an
// archive too large to hold in memory.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "hostfs.h"

namespace hd {
namespace {

// The folders a scratch file may go to, the preferred first. A variable that
// is unset or empty names none.
std::vector<HostPath> scratchFolders() {
    std::vector<HostPath> dirs;
#ifdef _WIN32
    for (const wchar_t* name : {L"TMP", L"TEMP"})
        if (const wchar_t* v = _wgetenv(name); v && *v) dirs.emplace_back(v);
#else
    if (const char* v = std::getenv("TMPDIR"); v && *v) dirs.emplace_back(v);
    dirs.emplace_back("/tmp");
    dirs.emplace_back("/var/tmp");
#endif
    dirs.emplace_back(".");
    return dirs;
}

bool isFolder(const HostPath& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

// A new file in dir that has no name once this returns, or -1 with errno set.
int nameless(const HostPath& dir) {
#ifdef _WIN32
    // Windows deletes the file when its last handle closes, the process's end included.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        HostPath p = dir / (L"harrowdig-" + std::to_wstring(rng() & 0xFFFFFFFFFFFFull) + L".tmp");
        int fd = _wopen(p.c_str(),
                        _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY | _O_SHORT_LIVED,
                        _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
#else
#ifdef O_TMPFILE
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
#endif
    // No O_TMPFILE here: a name removed as soon as the file is open.
    std::string templ = (dir / "harrowdig-XXXXXX").string();
    int made = ::mkstemp(templ.data());
    if (made < 0) return -1;
    ::unlink(templ.c_str());
    return made;
#endif
}

}  // namespace

Result<File> File::scratch(const std::string& label) {
    std::string tried;
    int lastErrno = ENOENT;
    for (const HostPath& dir : scratchFolders()) {
        if (!tried.empty()) tried += ", ";
        tried += displayPath(dir);
        if (!isFolder(dir)) {
            lastErrno = ENOTDIR;
            continue;
        }
        int fd = nameless(dir);
        if (fd >= 0) return File(fd, hostPathFromUtf8(label), 0);
        lastErrno = errno;
    }
    Error e = hostError({lastErrno, std::generic_category()}, hostPathFromUtf8(label));
    e.detail = "no folder takes a temporary file (tried " + tried + ")";
    return e;
}

Result<void> File::append(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t want = std::min<std::size_t>(bytes.size() - done, 1u << 30);
#ifdef _WIN32
        long long n = -1;
        if (_lseeki64(fd_, size_, SEEK_SET) >= 0)
            n = _write(fd_, bytes.data() + done, static_cast<unsigned>(want));
#else
        long long n = ::pwrite(fd_, bytes.data() + done, want, static_cast<off_t>(size_));
#endif
        if (n < 0) {
            if (errno == EINTR) continue;
            return hostError({errno, std::generic_category()}, path_, "writing a temporary copy");
        }
        if (n == 0) return Error::make(kDiskFull, displayPath(path_), "writing a temporary copy");
        done += static_cast<std::size_t>(n);
        size_ += n;
    }
    return {};
}

}  // namespace hd
