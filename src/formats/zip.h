// The zip file, as the Enhanced Editions ship their DLCs (a zip beside the
// game, its own key at the root): the central directory, zip64 included, and
// each entry's bytes read where they lie, without unpacking the zip.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "hostfs.h"

namespace hd {

constexpr std::uint16_t kZipStored = 0;
constexpr std::uint16_t kZipDeflated = 8;

// One record of the central directory.
struct ZipEntry {
    std::string name;  // as the zip spells it ('/' separates), UTF-8 or 8-bit as stored
    std::uint16_t method = kZipStored;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t packedSize = 0;  // the bytes in the zip
    std::uint64_t size = 0;        // the bytes once inflated
    std::uint64_t localHeader = 0;

    bool folder() const { return !name.empty() && name.back() == '/'; }
    bool encrypted() const { return (flags & 1) != 0; }
};

// A zip's central directory, read once; the zip itself stays closed until an
// entry is read.
class ZipFile {
  public:
    // Reads the end record (and the zip64 one where the zip has it) and the
    // central directory in one read. A damaged directory is an error naming
    // the zip.
    static Result<ZipFile> open(const HostPath& path);

    const HostPath& path() const { return path_; }
    std::int64_t size() const { return size_; }
    const std::vector<ZipEntry>& entries() const { return entries_; }

    // The entry of a path, letter case ignored and '\' and '/' alike; null when
    // the zip has none.
    const ZipEntry* find(std::string_view name) const;

    // Where an entry's data begin: after its local header, whose own name and
    // extra lengths count. Checked to lie, with the entry's packed bytes,
    // inside the zip.
    Result<std::int64_t> dataOffset(File& zip, const ZipEntry& e) const;

    // Every byte of an entry, stored or deflated, handed to sink in pieces;
    // checked against its size and CRC. Any other method, or an encrypted
    // entry, is refused naming the zip and the entry.
    Result<void> readEntry(
        File& zip, const ZipEntry& e,
        const std::function<Result<void>(std::span<const std::uint8_t>)>& sink) const;
    // The same into memory, refused when larger than limit.
    Result<std::vector<std::uint8_t>> readWhole(File& zip, const ZipEntry& e,
                                                std::int64_t limit) const;

    // "dlc/sod.zip/data/X.bif": the zip's path shown, then the entry's name.
    std::string shown(const ZipEntry& e) const;
    Error entryError(const ZipEntry& e, const std::string& what, std::int64_t at = -1) const;

  private:
    HostPath path_;
    std::int64_t size_ = 0;
    std::vector<ZipEntry> entries_;
    std::vector<std::pair<std::string, std::uint32_t>> byName_;  // folded name, entry
    std::int64_t directoryAt_ = 0;
};

// A zip path folded for comparison: lower case, '\' as '/'.
std::string foldZipName(std::string_view name);

}  // namespace hd
