// Lays out the bytes of game files for tests and the demo game: a key, an
// archive, a string table, and a game folder holding them. Every field the
// readers look at can be overridden, so a damaged file is one override away.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace hd::testing {

using Bytes = std::vector<std::uint8_t>;

// ---- chitin.key

struct KeyBif {
    std::string path;  // "data\AREA0100.bif", stored with a closing NUL
    std::uint32_t fileSize = 0;
    std::uint16_t flags = 1;
    std::optional<std::uint32_t> nameOffset;  // override; else where the name is laid
    std::optional<std::int16_t> nameLength;   // override; else path size + 1
};

struct KeyRes {
    std::string name;  // up to 8 bytes, NUL-filled (may hold NULs itself)
    std::int16_t type = 0;
    std::int16_t low = 0;   // the resource's number in its archive
    std::int16_t high = 0;  // the archive's table position times 16
};

// A resource of archive `bif` (table position), number `index` in it.
inline KeyRes res(std::string name, std::int16_t type, int bif, int index) {
    return KeyRes{std::move(name), type, static_cast<std::int16_t>(index),
                  static_cast<std::int16_t>(bif * 16)};
}

// The record of tileset `index` of archive `bif`: its locator holds the
// archive's position in bits 20 to 31 and the index in bits 14 to 19, so an
// index of 4 or more reaches into the high half.
inline KeyRes tilesetRes(std::string name, int bif, int index) {
    const std::uint32_t locator =
        static_cast<std::uint32_t>(bif) << 20 | static_cast<std::uint32_t>(index) << 14;
    return KeyRes{std::move(name), 1003, static_cast<std::int16_t>(locator & 0xFFFF),
                  static_cast<std::int16_t>(locator >> 16)};
}

struct KeySpec {
    std::vector<KeyBif> bifs;
    std::vector<KeyRes> resources;
    std::optional<std::uint32_t> bifCount;        // header field at 8
    std::optional<std::uint32_t> resourceCount;   // at 12
    std::optional<std::uint32_t> resourceOffset;  // at 20; else where the table is laid
    std::optional<std::size_t> truncateTo;        // cut the file short
};

Bytes keyBytes(const KeySpec& layout);

// ---- .bif

struct BifEntry {
    std::int16_t locatorlow = 0;
    std::int16_t locatorhigh = 0;
    std::int16_t restype = 0;
    Bytes data;
    std::optional<std::int32_t> offset;  // override; else where data is laid
    std::optional<std::int32_t> size;    // override; else data size
};

// An entry numbered `index` (its locatorlow) with its bytes.
inline BifEntry entry(int index, std::int16_t type, Bytes data) {
    return BifEntry{static_cast<std::int16_t>(index), 0, type, std::move(data), {}, {}};
}

// A tileset: `data` holds its tiles, count × tileSize bytes.
struct BifTilesetSpec {
    int index = 0;  // bits 14 to 19 of its locator
    std::int32_t tileSize = 5120;
    Bytes data;
    std::optional<std::uint32_t> locator;  // overrides; else from index
    std::optional<std::int32_t> offset;    // else where data is laid
    std::optional<std::int32_t> count;     // else data size / tileSize
    std::optional<std::int32_t> size;      // else tileSize
    std::int16_t type = 1003;
};

inline BifTilesetSpec tileset(int index, std::int32_t tileSize, Bytes data) {
    return BifTilesetSpec{index, tileSize, std::move(data), {}, {}, {}, {}, 1003};
}

// A plain archive. The classic layout is the header, the file entries, the
// tilesets' records (20 bytes each), then the data. With tableAtEnd, as the
// Enhanced Editions lay it out, the data comes first and both tables last.
struct BifSpec {
    std::vector<BifEntry> entries;
    std::vector<BifTilesetSpec> tilesets;
    bool tableAtEnd = false;
    std::optional<std::int32_t> count;         // header field at 8
    std::optional<std::int32_t> tilesetCount;  // at 12
    std::optional<std::uint32_t> tableOffset;  // at 16; else where the table is laid
    std::optional<std::size_t> truncateTo;
};

Bytes bifBytes(const BifSpec& layout);

// A plain archive in the block-compressed form "BIFCV1.0": its size at 8,
// then from 12 blocks of {inflated size, deflated size, zlib data}, each
// holding up to blockSize bytes of the plain archive. Every field can be made
// to lie.
struct BifcSpec {
    std::size_t blockSize = 8192;
    std::optional<std::uint32_t> size;              // header field at 8
    std::map<std::size_t, std::uint32_t> inflated;  // by block: its inflated size field
    std::map<std::size_t, std::uint32_t> deflated;  // by block: its deflated size field
    std::set<std::size_t> garbled;                  // blocks whose zlib data is damaged
    std::optional<std::size_t> dropLastBlocks;      // leave out this many blocks at the end
    std::optional<std::size_t> truncateTo;
};

Bytes bifcBytes(const Bytes& plain, std::size_t blockSize);
Bytes bifcBytes(const Bytes& plain, const BifcSpec& layout);

// A plain archive as one zlib stream, "BIF V1.0" (kept as NAME.cbf): the
// name's length at 8, the name with its NUL, the inflated size, the deflated
// size, then the stream.
struct CbfSpec {
    std::optional<std::uint32_t> size;    // the inflated size field
    std::optional<std::uint32_t> packed;  // the deflated size field
    bool garbled = false;                 // the stream's data is damaged
    std::optional<std::size_t> truncateTo;
};

Bytes cbfBytes(const Bytes& plain, const std::string& name, const CbfSpec& layout = {});

// `data` as one zlib stream.
Bytes zlibBytes(const Bytes& data);

// `n` bytes whose values follow from seed, so a copy can be checked byte for byte.
Bytes pattern(std::size_t n, unsigned seed = 1);

// `n` bytes that follow from seed and that zlib packs to about two thirds:
// runs of one byte between runs of unrelated ones.
Bytes compressible(std::size_t n, unsigned seed = 1);

// ---- Dialog.tlk

struct TlkSpec {
    std::vector<std::string> strings;
    std::optional<std::int32_t> dataOffset;            // header field at 14
    std::vector<std::optional<std::int32_t>> lengths;  // per-string override of the length field
    std::optional<std::size_t> truncateTo;
    std::vector<std::string> sounds;   // per string: its sound's name, up to 8 bytes
    std::vector<std::uint16_t> flags;  // per string; else 1 (has text), 3 with a sound
};

Bytes tlkBytes(const TlkSpec& layout);

// ---- BALDUR.SAV

struct SavEntrySpec {
    std::string name;  // stored with a closing NUL
    Bytes data;
    std::optional<std::uint32_t> nameLength;  // overrides: the name's length with its NUL
    std::optional<std::uint32_t> size;        // the inflated length
    std::optional<std::uint32_t> packed;      // the deflated length
    bool garbled = false;                     // the zlib data is damaged
};

struct SavSpec {
    std::vector<SavEntrySpec> entries;
    std::optional<std::size_t> truncateTo;
};

Bytes savBytes(const SavSpec& layout);

// A text resource encrypted as the classic games store some: FF FF, then the
// bytes XOR-ed with the published 64-byte key.
Bytes encryptedText(const std::string& plain);

// Little-endian numbers added at the end of b, for the writers that lay out
// a file front to back.
inline void appendLe16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void appendLe32(Bytes& b, std::uint32_t v) {
    appendLe16(b, v & 0xFFFF);
    appendLe16(b, v >> 16);
}

// ---- files and folders

void writeFile(const std::filesystem::path& p, const Bytes& bytes);
Bytes readFile(const std::filesystem::path& p);

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Runs in `dir` and goes back to the folder it came from at the end.
class CurrentDir {
  public:
    explicit CurrentDir(const std::filesystem::path& dir);
    ~CurrentDir();

  private:
    std::filesystem::path old_;
};

// The system's temporary folder set to a folder for as long as it lives:
// TMPDIR here, TMP on Windows, where the standard library asks GetTempPath.
class ScopedTmpdir {
  public:
#ifdef _WIN32
    explicit ScopedTmpdir(const std::filesystem::path& dir) {
        if (const wchar_t* old = _wgetenv(L"TMP")) old_ = old;
        _wputenv_s(L"TMP", dir.c_str());
    }
    ~ScopedTmpdir() {
        _wputenv_s(L"TMP", old_ ? old_->c_str() : L"");
    }

  private:
    std::optional<std::wstring> old_;
#else
    explicit ScopedTmpdir(const std::filesystem::path& dir) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~ScopedTmpdir() {
        if (old_)
            setenv("TMPDIR", old_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

  private:
    std::optional<std::string> old_;
#endif
};

// BGpath for a host folder: its path with a closing separator.
std::string bgpathOf(const std::filesystem::path& dir);

}  // namespace hd::testing
