/*
 * Finds where a game's resources come from, highest first. findGameSources reads engine.lua's
 * engine_name, finds the profile folder, settles the language code and gathers the zips whose root
 * holds a key beginning "KEY V1  ". It then appends the install root last, lists each root's loose
 * folders and picks the string table. dlcArchives walks the DLC keys' archive records, and
 * chooseDlcArchive fills a Selection for one of them. The Lua files are searched as plain text,
 * not parsed.
 */
#include "gamesources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "archive.h"
#include "bif.h"
#include "text.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: shlobj.h needs its types.
#include <shlobj.h>
#endif

namespace hd {
namespace {

constexpr char kKeySig[] = "KEY V1  ";
// A DLC's key of some 21,000 records takes 300 KiB; no key comes near this.
constexpr std::int64_t kMaxKey = 64 << 20;

bool isDir(const HostPath& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}
bool isFile(const HostPath& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

std::string readText(const HostPath& p) {
    auto f = File::openRead(p);
    // Empty for a missing file, a file over 1 MiB (1 << 20) or a short read. Callers treat an
    // empty text as having no value.
    if (!f || f->size() > (1 << 20)) return {};
    std::string text(static_cast<std::size_t>(f->size()), '\0');
    if (!f->readExact(0, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()}, "the file"))
        return {};
    return text;
}

// The quoted texts of a Lua call or assignment, in order: 'a', "b".
std::vector<std::string> quoted(std::string_view s) {
    // The closing quote is searched for with the opening one, so "it's" stays whole. For
    // SetPrivateProfileString('Language','Text','de_DE') the result is Language, Text, de_DE. An
    // unclosed quote ends the scan.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\'' && s[i] != '"') continue;
        const std::size_t close = s.find(s[i], i + 1);
        if (close == std::string_view::npos) break;
        out.emplace_back(s.substr(i + 1, close - i - 1));
        i = close;
    }
    return out;
}

// The files of a folder whose name ends in ext (letter case ignored), by
// name in reverse order, as the engine takes them.
std::vector<HostPath> filesEndingIn(const HostPath& dir, std::string_view ext) {
    std::vector<std::pair<std::string, HostPath>> found;
    std::error_code ec;
    // An error while listing ends the listing quietly, so a missing folder yields no files.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = displayPath(it->path().filename());
        const std::string lower = asciiLower(name);
        // A name that is just the extension, such as ".zip", is skipped.
        if (lower.size() <= ext.size() || lower.compare(lower.size() - ext.size(), ext.size(), ext))
            continue;
        if (lower.ends_with(".disabled")) continue;
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc)) continue;
        found.emplace_back(lower, it->path());
    }
    // The lower-cased name is the sort key, so the order ignores case: b.zip comes before A.zip.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<HostPath> out;
    for (auto& f : found)
        out.push_back(std::move(f.second));
    return out;
}

// The key at a zip's root that makes it a DLC, or why it is none.
Result<GameRoot> dlcOf(const HostPath& zipPath, const std::string& shown) {
    // mod.key is tried before chitin.key. An entry that is a folder, or whose bytes lack the
    // signature, is passed over. A read failure fails the whole zip, while a zip with no key at
    // all gives kFileNotFound.
    auto zip = ZipFile::open(zipPath);
    if (!zip) return zip.error();
    for (const char* keyName : {"mod.key", "chitin.key"}) {
        const ZipEntry* e = zip->find(keyName);
        if (!e || e->folder()) continue;
        auto f = File::openRead(zipPath);
        if (!f) return f.error();
        auto bytes = zip->readWhole(*f, *e, kMaxKey);
        if (!bytes) return bytes.error();
        if (bytes->size() < 8 || std::memcmp(bytes->data(), kKeySig, 8) != 0) continue;
        GameRoot r;
        r.kind = GameRoot::Kind::Dlc;
        r.path = zipPath;
        r.shown = shown;
        r.zip = std::make_shared<const ZipFile>(std::move(*zip));
        r.keyName = e->name;
        r.key = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
        return r;
    }
    return Error::make(kFileNotFound, displayPath(zipPath),
                       "holds no mod.key beginning \"KEY V1  \"");
}

// The first lang/ folder by name, en_US when there is one.
std::string defaultLanguage(const std::string& bgpath) {
    // Subfolders of lang/ are sorted by byte order; an en_US in any letter case wins. de_DE,
    // en_US, fr_FR gives en_US, and de_DE, fr_FR gives de_DE. With no lang/ folder the result is
    // empty.
    HostPath lang = mapToHost(bgpath + "lang");
    if (!isDir(lang)) return {};
    std::vector<std::string> codes;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(lang, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code dirEc;
        if (it->is_directory(dirEc)) codes.push_back(displayPath(it->path().filename()));
    }
    std::sort(codes.begin(), codes.end());
    for (const auto& c : codes)
        if (iequals(c, "en_US")) return c;
    return codes.empty() ? std::string() : codes.front();
}

}  // namespace

std::vector<std::string> looseFolderOrder(GameRoot::Kind kind, bool enhanced,
                                          const std::string& lang) {
    // Classic games spell the folder "portrait". Enhanced Editions use "portraits", and only
    // non-profile roots get the lang/<code> folders, added only when a code is known.
    if (!enhanced) return {"characters", "portrait", "sounds", "scripts", "override"};
    if (kind == GameRoot::Kind::Profile)
        return {"movies", "characters", "portraits", "sounds", "scripts", "override"};
    std::vector<std::string> order;
    if (!lang.empty()) order.push_back("lang/" + lang + "/movies");
    order.insert(order.end(), {"movies", "characters", "portraits"});
    if (!lang.empty()) order.push_back("lang/" + lang + "/sounds");
    order.insert(order.end(), {"sounds", "scripts", "override"});
    return order;
}

std::string engineNameOf(std::string_view lua) {
    // Each occurrence is tried in turn. One after "--" on its line is a Lua comment, and one not
    // followed by spaces or tabs then '=' (engine_name_x) is skipped. The first quoted text on the
    // rest of the line is the value.
    for (std::size_t at = lua.find("engine_name"); at != std::string_view::npos;
         at = lua.find("engine_name", at + 1)) {
        // engine_name = "Baldur's Gate - Enhanced Edition", not a comment or a longer name.
        const std::size_t line = lua.rfind('\n', at);
        const std::string_view before =
            lua.substr(line == std::string_view::npos ? 0 : line + 1,
                       at - (line == std::string_view::npos ? 0 : line + 1));
        if (before.find("--") != std::string_view::npos) continue;
        std::size_t i = at + std::strlen("engine_name");
        while (i < lua.size() && (lua[i] == ' ' || lua[i] == '\t'))
            ++i;
        if (i >= lua.size() || lua[i] != '=') continue;
        const std::size_t end = lua.find('\n', i);
        auto texts =
            quoted(lua.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
        if (!texts.empty()) return texts.front();
    }
    return {};
}

std::string languageOf(std::string_view lua) {
    std::string last;
    // Each call's text up to its first ')' is searched for quotes. Only calls whose first two
    // arguments are Language and Text, in any case, count.
    for (std::size_t at = lua.find("SetPrivateProfileString"); at != std::string_view::npos;
         at = lua.find("SetPrivateProfileString", at + 1)) {
        const std::size_t end = lua.find(')', at);
        auto args = quoted(
            lua.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (args.size() >= 3 && iequals(args[0], "Language") && iequals(args[1], "Text"))
            last = args[2];  // the engine runs the file through: the last call stands
    }
    return last;
}

// An empty path means no profile; findGameSources takes an empty path as none.
HostPath profileFolderOf(const std::string& engineName) {
#ifdef _WIN32
    // HARROWDIG_DOCUMENTS stands in for the Documents folder, as HOME does
    // elsewhere: for the tests, and for a user whose shell folders are moved.
    if (const wchar_t* given = _wgetenv(L"HARROWDIG_DOCUMENTS"); given && *given)
        return HostPath(given) / hostPathFromUtf8(engineName);
    wchar_t docs[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, docs) == S_OK)
        return HostPath(docs) / hostPathFromUtf8(engineName);
    return {};
#else
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    return HostPath(home) / ".local" / "share" / hostPathFromUtf8(engineName);
#endif
}

std::string GameSources::shownPath(int root, const std::string& below) const {
    // root must be a valid index into roots; it is not checked.
    const GameRoot& r = roots[static_cast<std::size_t>(root)];
    switch (r.kind) {
        case GameRoot::Kind::Profile:
            return displayPath(r.path / hostPathFromUtf8(below));
        case GameRoot::Kind::Dlc:
            return r.shown + "/" + below;
        default: {
            // Below the game folder as the key spells its paths: data\X.bif, override\X.itm.
            std::string path = below;
            std::replace(path.begin(), path.end(), '/', '\\');
            return path;
        }
    }
}

// Roots are walked in order, so the highest DLC's archives come first. entry is null when the
// key's path is empty or the zip has no entry by that name.
std::vector<DlcArchive> dlcArchives(const GameSources& g) {
    std::vector<DlcArchive> out;
    for (std::size_t k = 0; k < g.roots.size(); ++k) {
        const GameRoot& r = g.roots[k];
        if (r.kind != GameRoot::Kind::Dlc) continue;
        for (auto& a : readKeyArchives(*r.key)) {
            DlcArchive d;
            d.root = static_cast<int>(k);
            d.entry = a.path.empty() ? nullptr : r.zip->find(a.path);
            std::string inside = a.path;
            std::replace(inside.begin(), inside.end(), '\\', '/');
            d.where = r.shown + "/" + inside;
            d.key = std::move(a);
            out.push_back(std::move(d));
        }
    }
    return out;
}

Result<void> chooseDlcArchive(Selection& s, const GameSources& g, const DlcArchive& a) {
    const GameRoot& r = g.roots[static_cast<std::size_t>(a.root)];
    // Fails naming the zip and the key that lists the archive.
    if (!a.entry)
        return Error::make(kFileNotFound, displayPath(r.path),
                           "holds no " + a.key.path + ", which its " + r.keyName + " names");
    s.BGpath = g.bgpath;
    s.targetdir = targetdirFor(a.key.name);
    std::string base(fileNameOf(a.key.path));
    if (base.size() > 4 && iequals(base.substr(base.size() - 4), ".bif"))
        base.resize(base.size() - 4);
    s.targetfile = base;
    // s carries no disk path here; dlcZip, dlcEntry and dlcKey are set for openArchive instead.
    s.found.clear();
    s.dlcZip = r.zip;
    s.dlcEntry = a.entry;
    s.dlcKey = r.key;
    auto archive = openArchive(s);
    if (!archive) return archive.error();
    // A damaged archive fails here with s already partly filled: BGpath, targetfile and the DLC
    // fields are set.
    if (auto c = archive->checkTables(); !c) return c.error();
    s.nbfile = s.nbfile_2 = archive->entryCount();
    s.nbtiles = archive->tilesetCount();
    s.begin_i = 1;
    s.keyPosition = a.key.position;
    s.biffid = biffidOf(a.key);
    return {};
}

Result<GameSources> findGameSources(const GameOptions& options) {
    GameSources g;
    g.bgpath = options.bgpath;
    const std::string& bg = options.bgpath;
    const HostPath engineLua = mapToHost(bg + "engine.lua");
    // Either a lang/ folder or an engine.lua marks an Enhanced Edition.
    g.enhanced = isDir(mapToHost(bg + "lang")) || isFile(engineLua);
    if (isFile(engineLua)) g.engineName = engineNameOf(readText(engineLua));

    std::optional<GameRoot> profile;
    HostPath profileDir;
    // An empty --profile means no profile at all. Without the option, a profile is looked for only
    // when engine.lua named the engine.
    if (options.profile)
        profileDir = options.profile->empty() ? HostPath() : mapToHost(*options.profile);
    else if (!g.engineName.empty())
        profileDir = profileFolderOf(g.engineName);
    if (!profileDir.empty() && isDir(profileDir)) {
        profile.emplace();
        profile->kind = GameRoot::Kind::Profile;
        profile->path = profileDir;
        profile->shown = displayPath(profileDir);
    }

    // The order is the --lang option, then the last language Baldur.lua sets in the profile, then
    // defaultLanguage. A classic game with no option keeps an empty code.
    if (options.lang) {
        g.lang = *options.lang;
    } else if (g.enhanced) {
        if (profile) g.lang = languageOf(readText(profile->path / "Baldur.lua"));
        if (g.lang.empty()) g.lang = defaultLanguage(bg);
    }
    // The folder's own spelling of the code, where the install has it.
    // Windows finds the folder by any spelling and keeps the asked one in the
    // path, so the spelling is taken from the folder's listing.
    if (!g.lang.empty() && isDir(mapToHost(bg + "lang\\" + g.lang)))
        g.lang = FolderNames(mapToHost(bg + "lang")).spelling(g.lang);

    // The profile, when found, is the highest root.
    if (profile) g.roots.push_back(*profile);
    if (options.withDlc) {
        // Highest first: workshop mods, dlc/, the install folder, the profile.
        std::vector<std::pair<HostPath, std::string>> zips;
        // Shown below the game folder, a profile's by their full path.
        auto add = [&](const HostPath& dir, std::string_view ext, const std::string* prefix) {
            // Profile zips are shown by their full path, and install-folder zips by their bare
            // file name because its prefix is empty.
            for (const HostPath& p : filesEndingIn(dir, ext))
                zips.emplace_back(p, prefix ? *prefix + displayPath(p.filename()) : displayPath(p));
        };
        const std::string workshop = "workshop/", dlc = "dlc/", none;
        add(mapToHost(bg + "workshop"), ".mod", &workshop);
        add(mapToHost(bg + "dlc"), ".zip", &dlc);
        // An empty bgpath stands for the current folder.
        add(bg.empty() ? HostPath(".") : mapToHost(bg), ".zip", &none);
        if (profile) add(profile->path, ".zip", nullptr);
        for (const auto& [path, shown] : zips) {
            auto dlc = dlcOf(path, shown);
            if (dlc) {
                g.roots.push_back(std::move(*dlc));
            } else if (dlc.error().number != kFileNotFound) {
                g.passedOver.push_back(dlc.error());
            }
        }
    }
    // The install root goes last, which install() relies on through roots.back().
    GameRoot install;
    install.kind = GameRoot::Kind::Install;
    install.path = bg.empty() ? HostPath(".") : mapToHost(bg);
    g.roots.push_back(std::move(install));

    if (options.withOverride) {
        // Folders are grouped by root, highest root first, each root's in looseFolderOrder's
        // order.
        for (std::size_t k = 0; k < g.roots.size(); ++k)
            for (auto& folder : looseFolderOrder(g.roots[k].kind, g.enhanced, g.lang))
                g.folders.push_back({static_cast<int>(k), std::move(folder)});
    }

    // The string table of the highest root that has one in its language.
    g.tlk = findTlk(bg);
    // Roots are searched highest first. The first DLC holding lang/<code>/dialog.tlk wins and
    // stops the search; the install's file is taken only when no DLC had one. The profile is never
    // searched, and findTlk's result stays when neither has one.
    if (!g.lang.empty()) {
        const std::string below = "lang/" + g.lang + "/dialog.tlk";
        for (const GameRoot& r : g.roots) {
            if (r.kind == GameRoot::Kind::Dlc) {
                const ZipEntry* e = r.zip->find(below);
                if (!e) continue;
                g.tlk = TlkFile{r.path, true, r.zip, e};
                break;
            }
            if (r.kind == GameRoot::Kind::Install) {
                const HostPath p = mapToHost(bg + "lang\\" + g.lang + "\\dialog.tlk");
                if (isFile(p)) g.tlk = TlkFile{p, true, {}, nullptr};
            }
        }
    }
    return g;
}

}  // namespace hd
