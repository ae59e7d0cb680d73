// Naming the resources of an archive: the type-to-extension table, the
// forward scan of the key's resource table that names each entry, the names
// of tilesets, and safe file names.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bif.h"
#include "error.h"
#include "hostfs.h"

namespace hd {

constexpr std::int16_t kNoBiffid = 999;

// The extension of a type code by the format's own table: "BMP", "TIS",
// "2DA", ... or the code in digits: " 5" for 5, "-3" for -3.
std::string typeextension(std::int16_t restype);

// The type code of an extension by the same table, letter case ignored:
// 1012 for "2da". Nothing for an extension the table does not hold.
std::optional<std::int16_t> typeFromExtension(std::string_view ext);

// The type description the editor shows for a list line NAME.EXT, found by
// the text after its last dot (or its last three characters when it has no
// dot); lines are joined with CR LF.
std::string typedescription(std::string_view lineText);

// The name the program gives an entry that the key does not list. Longer than
// any key name (8 characters) and built from the table position, so it cannot
// collide with another entry's name.
std::string unlistedName(std::int32_t position);

// One file-name component from a name out of game data (UTF-8), the same on
// every platform and for every command: no separators, no drive prefix, no
// C0 or C1 control characters, never empty; dots and spaces at its end become
// '_' (Windows would drop them, and "." or ".." would name no file); a
// Windows device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9,
// LPT0-LPT9 and COM/LPT with a superscript 1 to 3, with any extension and
// letter case) gets a leading '_'.
std::string safeComponent(std::string_view name);

// The file names of one pass into one folder: NAME.EXT made safe, and a name
// that comes out like one already taken, ignoring letter case ("A/B" and
// "A_B", "CON" and "con"), as NAME~TAG.EXT, TAG the entry's position in its
// archive (or any number that tells the resources apart).
class PassNames {
  public:
    std::string take(std::string_view name, std::string_view ext, std::int64_t tag);

  private:
    std::set<std::string> used_;  // lower-cased
};

// One forward scan of the key's resource table for one pass over an archive.
class KeyNameScan {
  public:
    // Opens the key and places the scan at the resource table (offset at 20).
    Result<void> startscan(const HostPath& keyFile);
    // The same over a key held in memory: a DLC's, read out of its zip.
    Result<void> startscan(std::shared_ptr<const std::vector<std::uint8_t>> key);

    // NAME (UTF-8, from the key's Windows-1252) of the entry at table position `position`. Reads
    // forward from where the previous search stopped. An entry the key does not list gets
    // unlistedName(position), and the next search goes on from where this one
    // began.
    std::string findname(const BifFileEntry& entry, std::int16_t biffid, std::int32_t position);

    // Whether the last findname found the entry in the key.
    bool lastFound() const { return lastFound_; }

    // NAME of a tileset of the archive at key position `archive`: the key's
    // record of type 1003 whose locator holds that position in bits 20 to 31
    // and the tileset's own index in bits 14 to 19; unlistedName(position)
    // when there is none. The first call reads the key's table once.
    std::string findTileset(const BifTileset& t, int archive, std::int32_t position);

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

    Result<std::size_t> readKey(std::int64_t pos, std::span<std::uint8_t> buf);
    void restart();
    std::optional<File> key_;
    std::shared_ptr<const std::vector<std::uint8_t>> keyBytes_;
    std::int64_t tableStart_ = 0;
    std::optional<std::unordered_map<std::uint32_t, std::string>> tilesets_;
    std::int64_t pos_ = 0;
    bool atEnd_ = false;
    std::int16_t type_ = -1, low_ = -1, high_ = -1;
    std::string name_;
    bool lastFound_ = false;
    std::vector<std::uint8_t> buf_;
    std::int64_t bufStart_ = 0;
};

}  // namespace hd
