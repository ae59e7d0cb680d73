// The selection state every window shares: the game folder and the chosen
// archive, as the archive choice fills it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"

namespace hd {

struct Selection {
    std::string BGpath;      // the game folder, ending in a separator, or empty
    std::string targetdir;   // "data\" or "movies\"
    std::string targetfile;  // the archive's name without ".bif"
    std::int32_t nbfile = 0;
    std::int32_t nbfile_2 = 0;
    std::int32_t begin_i = 0;
    std::int16_t biffid = 0;

    std::string archivePath() const { return BGpath + targetdir + targetfile + ".bif"; }
    std::string keyPath() const { return BGpath + "chitin.key"; }
};

// The archive the program warns about and will not extract.
bool isRefusedArchive(std::string_view listText);

// "movies\" for names starting with MOVIE (any case), else "data\".
std::string targetdirFor(std::string_view listText);

// The archive choice on the state: sets targetdir, then (guarded) targetfile,
// the counts, begin_i and biffid. On failure the state is left mixed as the
// program's choice leaves it: targetdir new, targetfile new once it could be
// taken, the rest from the last good choice.
Result<void> chooseArchive(Selection& s, std::string_view listText);

}  // namespace hd
