// The whole game's resources by NAME and type, found as the game finds them
// (see gamesources.h for the order): a loose file of the highest folder first,
// then the archive of the highest key that names it.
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
#include "gamesources.h"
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
    std::int32_t archive = -1;   // the holding archive's key position; -1 when the key has none
    std::uint32_t locator = 0;   // the key's locator (archive in bits 20 to 31)
    std::int32_t loose = -1;     // the winning loose file, by its number in the index
    std::int32_t shadowed = -1;  // the copies it hides, a chain in the index; -1 when none

    bool inKey() const { return archive >= 0; }
    bool inOverride() const { return loose >= 0; }
    // A tileset of its archive: a .TIS whose locator carries a tileset index.
    bool tileset() const { return type == kTisType && ((locator >> 14) & 0x3F) != 0; }
    // The index within the archive: bits 0 to 13, or for a tileset bits 14 to 19.
    std::uint32_t index() const { return tileset() ? (locator >> 14) & 0x3F : locator & 0x3FFF; }
    std::string name() const;  // 8-bit
    std::string text() const { return name() + "." + typeextension(type); }
};

// A loose file: on disk, or an entry of a DLC's zip. Only its name is kept:
// big override folders hold tens of thousands.
struct LooseFile {
    std::string name;                 // as on disk (UTF-8), or the entry's last component
    std::int32_t dir = -1;            // the folder on disk, in the index's folders
    std::int32_t folder = -1;         // in GameSources::folders; -1 when added by addLooseFiles
    const ZipEntry* entry = nullptr;  // in the zip of root
    std::int32_t root = -1;
};

// One copy of a resource, in the game's order.
struct ResourceCopy {
    bool loose = false;
    std::int32_t archive = -1;  // in archives()
    std::uint32_t locator = 0;
    std::int32_t looseFile = -1;
    bool shadowed = false;  // a higher copy hides it
    std::string where;      // as the user reads it
};

class ResourceIndex {
  public:
    // Every source of the game at bgpath (its profile, DLCs and loose-file
    // folders as found); with withOverride false, only the keys' archives.
    static Result<ResourceIndex> build(const std::string& bgpath, bool withOverride = true);
    static Result<ResourceIndex> build(const GameOptions& options);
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
    // The path of loose file k: the file, or "the.zip/override/X.itm" for the
    // user to read.
    HostPath loosePath(std::int32_t k) const;
    const HostPath& dirPath(std::int32_t dir) const { return dirs_[static_cast<std::size_t>(dir)]; }
    const LooseFile& looseAt(std::int32_t k) const {
        return looseFiles_[static_cast<std::size_t>(k)];
    }

    // Every copy of a resource, the one the game loads first; without
    // useOverride, the archives' alone.
    std::vector<ResourceCopy> copies(const IndexedResource& r, bool useOverride = true) const;

    // The archives of chitin.key in its order, then each DLC's, highest DLC
    // first. A DLC archive's KeyArchive::position is its place in its own key.
    const std::vector<KeyArchive>& archives() const { return archives_; }
    // The root (in sources()) whose key names archive k: -1 for chitin.key.
    int archiveRoot(std::size_t k) const { return k < archiveRoot_.size() ? archiveRoot_[k] : -1; }
    // How the user reads where archive k is: its key path, or the DLC's zip
    // then its path inside: "dlc/sod-dlc.zip/data/SoDArea.bif".
    std::string archiveWhere(std::size_t k) const;
    // Null for an index built from a key alone.
    const GameSources* sources() const { return sources_.get(); }
    const std::string& bgpath() const { return bgpath_; }

  private:
    // Open addressing over resources_: slots hold a resource's number + 1, 0
    // when free; a power of two at least twice the resources, probed in turn.
    std::size_t slotOf(std::uint64_t upper, std::int16_t type) const;
    void grow(std::size_t atLeast);
    // A key's records over those already in; root -1 for chitin.key.
    void addKey(std::span<const std::uint8_t> key, int root);
    // Files by name (8-bit, any case) over those already in.
    void addLoose(std::vector<LooseFile> files);
    std::int32_t addDir(HostPath dir);
    void addFolder(int folder);
    void shadow(IndexedResource& r, bool loose);

    std::string bgpath_;
    std::shared_ptr<const GameSources> sources_;
    std::vector<KeyArchive> archives_;
    std::vector<int> archiveRoot_;
    std::vector<IndexedResource> resources_;
    std::vector<LooseFile> looseFiles_;
    std::vector<HostPath> dirs_;
    // The copies a higher one hides, each resource's a chain from its
    // `shadowed`, highest first within loose files and within archives.
    struct Hidden {
        std::int32_t archive = -1;
        std::uint32_t locator = 0;
        std::int32_t loose = -1;
        std::int32_t next = -1;
    };
    std::vector<Hidden> hidden_;
    std::vector<std::uint32_t> slots_;
};

// Where an archive the key names is on disk (a program path), or empty: its
// own path in the key first, so that data\X.bif and movies\X.bif stay two
// archives, then where locateArchive looks for the list's name.
std::string locateKeyArchive(const std::string& bgpath, const KeyArchive& a);

// Where a resource's bytes are.
struct ResourcePlace {
    bool loose = false;              // a loose file (then offset is 0)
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
    Result<Archive> openArchive(std::size_t position);

    const ResourceIndex& index_;
    std::unordered_map<int, std::unique_ptr<Opened>> opened_;
    std::unordered_map<int, Error> failed_;
    HostPath loose_;  // the last loose file placed, which ResourcePlace::file points at
    std::unordered_map<std::int32_t, int> dirFds_;  // the loose files' folders, opened once
    std::vector<std::uint8_t> buffer_;
};

}  // namespace hd
