// .bif archives: the entry count, the file-entry table, the archive codes,
// the type-to-extension table, and the forward scan that names each entry
// from the key's resource table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error.h"
#include "hostfs.h"

namespace hd {

struct BifFileEntry {
    std::int16_t locatorlow = 0;
    std::int16_t locatorhigh = 0;
    std::int32_t offset = 0;
    std::int32_t size = 0;
    std::int16_t restype = 0;
};

constexpr std::int16_t kNoBiffid = 999;
constexpr std::int64_t kEntryTable = 20;  // the table is always taken to start here
constexpr std::int64_t kEntrySize = 16;

// Where entry k (0-based) of the file-entry table lies.
constexpr std::int64_t entryOffset(std::int64_t k) {
    return kEntryTable + kEntrySize * k;
}

// The 32-bit signed count at offset 8.
Result<std::int32_t> bifentrycount(const HostPath& archive);

// The entry record at a byte offset of an open archive.
Result<BifFileEntry> readbifentry(File& archive, std::int64_t at);

// Just the offset and size of entry k, read at 24 + 16 k.
struct Placement {
    std::int32_t offset = 0;
    std::int32_t size = 0;
};
Result<Placement> readplacement(File& archive, std::int64_t k);

// A check the program adds: the table of count entries lies inside the archive.
Result<void> checkTable(const File& archive, std::int32_t count);

// A check the program adds: the bytes of the entry lie inside the archive.
Result<void> checkInside(const File& archive, std::int64_t k, std::int32_t offset,
                         std::int32_t size);

// The archive code of a base name (any case), or 999.
std::int16_t biffidfor(std::string_view basename);

// "BMP", "WAV", ... or the code in digits: " 5" for 5, "-3" for -3.
std::string typeextension(std::int16_t restype);

// The type description the editor shows for a list line NAME.EXT; lines are
// joined with CR LF.
std::string typedescription(std::string_view lineText);

// The name the program gives an entry that the key does not list. Longer than
// any key name (8 characters) and built from the table position, so it cannot
// collide with another entry's name.
std::string unlistedName(std::int32_t position);

// One file-name component from a name out of game data, the same on every
// platform: no separators, no drive prefix, no control bytes, never empty;
// dots and spaces at its end become '_' (Windows would drop them, and "." or
// ".." would name no file); a Windows device name (CON, PRN, AUX, NUL,
// COM0-COM9, LPT0-LPT9, with any extension and letter case) gets a leading '_'.
std::string safeComponent(std::string_view name);

// One forward scan of the key's resource table for one pass over an archive.
class KeyNameScan {
  public:
    // Opens the key and places the scan at the resource table (offset at 20).
    Result<void> startscan(const HostPath& keyFile);

    // NAME of the entry at table position `position`. Reads forward from
    // where the previous search stopped. An entry the key does not list gets
    // unlistedName(position), and the next search goes on from where this one
    // began.
    std::string findname(const BifFileEntry& entry, std::int16_t biffid, std::int32_t position);

    // Whether the last findname found the entry in the key.
    bool lastFound() const { return lastFound_; }

  private:
    bool readRecord();
    void buildIndex(std::int64_t from);
    std::optional<std::string> lookup(const BifFileEntry& entry, std::int16_t wanted);

    // After the first search that finds nothing, the rest of the table is
    // indexed by (type, low, high), so that a key listing few of an archive's
    // entries costs one more read of the table instead of one per entry.
    struct Record {
        std::int64_t pos;
        std::string name;
    };
    std::optional<std::unordered_map<std::uint64_t, std::vector<Record>>> index_;

    std::optional<File> key_;
    std::int64_t pos_ = 0;
    bool atEnd_ = false;
    std::int16_t type_ = -1, low_ = -1, high_ = -1;
    std::string name_;
    bool lastFound_ = false;
    std::vector<std::uint8_t> buf_;
    std::int64_t bufStart_ = 0;
};

}  // namespace hd
