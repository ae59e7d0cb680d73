// The game's saves: the save folders of the install and of the player's
// profile folder, and a save's BALDUR.SAV unpacked into files and packed again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "hostfs.h"

namespace hd {

// The folders that hold saves, in the order they are listed: the single
// player's, the multi-player's, and those of the Enhanced Editions' two
// campaigns (Siege of Dragonspear, the Black Pits).
inline constexpr const char* kSaveKinds[] = {"save", "mpsave", "sodsave", "bpsave"};

struct SaveGame {
    HostPath folder;
    std::string kind;          // one of kSaveKinds, as the folder on disk is spelt
    bool inProfile = false;    // below the player's profile folder, not the install
    std::int64_t number = -1;  // the folder's leading digits ("000000001-Quick-Save"), -1 without
    std::string name;          // what follows them and the dash; the folder's name without
    std::int64_t time = 0;     // seconds since 1970 (UTC): the newest of its files
    int files = 0;             // the files the folder holds
};

// "2026-12-13 07:10:00", in UTC.
std::string saveTimeText(std::int64_t seconds);

// Reads one save folder: a folder that holds BALDUR.SAV or BALDUR.GAM (any
// letter case). Nothing when it is no save.
std::optional<SaveGame> readSaveFolder(const HostPath& folder, std::string kind = {},
                                       bool inProfile = false);

// Every save of the install at bgpath, then of each profile folder (the
// Enhanced Editions keep the player's saves below Documents), each place's
// kinds in the order of kSaveKinds, each kind's saves by number, then name.
std::vector<SaveGame> listSaves(const std::string& bgpath,
                                const std::vector<HostPath>& profileFolders);

// The save a command line names: a save folder's path (in or out of the game),
// its number, or its name (letter case ignored). A number or name that several
// saves share is an error listing their folders.
Result<SaveGame> findSave(const std::vector<SaveGame>& saves, std::string_view named);

// The save's BALDUR.SAV as spelt on disk (or that name, when it is missing).
HostPath saveContainerOf(const HostPath& folder);

// Writes every entry of the container sav as a file of outDir (made when
// missing), named by the entry made safe. The entries are all checked first:
// a damaged container, or two entries of one name (letter case ignored), fails
// before any file is written. written (may be empty) gets each file's name
// and size.
Result<std::int64_t> unpackSave(
    const HostPath& sav, const HostPath& outDir,
    const std::function<void(const std::string&, std::int64_t)>& written = {});

// A new container `to` of every file of dir: first the names that `like` (a
// container; may be empty) holds, in its order and spelling, then the others
// in name order; `to` itself is left out when it lies in dir. `to` stands under its name only when
// complete, so the old file of that name (like itself included) stays whole until then. Returns how
// many entries it holds.
Result<std::int64_t> packSave(const HostPath& dir, const HostPath& to, const HostPath& like = {});

}  // namespace hd
