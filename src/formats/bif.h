// The .bif archive in its three forms: the plain archive ("BIFFV1  "), the
// block-compressed one ("BIFCV1.0") and the one zlib stream ("BIF V1.0",
// kept as .cbf). All three hold the same plain archive; reading goes through
// that plain view, so the tables and resources are found the same way in each.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "error.h"
#include "hostfs.h"
#include "zip.h"

namespace hd {

enum class ArchiveFormat { Plain, Bifc, BifV1 };

// "plain", "BIFC", "BIF V1.0".
const char* formatName(ArchiveFormat f);

// One record of the file-entry table (16 bytes).
struct BifFileEntry {
    std::int16_t locatorlow = 0;
    std::int16_t locatorhigh = 0;
    std::int32_t offset = 0;
    std::int32_t size = 0;
    std::int16_t restype = 0;
};

// One record of the tileset table (20 bytes), which follows the file entries.
struct BifTileset {
    std::uint32_t locator = 0;  // the tileset's index in bits 14 to 19
    std::int32_t offset = 0;
    std::int32_t count = 0;  // tiles
    std::int32_t size = 0;   // bytes per tile: 5120 for palette tiles, 12 for texture tiles
    std::int16_t restype = 0;

    int index() const { return static_cast<int>((locator >> 14) & 0x3F); }
    // The bytes of the extracted .TIS: its header and the tiles.
    std::int64_t tisSize() const;
};

constexpr std::int64_t kEntrySize = 16;
constexpr std::int64_t kTilesetSize = 20;
constexpr std::int64_t kTisHeader = 24;

// One record from its bytes: the first 14 of a file entry, 18 of a tileset.
BifFileEntry parseEntry(std::span<const std::uint8_t> record);
BifTileset parseTileset(std::span<const std::uint8_t> record);

// Both tables of an archive.
struct ArchiveTables {
    std::vector<BifFileEntry> entries;
    std::vector<BifTileset> tilesets;
};

// The 24-byte header that makes a tileset a .TIS file.
std::vector<std::uint8_t> tisHeader(const BifTileset& t);

// The inflated size up to which a BIF V1.0 (.cbf) archive is held in memory;
// a larger one goes to a scratch file without a name. The largest real .cbf
// files inflate to a few tens of MiB.
constexpr std::int64_t kStreamInMemory = std::int64_t{128} << 20;

// An open archive. Move-only; reads the plain view at any position. A BIF
// V1.0 stream is inflated once per process (the last few are kept by their
// file's identity), so opening it again for each resource costs no more.
class Archive {
  public:
    // Checks the signature and the header. A file that is none of the three
    // forms is refused with the 8 bytes found.
    static Result<Archive> open(const HostPath& path);
    // The archive in bytes [base, base + length) of an open file, shown to the
    // user as path.
    static Result<Archive> openWindow(File file, std::int64_t base, std::int64_t length,
                                      const HostPath& path);
    // The archive that an entry of a zip holds: a stored entry read in place,
    // a deflated one inflated once into a temporary file. Its path is
    // "zip/entry".
    static Result<Archive> openInZip(const ZipFile& zip, const ZipEntry& e);

    Archive(Archive&&) noexcept;
    Archive& operator=(Archive&&) noexcept;
    ~Archive();

    ArchiveFormat format() const { return format_; }
    const HostPath& path() const { return path_; }
    // The size of the plain view (the file's size for a plain archive).
    std::int64_t size() const { return size_; }

    // Header fields of the plain view.
    std::int32_t entryCount() const { return entryCount_; }
    std::int32_t tilesetCount() const { return tilesetCount_; }
    std::int64_t tableOffset() const { return tableOffset_; }
    std::int64_t entryOffset(std::int64_t k) const { return tableOffset_ + kEntrySize * k; }
    std::int64_t tilesetOffset(std::int64_t k) const {
        return tableOffset_ + kEntrySize * entryCount_ + kTilesetSize * k;
    }

    // A table that does not fit the archive is refused before anything is read
    // from it.
    Result<void> checkTables() const;

    Result<BifFileEntry> entry(std::int64_t k);
    Result<BifTileset> tileset(std::int64_t k);
    // Both tables whole, checked and read in one piece.
    Result<ArchiveTables> tables();

    // Up to buf.size() bytes of the plain view at pos; fewer only at its end.
    Result<std::size_t> readAt(std::int64_t pos, std::span<std::uint8_t> buf);
    Result<void> readExact(std::int64_t pos, std::span<std::uint8_t> buf, std::string_view what);

    // Up to max bytes of the plain view at pos without copying them, valid
    // until the next call on the archive; empty where the archive can only
    // copy them (a plain archive, or a BIFCV1.0 one outside a read-ahead).
    Result<std::span<const std::uint8_t>> view(std::int64_t pos, std::size_t max);

    // The underlying file when the archive is plain, for copies the kernel can
    // make; null otherwise.
    File* plainFile();
    // Where the plain view begins in that file: 0, or a zip entry's data offset.
    std::int64_t plainBase() const;

    // For a pass over many resources: the ranges (offset, size) it is about to
    // read, in order. A BIFCV1.0 archive then inflates their blocks ahead on
    // `threads` threads, a few runs of blocks in flight per thread, while the
    // caller copies; every read answers byte for byte and error for error as
    // it would without. Other forms need nothing ahead and ignore it. Ends
    // with endReadAhead or the archive.
    void readAhead(std::span<const std::pair<std::int64_t, std::int64_t>> ranges, int threads);
    void endReadAhead();

    struct Impl;

  private:
    explicit Archive(std::unique_ptr<Impl> impl);
    std::shared_ptr<void> keep_;  // a temporary file that impl_ reads; outlives it
    std::unique_ptr<Impl> impl_;
    ArchiveFormat format_ = ArchiveFormat::Plain;
    HostPath path_;
    std::int64_t size_ = 0;
    std::int32_t entryCount_ = 0;
    std::int32_t tilesetCount_ = 0;
    std::int64_t tableOffset_ = 0;
};

// How many BIF V1.0 streams this process has inflated: opening an unchanged
// .cbf again reuses its copy.
std::int64_t streamsInflated();

// Whether bytes [offset, offset + size) lie inside an archive of `total` bytes,
// without overflow. A size of 0 reads nothing and always fits.
bool rangeInside(std::int64_t offset, std::int64_t size, std::int64_t total);

}  // namespace hd
