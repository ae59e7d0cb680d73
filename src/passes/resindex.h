// The whole game's resources by NAME and type, found as the game finds them:
// a loose file in override\ first, then the archive that the key names.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive.h"
#include "bif.h"
#include "error.h"
#include "hostfs.h"
#include "keyfile.h"

namespace hd {

constexpr std::int16_t kTisType = 1003;

// One resource in 32 bytes: a real key holds some 60,000, and a command that
// gets one resource builds the whole index first.
struct IndexedResource {
    std::uint64_t spelled = 0;  // NAME as the key (or the loose file) spells it, zero-filled
    std::uint64_t upper = 0;    // the same upper-cased: what look-ups compare
    std::int16_t type = 0;
    std::int32_t archive = -1;  // the holding archive's key position; -1 when the key has none
    std::uint32_t locator = 0;  // the key's locator (archive in bits 20 to 31)
    std::int32_t loose = -1;    // the file in override\, by its number in the index

    bool inKey() const { return archive >= 0; }
    bool inOverride() const { return loose >= 0; }
    // A tileset of its archive: a .TIS whose locator carries a tileset index.
    bool tileset() const { return type == kTisType && ((locator >> 14) & 0x3F) != 0; }
    // The index within the archive: bits 0 to 13, or for a tileset bits 14 to 19.
    std::uint32_t index() const { return tileset() ? (locator >> 14) & 0x3F : locator & 0x3FFF; }
    std::string name() const;  // 8-bit
    std::string text() const { return name() + "." + typeextension(type); }
};

class ResourceIndex {
  public:
    // The key at bgpath + "chitin.key", and, with override, the loose files of
    // bgpath + "override\".
    static Result<ResourceIndex> build(const std::string& bgpath, bool withOverride = true);
    // The key's part alone, from its bytes.
    static ResourceIndex fromKey(std::span<const std::uint8_t> key, std::string bgpath = {});

    // Adds the files NAME.EXT of a folder whose EXT names a type and whose
    // NAME has 1 to 8 characters: the only names the game can ask for.
    void addLooseFiles(const HostPath& dir);

    // Key records in key order (a repeated NAME and type in the place of its
    // first record), then the loose files the key does not name, by name.
    const std::vector<IndexedResource>& resources() const { return resources_; }
    // NAME (any letter case) and type; null when the game has no such resource.
    const IndexedResource* find(std::string_view name, std::int16_t type) const;
    // The loose file of a resource in override\, or null.
    const HostPath* looseFile(const IndexedResource& r) const {
        return r.loose >= 0 ? &looseFiles_[static_cast<std::size_t>(r.loose)] : nullptr;
    }

    const std::vector<KeyArchive>& archives() const { return archives_; }
    const std::string& bgpath() const { return bgpath_; }

  private:
    // Open addressing over resources_: slots hold a resource's number + 1, 0
    // when free; a power of two at least twice the resources, probed in turn.
    std::size_t slotOf(std::uint64_t upper, std::int16_t type) const;
    void grow(std::size_t atLeast);

    std::string bgpath_;
    std::vector<KeyArchive> archives_;
    std::vector<IndexedResource> resources_;
    std::vector<HostPath> looseFiles_;
    std::vector<std::uint32_t> slots_;
};

// Where an archive the key names is on disk (a program path), or empty: its
// own path in the key first, so that data\X.bif and movies\X.bif stay two
// archives, then where locateArchive looks for the list's name.
std::string locateKeyArchive(const std::string& bgpath, const KeyArchive& a);

// Where a resource's bytes are.
struct ResourcePlace {
    bool loose = false;              // a file of override\ (then offset is 0)
    const HostPath* file = nullptr;  // the loose file, or the archive (the index's or the reader's)
    std::int64_t position = -1;      // in the archive's tables: entry k, or entries + tileset t
    std::int64_t offset = 0;         // in the archive's plain view
    std::int64_t size = 0;           // of the file written: a tileset's header counted
    std::vector<std::uint8_t> header;  // the .TIS header of a tileset
};

// Reads resources out of the game, opening each archive once and reading its
// tables in one piece. One reader serves one thread.
class ResourceReader {
  public:
    explicit ResourceReader(const ResourceIndex& index);
    ~ResourceReader();

    // With useOverride false, a loose file is passed over for the key's archive.
    Result<ResourcePlace> place(const IndexedResource& r, bool useOverride = true);
    // The resource's bytes in memory, refused when larger than limit.
    Result<std::vector<std::uint8_t>> read(const IndexedResource& r, std::int64_t limit,
                                           bool useOverride = true);
    // Writes the resource into out (the caller commits); returns its bytes.
    Result<std::int64_t> write(const IndexedResource& r, OutputFile& out, bool useOverride = true);

  private:
    struct Opened;
    Result<Opened*> open(int position);

    const ResourceIndex& index_;
    std::unordered_map<int, std::unique_ptr<Opened>> opened_;
    std::unordered_map<int, Error> failed_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace hd
