// Where the game reads its resources from, in the order the engine tries
// them: the roots (the player's profile folder, each DLC, the install
// folder), each root's loose-file folders, the DLC keys' archives, then
// chitin.key's. Found once; the resource index is built over it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "hostfs.h"
#include "keyfile.h"
#include "selection.h"
#include "tlk.h"
#include "zip.h"

namespace hd {

// What the user may choose; the rest is found.
struct GameOptions {
    std::string bgpath;               // the install folder, a program path ending in a separator
    std::optional<std::string> lang;  // --lang CODE; else Baldur.lua, en_US, the first lang/ folder
    std::optional<std::string> profile;  // --profile DIR (empty: none); else found from engine.lua
    bool withOverride = true;            // false: no loose-file folder at all
    bool withDlc = true;
};

struct GameRoot {
    enum class Kind { Profile, Dlc, Install };
    Kind kind = Kind::Install;
    HostPath path;      // the folder, or a DLC's zip
    std::string shown;  // how the user reads it: "", the profile's full path, "dlc/sod-dlc.zip"
    std::shared_ptr<const ZipFile> zip;  // a DLC's directory
    std::string keyName;                 // a DLC's key at the zip's root: "mod.key"
    std::shared_ptr<const std::vector<std::uint8_t>> key;  // its bytes, read once
};

// One loose-file folder of a root: "override", "lang/de_DE/sounds".
struct LooseFolder {
    int root = 0;
    std::string folder;  // '/' separated, below the root
};

struct GameSources {
    std::string bgpath;
    bool enhanced = false;             // the install has lang/ or engine.lua
    std::string engineName;            // engine.lua's engine_name
    std::string lang;                  // the language code in use; empty for a classic game
    std::vector<GameRoot> roots;       // highest first: profile, DLCs, install
    std::vector<LooseFolder> folders;  // highest first
    std::vector<Error> passedOver;     // zips taken for DLCs that cannot be read, and why
    TlkFile tlk;                       // the string table

    const GameRoot& install() const { return roots.back(); }
    // How the user reads a file of a root: "override\X.itm" below the install
    // folder, the full path below the profile, "dlc/sod-dlc.zip/override/X.itm".
    std::string shownPath(int root, const std::string& below) const;
};

// The loose-file folders of a root, highest first. Classic games: characters,
// portrait, sounds, scripts, override. Enhanced Editions, the profile:
// movies, characters, portraits, sounds, scripts, override; the install and
// each DLC: lang/<code>/movies, movies, characters, portraits,
// lang/<code>/sounds, sounds, scripts, override.
std::vector<std::string> looseFolderOrder(GameRoot::Kind kind, bool enhanced,
                                          const std::string& lang);

// engine_name from the text of engine.lua; empty when it has none.
std::string engineNameOf(std::string_view engineLua);
// The language Baldur.lua chooses: SetPrivateProfileString('Language','Text','de_DE').
std::string languageOf(std::string_view baldurLua);
// Where the engine keeps the profile of engine_name: Documents\<name> on
// Windows (or $HARROWDIG_DOCUMENTS\<name> when that is set), ~/.local/share/<name>
// elsewhere.
HostPath profileFolderOf(const std::string& engineName);

// An archive that a DLC's key names.
struct DlcArchive {
    int root = 0;                     // in GameSources::roots
    KeyArchive key;                   // its record in the DLC's key
    const ZipEntry* entry = nullptr;  // where the zip holds it; null when it does not
    std::string where;                // "dlc/sod-dlc.zip/data/SoDArea.bif"
};

// Every archive of the DLC keys, highest DLC first, each in its key's order.
std::vector<DlcArchive> dlcArchives(const GameSources& g);

// The archive choice of a DLC's archive: as chooseArchive for the key's, its
// entries named by the DLC's key.
Result<void> chooseDlcArchive(Selection& s, const GameSources& g, const DlcArchive& a);

// Finds every source of the game at options.bgpath. Fails only when the
// install folder cannot be read; a zip that is no DLC or is damaged is passed
// over with a warning.
Result<GameSources> findGameSources(const GameOptions& options);

}  // namespace hd
