// The passes over an archive that both the windows and the command-line tool
// run: the whole-archive extraction, the listing of entries, and the copy of
// one chosen entry. Progress, repaint and per-file notices come in through
// callbacks; failures come back as an Error naming the file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive.h"
#include "bif.h"
#include "copying.h"
#include "error.h"
#include "hostfs.h"
#include "selection.h"

namespace hd {

struct PassCallbacks {
    ProgressFn progress;            // the main progress bar
    std::function<void()> repaint;  // after each entry
    std::function<void(const std::string& fileName, std::int64_t bytes)> written;  // optional
    std::function<void(std::int64_t bytes)> copied;  // optional: after each piece
    // Let the system copy a plain archive's bytes (copy_file_range) where it
    // can; the windows keep the pieces they show.
    bool fastCopy = false;
    // Threads that inflate a BIFCV1.0 archive's blocks ahead of the copy: 0
    // for none (each block inflated as it is read), -1 for one per core.
    int inflateThreads = -1;
};

// One thread per core, at least one.
int coreCount();

struct PassSummary {
    std::int64_t entries = 0;
    std::int64_t bytes = 0;
    HostPath folder;
    HostPath log;
};

// The Extract button's pass: every file entry of the chosen archive, then
// every tileset (as NAME.TIS), into the folder targetfile (under outputRoot,
// a program path ending in a separator or empty for the current folder), with
// the log targetfile.log listing each file in table order, CR LF after each
// line. Names come from one forward scan of the key; a name that would repeat
// one already written in this pass gets the entry's position (PassNames), so
// no resource is lost to another's file. An archive that cannot be read fails
// before the folder or the log is made; a link in place of the folder is
// refused. The old log is removed at the start and the new one stands under
// its name when the pass ends, as every output file does. Stops at the first
// failure; files written so far stay, and the log lists them.
Result<PassSummary> extractArchive(const Selection& s, const PassCallbacks& cb,
                                   const std::string& outputRoot = {});
// The same over the archive already open (at s.archivePath()), so that a
// compressed archive is not inflated twice.
Result<PassSummary> extractOpenArchive(Archive& archive, const Selection& s,
                                       const PassCallbacks& cb, const std::string& outputRoot = {});

struct ListedEntry {
    std::int32_t position = 0;  // tilesets follow the file entries
    BifFileEntry entry;         // for a tileset: its data offset, its type and locator
    std::string name;           // from the key, or unlistedName(position)
    std::string ext;
    bool listed = true;
    bool tileset = false;
    BifTileset tiles;  // when tileset
    std::int64_t size() const { return tileset ? tiles.tisSize() : entry.size; }
    std::string text() const { return name + "." + ext; }
};

struct Listing {
    std::vector<ListedEntry> entries;  // entries[k] is entry k
    std::optional<Error> error;        // why the listing stopped early, if it did
};

// The editor's listing: entries 0 to nbfile_2 - 1 named through one scan,
// then the tilesets; progress gets (k + 1) / nbfile_2 * 100 after entry k,
// then 0.
Listing listEntries(const Selection& s, const ProgressFn& progress = {});

// Where line k of the listing (a file entry below nbfile, a tileset from
// there) has its data, and how many bytes its file gets: a tileset's size
// counts the .TIS header.
struct Placement {
    std::int64_t offset = 0;
    std::int64_t size = 0;
};
Result<Placement> placementOf(Archive& archive, std::int64_t k, std::int32_t nbfile);

// What the file of line k is made of: for a tileset the .TIS header, then
// size bytes of the archive at offset, checked to lie inside it.
struct LineBytes {
    std::vector<std::uint8_t> header;
    std::int64_t offset = 0;
    std::int64_t size = 0;
};
Result<LineBytes> lineBytes(Archive& archive, std::int64_t k, std::int32_t nbfile);

// The editor's output folder, "WorkDir" under outputRoot: created when missing.
constexpr const char* kWorkDir = "WorkDir";
Result<void> prepareWorkDir(const std::string& outputRoot = {});

// Copies line k of the chosen archive into "workdir\" + itemText (made safe)
// under outputRoot, replacing an old file whole; returns the bytes written.
Result<std::int64_t> extractEntry(const Selection& s, std::int32_t k, const std::string& itemText,
                                  const ProgressFn& progress = {},
                                  const std::string& outputRoot = {});

}  // namespace hd
