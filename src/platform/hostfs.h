// The platform file layer. The program forms Windows-style paths ("data\" +
// name, "WorkDir\" + NAME.EXT) in UTF-8; mapToHost is the one place that turns
// such a path into a host path. Every failure comes back as an Error carrying the
// Basic file-error number the program tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "error.h"

namespace hd {

using HostPath = std::filesystem::path;

// Windows-style path (UTF-8) to a host path. On Windows it is the same path.
// Elsewhere:
// - '\' and '/' both separate components; a leading '/' makes a host path;
// - a drive prefix "C:" resolves through the Wine prefix's dosdevices folder;
// - each component resolves as FolderNames does: to the existing entry of the
//   same name ignoring ASCII case (the first in byte order when several
//   spellings exist), else it stays as given.
// A NUL byte is kept: every host call refuses such a path as a bad file name.
HostPath mapToHost(std::string_view programPath);

// UTF-8 text as a host path.
HostPath hostPathFromUtf8(std::string_view utf8);

// The letter-case rule of a folder as Windows would see it: names equal
// ignoring ASCII case are one name, spelt on disk as the first of them in
// byte order. Reads the folder once; names resolved later join it.
class FolderNames {
  public:
    explicit FolderNames(const HostPath& dir);
    // The spelling on disk of a name (UTF-8), or the name itself when new.
    const std::string& spelling(const std::string& name);
    // dir / spelling(name).
    HostPath resolve(const std::string& name);

  private:
    HostPath dir_;
    std::map<std::string, std::string> names_;  // lower case -> spelling
};

// $WINEPREFIX, or ~/.wine.
HostPath winePrefix();

// The path as the user should read it (UTF-8), lexically normalised.
std::string displayPath(const HostPath& p);

// The Error for a failed host operation on p.
Error hostError(std::error_code ec, const HostPath& p, std::string detail = {});

// A file opened for reading at positions. Move-only; closes itself.
class File {
  public:
    static Result<File> openRead(const HostPath& p);
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Up to buf.size() bytes at pos; fewer only at the end of the file.
    Result<std::size_t> readAt(std::int64_t pos, std::span<std::uint8_t> buf);
    // Exactly buf.size() bytes at pos; a short read is error 62 naming what was read.
    Result<void> readExact(std::int64_t pos, std::span<std::uint8_t> buf, std::string_view what);
    std::int64_t size() const { return size_; }
    const HostPath& path() const { return path_; }
    int descriptor() const { return fd_; }

    // For a scratch file only: writes bytes at its end.
    Result<void> append(std::span<const std::uint8_t> bytes);

    // A file for reading and writing that has no name, for bytes too many to
    // hold in memory; the system removes it when it is closed, also when the
    // process is killed, so nothing of it outlives the process. It is made in
    // $TMPDIR, else /tmp, /var/tmp or the current folder, whichever takes it
    // (on Windows: TMP, TEMP, the current folder); a TMPDIR that is missing or
    // is a file is passed over. `label` names it in errors.
    static Result<File> scratch(const std::string& label);

  private:
    File(int fd, HostPath p, std::int64_t size) : fd_(fd), path_(std::move(p)), size_(size) {}
    int fd_ = -1;
    HostPath path_;
    std::int64_t size_ = 0;
};

// Temporary files beside an output: ".NAME.<pid>-<tag>.hdpart", pid the
// process writing it, so that a pass can tell a killed pass's leftover from
// the file of a pass still running.
inline constexpr char kTempSuffix[] = ".hdpart";
bool isLeftoverTemp(std::string_view fileName);
long long currentProcessId();
// The process a temporary file's name carries, or -1 when it carries none.
long long tempOwner(std::string_view fileName);
// Removes the temporary files of dir whose process has ended. A file of a
// pass still running (in this process or another) stays, and so does one
// whose name carries no process.
void removeStaleTemps(const HostPath& dir);

// A folder to write into, made when missing; one that another pass made a
// moment before is taken as it is. With refuseLink, a symbolic link (or a
// junction) standing in its place is refused, not followed: for a folder
// named after game data, which must not lead the writes elsewhere.
Result<void> ensureFolder(const HostPath& p, bool refuseLink);

// Removes the name p (a file, a link, a pipe), never what a link points at;
// a name that is not there is no failure, a folder is.
Result<void> removeName(const HostPath& p);

class OutputFile {
  public:
    static Result<OutputFile> begin(const HostPath& destination);
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    ~OutputFile();

    Result<void> write(std::span<const std::uint8_t> bytes);
    Result<void> commit();
    int descriptor() const { return fd_; }

  private:
    OutputFile(int fd, HostPath temp, HostPath dest)
        : fd_(fd), temp_(std::move(temp)), dest_(std::move(dest)) {}
    // A free temporary name beside destination: a new file there (its
    // descriptor and name), or with linkFrom a link to that file (-1).
    static Result<std::pair<int, HostPath>> namedTemp(const HostPath& destination,
                                                      const HostPath* linkFrom = nullptr);
    void discard();
    int fd_ = -1;
    HostPath temp_;  // empty for a file that has no name until commit
    HostPath dest_;
};

// The probes' questions without the stop: true/false for the answers of
// fileexist (53 false, 58 true) and direxist (75 true), any other failure as
// an Error.
Result<bool> probeFile(const HostPath& p);
Result<bool> probeDir(const HostPath& p);

Result<void> makeDir(const HostPath& p);
// The length of a named file; fails when it is missing.
Result<std::int64_t> fileLength(const HostPath& p);

}  // namespace hd
