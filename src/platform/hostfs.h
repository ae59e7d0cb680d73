// The platform file layer. The program forms Windows-style paths ("data\" +
// name, "WorkDir\" + NAME.EXT); mapToHost is the one place that turns such a
// path into a host path. Every failure comes back as an Error carrying the
// Basic file-error number the program tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "error.h"

namespace hd {

using HostPath = std::filesystem::path;

// Windows-style path (8-bit) to a host path:
// - '\' and '/' both separate components; a leading '/' makes a host path;
// - a drive prefix "C:" resolves through the Wine prefix's dosdevices folder;
// - each component missing in its exact letter case resolves to an existing
//   entry of the same name ignoring ASCII case; otherwise it stays as given.
HostPath mapToHost(std::string_view programPath);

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

  private:
    File(int fd, HostPath p, std::int64_t size) : fd_(fd), path_(std::move(p)), size_(size) {}
    int fd_ = -1;
    HostPath path_;
    std::int64_t size_ = 0;
};

// A file being written that stands under its name only when it is complete.
// A new file is written in place; an existing one is replaced whole: the bytes
// go to a temporary file beside it, which commit() renames over it. Dropped
// without commit, what was written is removed and an old file stays as it was.
class OutputFile {
  public:
    static Result<OutputFile> begin(const HostPath& destination);
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    ~OutputFile();

    Result<void> write(std::span<const std::uint8_t> bytes);
    Result<void> commit();

  private:
    OutputFile(int fd, HostPath temp, HostPath dest)
        : fd_(fd), temp_(std::move(temp)), dest_(std::move(dest)) {}
    void discard();
    int fd_ = -1;
    HostPath temp_;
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
