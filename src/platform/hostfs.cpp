#include "hostfs.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include "text.h"

namespace hd {
namespace fs = std::filesystem;

namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// A NUL inside a path would cut it short in the host call and name another
// file: such a path is refused as a bad file name.
bool holdsNul(const HostPath& p) {
    return p.native().find(HostPath::value_type(0)) != HostPath::string_type::npos;
}

#ifdef _WIN32
int sysOpenRead(const HostPath& p) {
    if (holdsNul(p)) return errno = EINVAL, -1;
    return _wopen(p.c_str(), _O_RDONLY | _O_BINARY);
}
int sysCreateNew(const HostPath& p) {
    if (holdsNul(p)) return errno = EINVAL, -1;
    return _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
long long sysPread(int fd, void* buf, std::size_t n, std::int64_t pos) {
    if (_lseeki64(fd, pos, SEEK_SET) < 0) return -1;
    return _read(fd, buf, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}
long long sysWrite(int fd, const void* buf, std::size_t n) {
    return _write(fd, buf, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}
int sysClose(int fd) {
    return _close(fd);
}
bool sysStat(int fd, std::int64_t& size, bool& isDir, bool& isFile) {
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0) return false;
    size = st.st_size;
    isDir = (st.st_mode & _S_IFMT) == _S_IFDIR;
    isFile = (st.st_mode & _S_IFMT) == _S_IFREG;
    return true;
}
int sysMkdir(const HostPath& p) {
    if (holdsNul(p)) return errno = EINVAL, -1;
    return _wmkdir(p.c_str());
}
int sysRmdir(const HostPath& p) {
    return _wrmdir(p.c_str());
}
#else
int sysOpenRead(const HostPath& p) {
    if (holdsNul(p)) return errno = EINVAL, -1;
    return ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
}
int sysCreateNew(const HostPath& p) {
    if (holdsNul(p)) return errno = EINVAL, -1;
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}
long long sysPread(int fd, void* buf, std::size_t n, std::int64_t pos) {
    return ::pread(fd, buf, n, static_cast<off_t>(pos));
}
long long sysWrite(int fd, const void* buf, std::size_t n) {
    return ::write(fd, buf, n);
}
int sysClose(int fd) {
    return ::close(fd);
}
bool sysStat(int fd, std::int64_t& size, bool& isDir, bool& isFile) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    size = st.st_size;
    isDir = S_ISDIR(st.st_mode);
    isFile = S_ISREG(st.st_mode);
    return true;
}
int sysMkdir(const HostPath& p) {
    if (holdsNul(p)) return errno = EINVAL, -1;
    return ::mkdir(p.c_str(), 0755);
}
int sysRmdir(const HostPath& p) {
    return ::rmdir(p.c_str());
}
#endif

#ifdef __linux__
// Whether a file without a name can be given one through /proc (it needs
// /proc mounted, as it is on every ordinary system).
bool linkByDescriptor() {
    static const bool works = ::access("/proc/self/fd", X_OK) == 0;
    return works;
}
#endif

bool isDirectory(const HostPath& p) {
    if (holdsNul(p)) return false;
    std::error_code ec;
    return fs::is_directory(p.empty() ? HostPath(".") : p, ec);
}

// A folder standing at p itself: a link to a folder is not one.
bool isRealDirectory(const HostPath& p) {
    if (holdsNul(p)) return false;
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p.empty() ? HostPath(".") : p, ec));
}

// A symbolic link, or on Windows any reparse point (a junction too).
bool isLink(const HostPath& p) {
#ifdef _WIN32
    DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
#endif
}

}  // namespace

long long currentProcessId() {
#ifdef _WIN32
    return static_cast<long long>(GetCurrentProcessId());
#else
    return static_cast<long long>(::getpid());
#endif
}

namespace {

// Whether process pid still runs on this machine. Unsure counts as running:
// only a file of a process known to have ended is removed.
bool processRuns(long long pid) {
    if (pid == currentProcessId()) return true;
#ifdef _WIN32
    if (pid <= 0 || pid > 0xFFFFFFFFll) return false;
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!h) return GetLastError() != ERROR_INVALID_PARAMETER;
    const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return !ended;
#else
    if (pid <= 0 || pid > static_cast<long long>(INT32_MAX)) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
#endif
}

// Calls f with the name (UTF-8) of each entry of dir.
template <typename F>
void eachEntry(const HostPath& dir, F f) {
    std::error_code ec;
    fs::directory_iterator it(dir.empty() ? HostPath(".") : dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        f(displayPath(it->path().filename()));
}

// Of several spellings of one name on disk, the one taken every time, by
// whatever spelling it is asked for: the first in byte order.
void keepFirstSpelling(std::string& kept, std::string candidate) {
    if (kept.empty() || candidate < kept) kept = std::move(candidate);
}

// The entry of dir whose name equals name ignoring ASCII case, or "".
std::string findIgnoringCase(const HostPath& dir, const std::string& name) {
    std::string hit;
    eachEntry(dir, [&](std::string entry) {
        if (iequals(entry, name)) keepFirstSpelling(hit, std::move(entry));
    });
    return hit;
}

}  // namespace

HostPath winePrefix() {
    if (const char* p = std::getenv("WINEPREFIX"); p && *p) return HostPath(p);
    const char* home = std::getenv("HOME");
    return HostPath(home && *home ? home : ".") / ".wine";
}

std::string displayPath(const HostPath& p) {
    // Shown without "." and "x/.." steps: "/home/me/../game" reads as "/home/game".
    auto u8 = p.lexically_normal().u8string();
    return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

HostPath hostPathFromUtf8(std::string_view utf8) {
#ifdef _WIN32
    std::u16string w = utf8ToUtf16(utf8);
    return HostPath(std::wstring(w.begin(), w.end()));
#else
    return HostPath(std::string(utf8));
#endif
}

FolderNames::FolderNames(const HostPath& dir) : dir_(dir) {
    eachEntry(dir, [&](std::string name) {
        std::string& kept = names_[asciiLower(name)];
        keepFirstSpelling(kept, std::move(name));
    });
}

const std::string& FolderNames::spelling(const std::string& name) {
    return names_.emplace(asciiLower(name), name).first->second;
}

HostPath FolderNames::resolve(const std::string& name) {
    return dir_ / hostPathFromUtf8(spelling(name));
}

HostPath mapToHost(std::string_view programPath) {
#ifdef _WIN32
    // The host resolves letter case itself.
    return hostPathFromUtf8(programPath);
#else
    std::vector<std::string> parts;
    std::string cur;
    for (char c : programPath) {
        if (c == '\\' || c == '/') {
            parts.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts.push_back(std::move(cur));

    HostPath out;
    std::size_t first = 0;
    if (!programPath.empty() && (programPath[0] == '/' || programPath[0] == '\\')) {
        out = "/";
        first = 1;
    } else if (parts[0].size() == 2 && parts[0][1] == ':' &&
               ((parts[0][0] >= 'A' && parts[0][0] <= 'Z') ||
                (parts[0][0] >= 'a' && parts[0][0] <= 'z'))) {
        out = winePrefix() / "dosdevices" / asciiLower(parts[0]);
        first = 1;
    }
    bool resolving = true;  // once a component is missing, nothing below it exists
    for (std::size_t i = first; i < parts.size(); ++i) {
        const std::string& name = parts[i];
        if (name.empty() || name == ".") continue;
        if (name.find('\0') != std::string::npos) resolving = false;
        if (name == ".." || !resolving) {
            out /= hostPathFromUtf8(name);
            continue;
        }
        // Every spelling of a name finds the same entry, also when the name
        // as given exists too: "WorkDir" and "workdir\" are one folder.
        std::string hit = findIgnoringCase(out, name);
        if (hit.empty()) {
            resolving = false;
            out /= hostPathFromUtf8(name);
        } else {
            out /= hostPathFromUtf8(hit);
        }
    }
    return out;
#endif
}

Error hostError(std::error_code ec, const HostPath& p, std::string detail) {
    std::string file = displayPath(p);
    auto cond = ec.default_error_condition();
    auto is = [&](std::errc e) { return cond == std::make_error_condition(e); };
    int number = kDeviceIo;
    if (is(std::errc::no_such_file_or_directory)) {
        number = isDirectory(p.parent_path()) ? kFileNotFound : kPathNotFound;
    } else if (is(std::errc::not_a_directory)) {
        number = kPathNotFound;
    } else if (is(std::errc::file_exists)) {
        number = kFileExists;
    } else if (is(std::errc::is_a_directory) || is(std::errc::directory_not_empty)) {
        number = kPathFileAccess;
    } else if (is(std::errc::read_only_file_system)) {
        // No permission would help: say what stops the write.
        number = kPathFileAccess;
        detail +=
            detail.empty() ? "the file system is read-only" : ": the file system is read-only";
    } else if (is(std::errc::permission_denied) || is(std::errc::operation_not_permitted)) {
        number = kPermissionDenied;
    } else if (is(std::errc::no_space_on_device)
#ifdef EDQUOT
               || ec.value() == EDQUOT
#endif
    ) {
        number = kDiskFull;
    } else if (is(std::errc::too_many_files_open) || is(std::errc::too_many_files_open_in_system)) {
        number = kTooManyFiles;
    } else if (is(std::errc::filename_too_long) || is(std::errc::invalid_argument) ||
               is(std::errc::illegal_byte_sequence)) {
        number = kBadFileName;
    } else if (is(std::errc::io_error)) {
        number = kDeviceIo;
    } else if (detail.empty()) {
        detail = ec.message();
    }
    return Error::make(number, std::move(file), std::move(detail));
}

// ---- File

Result<File> File::openRead(const HostPath& p) {
    int fd = sysOpenRead(p);
    if (fd < 0) {
        auto ec = lastError();
        // Windows refuses to open a folder with "access denied".
        if (isDirectory(p))
            return Error::make(kPathFileAccess, displayPath(p), "is a folder, not a file");
        return hostError(ec, p);
    }
    std::int64_t size = 0;
    bool dir = false, file = false;
    if (!sysStat(fd, size, dir, file)) {
        auto err = hostError(lastError(), p);
        sysClose(fd);
        return err;
    }
    if (!file) {
        // A device (on Windows also "CON" or "NUL.bif" named by a key) would
        // be read as endless or empty input.
        sysClose(fd);
        return Error::make(kPathFileAccess, displayPath(p),
                           dir ? "is a folder, not a file" : "is a device, not a file");
    }
    return File(fd, p, size);
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), size_(other.size_) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) sysClose(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        size_ = other.size_;
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) sysClose(fd_);
}

Result<std::size_t> File::readAt(std::int64_t pos, std::span<std::uint8_t> buf) {
    if (pos < 0) return Error::make(kBadRecord, displayPath(path_), "negative position", pos);
    std::size_t done = 0;
    while (done < buf.size()) {
        long long n = sysPread(fd_, buf.data() + done, buf.size() - done,
                               pos + static_cast<std::int64_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return hostError(lastError(), path_, "reading");
        }
        if (n == 0) break;  // the end of the file
        done += static_cast<std::size_t>(n);
    }
    return done;
}

Result<void> File::readExact(std::int64_t pos, std::span<std::uint8_t> buf, std::string_view what) {
    auto n = readAt(pos, buf);
    if (!n) return n.error();
    if (*n != buf.size()) {
        return Error::make(kInputPastEnd, displayPath(path_),
                           std::string(what) + " runs past the end of the file", pos);
    }
    return {};
}

// ---- OutputFile

Result<OutputFile> OutputFile::begin(const HostPath& destination) {
    if (holdsNul(destination))
        return Error::make(kBadFileName, displayPath(destination), "the name holds a NUL byte");
    // Only a folder itself is in the way: a link there is replaced at commit.
    if (isRealDirectory(destination))
        return Error::make(kPathFileAccess, displayPath(destination), "is a folder, not a file");
    // The bytes go to a temporary file beside the destination, renamed over it
    // once complete: a pass that is killed leaves no short file under a final
    // name, and an old file is replaced whole or not at all.
    HostPath dir = destination.parent_path();
#ifdef __linux__
    // Better still where the system has it: a file without a name until it is
    // linked complete, which a killed pass cannot leave behind at all.
    if (linkByDescriptor()) {
        int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) return OutputFile(fd, HostPath(), destination);
    }
#endif
    auto temp = namedTemp(destination);
    if (!temp) return temp.error();
    return OutputFile(temp->first, std::move(temp->second), destination);
}

Result<std::pair<int, HostPath>> OutputFile::namedTemp(const HostPath& destination,
                                                       const HostPath* linkFrom) {
    HostPath dir = destination.parent_path();
    auto base = destination.filename().u8string();
    // Made once: opening the device costs more than writing a small file.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::u8string name = u8".";
        name += base;
        name += u8".";
        std::string tag =
            std::to_string(currentProcessId()) + "-" + std::to_string(rng() & 0xFFFFFFFFFFFFull);
        name += std::u8string(tag.begin(), tag.end());
        name += std::u8string(reinterpret_cast<const char8_t*>(kTempSuffix));
        HostPath temp = dir / HostPath(name);
#ifdef __linux__
        if (linkFrom) {
            if (::linkat(AT_FDCWD, linkFrom->c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) ==
                0)
                return std::pair<int, HostPath>(-1, std::move(temp));
        } else
#endif
        {
            int fd = sysCreateNew(temp);
            if (fd >= 0) return std::pair<int, HostPath>(fd, std::move(temp));
        }
        auto ec = lastError();
        if (ec != std::errc::file_exists) {
            // Report the destination: the temporary name means nothing to the user.
            return hostError(ec, destination, "creating");
        }
    }
    return Error::make(kFileExists, displayPath(destination), "no free temporary name");
}

bool isLeftoverTemp(std::string_view name) {
    std::string_view suffix = kTempSuffix;
    return name.size() > suffix.size() + 1 && name.front() == '.' &&
           name.substr(name.size() - suffix.size()) == suffix;
}

long long tempOwner(std::string_view name) {
    if (!isLeftoverTemp(name)) return -1;
    name.remove_suffix(std::string_view(kTempSuffix).size());
    const auto dot = name.rfind('.');
    const auto dash = name.rfind('-');
    if (dot == std::string_view::npos || dash == std::string_view::npos || dash < dot ||
        dash == dot + 1 || dash - dot > 12)
        return -1;
    long long pid = 0;
    for (char c : name.substr(dot + 1, dash - dot - 1)) {
        if (c < '0' || c > '9') return -1;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

void removeStaleTemps(const HostPath& dir) {
    std::error_code ec;
    std::vector<HostPath> stale;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const long long owner = tempOwner(displayPath(it->path().filename()));
        if (owner >= 0 && !processRuns(owner)) stale.push_back(it->path());
    }
    for (const auto& p : stale)
        if (!isRealDirectory(p)) fs::remove(p, ec);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      temp_(std::move(other.temp_)),
      dest_(std::move(other.dest_)) {}

OutputFile::~OutputFile() {
    discard();
}

void OutputFile::discard() {
    if (fd_ >= 0) {
        sysClose(fd_);
        fd_ = -1;
        std::error_code ec;
        if (!temp_.empty()) fs::remove(temp_, ec);
    }
}

Result<void> OutputFile::write(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        long long n = sysWrite(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return hostError(lastError(), dest_, "writing");
        }
        if (n == 0) return Error::make(kDiskFull, displayPath(dest_), "writing");
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Result<void> OutputFile::commit() {
#ifdef __linux__
    if (temp_.empty()) {
        // A file without a name: linked under the destination when that is
        // free, else under a temporary name renamed over it.
        const HostPath self = "/proc/self/fd/" + std::to_string(fd_);
        Result<void> placed;
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, dest_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno != EEXIST) {
                placed = hostError(lastError(), dest_, "creating");
            } else if (auto temp = namedTemp(dest_, &self); !temp) {
                placed = temp.error();
            } else {
                std::error_code ec;
                fs::rename(temp->second, dest_, ec);
                if (ec) {
                    std::error_code ignored;
                    fs::remove(temp->second, ignored);
                    placed = hostError(ec, dest_, "replacing");
                }
            }
        }
        int fd = std::exchange(fd_, -1);
        if (sysClose(fd) != 0 && placed) placed = hostError(lastError(), dest_, "writing");
        return placed;
    }
#endif
    int fd = std::exchange(fd_, -1);
    if (sysClose(fd) != 0) {
        auto err = hostError(lastError(), dest_, "writing");
        std::error_code ec;
        fs::remove(temp_, ec);
        return err;
    }
    std::error_code ec;
    fs::rename(temp_, dest_, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp_, ignored);
        return hostError(ec, dest_, "replacing");
    }
    return {};
}

// ---- probes and folders

Result<bool> probeFile(const HostPath& p) {
    auto f = File::openRead(p);
    if (f) return true;
    switch (f.error().number) {
        case kFileNotFound:
            return false;
        case kFileExists:
            return true;
        default:
            return f.error();
    }
}

Result<bool> probeDir(const HostPath& p) {
    if (sysMkdir(p) == 0) {
        sysRmdir(p);  // the probe leaves nothing behind
        return false;
    }
    auto ec = lastError();
    // Creating a folder whose name is taken is the path/file access error 75.
    if (ec == std::errc::file_exists) return true;
    return hostError(ec, p);
}

Result<void> makeDir(const HostPath& p) {
    if (sysMkdir(p) == 0) return {};
    auto ec = lastError();
    if (ec == std::errc::file_exists)
        return Error::make(kPathFileAccess, displayPath(p), "the name is already taken");
    return hostError(ec, p);
}

Result<void> ensureFolder(const HostPath& p, bool refuseLink) {
    if (sysMkdir(p) == 0) return {};
    auto ec = lastError();
    if (ec != std::errc::file_exists) return hostError(ec, p, "making the folder");
    if (refuseLink && isLink(p))
        return Error::make(kPathFileAccess, displayPath(p),
                           "is a link, not a folder: files named after game data are not written "
                           "through a link");
    // Made by this pass before, or by another pass a moment ago.
    if (isDirectory(p)) return {};
    return Error::make(kPathFileAccess, displayPath(p), "is a file, not a folder");
}

Result<void> removeName(const HostPath& p) {
    if (holdsNul(p)) return Error::make(kBadFileName, displayPath(p), "the name holds a NUL byte");
    if (isRealDirectory(p) && !isLink(p))
        return Error::make(kPathFileAccess, displayPath(p), "is a folder, not a file");
    std::error_code ec;
    fs::remove(p, ec);  // a link goes, not what it points at
    if (ec && ec != std::errc::no_such_file_or_directory) return hostError(ec, p, "removing");
    return {};
}

Result<std::int64_t> fileLength(const HostPath& p) {
    auto f = File::openRead(p);
    if (!f) return f.error();
    return f->size();
}

}  // namespace hd
