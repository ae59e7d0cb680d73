// The selection state every window shares: the game folder and the chosen
// archive, as the archive choice fills it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive.h"
#include "bif.h"
#include "error.h"
#include "zip.h"

namespace hd {

struct Selection {
    std::string BGpath;      // the game folder, ending in a separator, or empty
    std::string targetdir;   // "data\" or "movies\"
    std::string targetfile;  // the archive's name without ".bif"
    std::int32_t nbfile = 0;
    std::int32_t nbfile_2 = 0;
    std::int32_t begin_i = 0;
    std::int16_t biffid = 0;
    std::int32_t nbtiles = 0;  // tilesets, after the file entries
    int keyPosition = -1;      // the archive's place in the key's table; -1 when not named
    std::string found;         // where the archive was found, when not at its usual path
    // An archive of a DLC: its zip's directory, its entry there and the DLC's
    // key, which names its entries; null for the install's archives.
    std::shared_ptr<const ZipFile> dlcZip;
    const ZipEntry* dlcEntry = nullptr;
    std::shared_ptr<const std::vector<std::uint8_t>> dlcKey;

    std::string archivePath() const {
        if (dlcEntry) return dlcZip->shown(*dlcEntry);
        return found.empty() ? BGpath + targetdir + targetfile + ".bif" : found;
    }
    std::string keyPath() const { return BGpath + "chitin.key"; }
};

// The chosen archive opened: a file on disk, or an entry of a DLC's zip.
Result<Archive> openArchive(const Selection& s);
// A scan of the key that names the chosen archive's entries.
Result<void> startKeyScan(KeyNameScan& scan, const Selection& s);

// The archive the program warns about and will not extract.
bool isRefusedArchive(std::string_view listText);

// "movies\" for names starting with MOVIE (any case), else "data\".
std::string targetdirFor(std::string_view listText);

// Where an archive named by the key is on disk, as a program path: its usual
// path BGpath + targetdir + name; the key's own path; then the same below the
// game's cache\ and CD1\ to CD6\ folders; and for each, the compressed
// NAME.cbf when NAME.bif is missing. Empty when it is nowhere.
std::string locateArchive(const std::string& bgpath, const std::string& targetdir,
                          std::string_view fileName, std::string_view keyPath);

// The archive choice on the state: sets targetdir, then (guarded) targetfile,
// the counts, begin_i and biffid (the archive's key position times 16, or 999
// when the key does not name it). An archive that is on disk but cannot be
// read (a wrong signature, a table that does not fit) fails with that error.
// On failure the state is left mixed as the program's choice leaves it:
// targetdir new, targetfile new once it could be taken, the rest from the
// last good choice.
Result<void> chooseArchive(Selection& s, std::string_view listText);

// Whether a failed choice means the archive is not on disk (rather than
// damaged).
bool isMissing(const Error& e);

}  // namespace hd
