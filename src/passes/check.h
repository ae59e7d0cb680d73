// The check of a whole install: the key's archives present and readable, each
// of its records pointing at an entry or tileset that exists, every entry
// inside its archive, no resource named twice, no archive on disk that the
// key forgets; the same for each DLC's key and the archives in its zip; and,
// deep, every resource read and every compressed block inflated.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "error.h"
#include "gamesources.h"

namespace hd {

enum class FindingKind {
    MissingArchive,     // the key names an archive that is not on disk
    UnreadableArchive,  // on disk, but no archive or its tables do not fit
    UnknownArchive,     // a record names an archive past the key's table
    MissingEntry,       // a record names an entry or tileset its archive lacks
    EntryOutside,       // an entry or tileset reaches outside its archive
    RepeatedResource,   // two records name one resource (NAME and type)
    UnnamedArchive,     // an archive on disk that the key does not name
    DamagedData,        // deep: bytes that cannot be read or inflated
    DamagedKey,         // the key's own tables run past its end
};

// "missing-archive", "unreadable-archive", ...: the kind as --json writes it.
const char* findingKindName(FindingKind kind);

struct Finding {
    FindingKind kind;
    std::string file;    // the file concerned, as shown to the user
    std::string detail;  // what is wrong with it
};

struct CheckOptions {
    bool deep = false;
    // Deep: bytes read so far of the archives' plain views, and their total
    // (may be empty).
    std::function<void(std::int64_t done, std::int64_t total)> progress;
};

// Every fault of the install, key by key: chitin.key, the zips that cannot
// be read as DLCs, then each DLC's key (highest first) with the archives in
// its zip. For each key, in the order: the key, the archives in key order
// (each with its records and entries), deep the damaged data, repeated
// records, archives the key does not name. Fails only when chitin.key cannot
// be read at all.
Result<std::vector<Finding>> checkInstall(const GameOptions& game,
                                          const CheckOptions& options = {});
// The same for the install at bgpath, its profile and language found.
Result<std::vector<Finding>> checkInstall(const std::string& bgpath,
                                          const CheckOptions& options = {});

}  // namespace hd
