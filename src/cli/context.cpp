// The routines every command shares: the game folder, the archive named on
// the command line, the output folders, the choice of resources by pattern.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "archive.h"
#include "command.h"
#include "extract.h"
#include "gamesources.h"
#include "keyfile.h"
#include "registry.h"
#include "text.h"

namespace hd::cli {

// The message shown when an archive the key names has no file in the game folder.
const char* const kNotOnDrive =
    "This BIFF file is not on your hard drive, please copy it from CDROM to the appropriate "
    "folder (either the DATA or MOVIES folder).";

// Always returns kFailed, so callers can end with return c.fail(...).
int Context::fail(const std::string& line) {
    // Names out of game data may hold control codes: written out, not sent.
    io.err << kProgram << ": " << printable(line, false) << "\n";
    return kFailed;
}

// Packs the folder, language and profile that findGame recorded; useOverride decides whether
// override resources count.
GameOptions Context::game(bool useOverride) const {
    GameOptions o;
    o.bgpath = bgpath;
    o.lang = lang;
    o.profile = profile;
    o.withOverride = useOverride;
    return o;
}

// Prints nothing for a null source or under --quiet. Each passed-over source is a warning, not a
// failure.
void Context::warn(const GameSources* g) {
    if (!g || quiet) return;
    for (const Error& e : g->passedOver)
        io.err << kProgram << ": warning: " << describe(e) << "; passed over\n";
}

// Every false return has already been reported through fail, so callers only need to return
// kFailed.
bool Context::stringTable(TlkFile& tlk) {
    auto sources = findGameSources(game());
    if (!sources) {
        fail(sources.error());
        return false;
    }
    warn(&*sources);
    tlk = sources->tlk;
    auto there = tlkExists(tlk);
    if (!there)
        fail(there.error());
    else if (!*there)
        fail(tlk.shown() + ": no string table in the game folder");
    // there is tested before it is dereferenced: a probe error also yields false.
    return there && *there;
}

bool Context::findGame(const Args& a) {
    // Recorded before the game is looked for, since game() reads them for every later lookup.
    lang = a.value("--lang");
    profile = a.value("--profile");
    // A given profile is replaced by its absolute form, so later lookups do not depend on the
    // current folder.
    if (profile) {
        std::error_code ec;
        HostPath dir = std::filesystem::absolute(hostPathFromUtf8(*profile), ec);
        if (ec || !std::filesystem::is_directory(dir, ec)) {
            fail(*profile + ": no such folder");
            return false;
        }
        profile = displayPath(dir);
    }
    const std::optional<std::string> game = a.value("--game");
    if (game) {
        std::error_code ec;
        HostPath dir = std::filesystem::absolute(hostPathFromUtf8(*game), ec);
        if (ec || !std::filesystem::is_directory(dir, ec)) {
            fail(*game + ": no such folder");
            return false;
        }
        // The host path as a game path: the core maps it back component by
        // component. Kept as given, not normalised: "link/.." is the link's parent.
        const std::u8string raw = dir.u8string();
        bgpath.assign(reinterpret_cast<const char*>(raw.data()), raw.size());
        // A separator is added because callers append file names directly, as in bgpath +
        // "chitin.key".
        if (bgpath.empty() || (bgpath.back() != '/' && bgpath.back() != '\\'))
            bgpath += static_cast<char>(HostPath::preferred_separator);
    } else {
        // Without --game the registry names the folder; an empty result stands for the current
        // folder, as the message below says.
        bgpath = findGamePath(*systemRegistry());
    }
    HostPath key = mapToHost(bgpath + "chitin.key");
    auto there = probeFile(key);
    if (!there) {
        fail(there.error());
        return false;
    }
    // When the key is absent, one of three messages is chosen: the --game folder, no game found at
    // all, or the folder the registry names.
    if (*there) return true;
    if (game)
        fail(displayPath(key) + ": no chitin.key in this folder");
    else if (bgpath.empty())
        fail(displayPath(std::filesystem::absolute(key)) +
             ": no game found: " HARROWDIG_REGISTRY
             " names no Baldur's Gate folder and the current "
             "folder holds no chitin.key (give the game folder with --game DIR)");
    else
        fail(displayPath(key) + ": no chitin.key in the game folder that the registry names (" +
             bgpath + ")");
    return false;
}

// Tries, in order: a key archive by exact name or name plus ".bif"; then findKeyArchive with both
// forms; then DLC archives, by location first and then by name. The first hit wins.
bool Context::chooseNamed(const std::string& arg, Selection& sel) {
    HostPath key = mapToHost(bgpath + "chitin.key");
    auto archives = readKeyArchives(key);
    if (!archives) {
        fail(archives.error());
        return false;
    }
    // Any archive the key names, also those the window's list leaves out.
    const std::string& wanted = arg;
    const KeyArchive* hit = nullptr;
    for (const auto& a : *archives) {
        // Comparing with wanted + ".bif" lets the user leave the extension off.
        if (iequals(a.name, wanted) || iequals(a.name, wanted + ".bif")) {
            hit = &a;
            break;
        }
    }
    if (!hit) hit = findKeyArchive(*archives, wanted);
    if (!hit) hit = findKeyArchive(*archives, wanted + ".bif");
    if (!hit) {
        // A DLC's archive, by where it lies (dlc/sod-dlc.zip/data/X.bif) or by its name.
        auto sources = findGameSources(game());
        if (!sources) {
            fail(sources.error());
            return false;
        }
        warn(&*sources);
        const auto dlc = dlcArchives(*sources);
        const DlcArchive* d = nullptr;
        // The location loop keeps the last match, while the name loop below keeps the first, since
        // it stops changing d once d is set.
        for (const auto& x : dlc)
            if (iequals(x.where, wanted)) d = &x;
        for (const auto& x : dlc)
            if (!d && (iequals(x.key.name, wanted) || iequals(x.key.name, wanted + ".bif") ||
                       iequals(std::string(fileNameOf(x.key.path)), wanted) ||
                       iequals(std::string(fileNameOf(x.key.path)), wanted + ".bif")))
                d = &x;
        if (d) {
            // Reset so that nothing from an earlier choice is carried over.
            sel = Selection{};
            if (auto r = chooseDlcArchive(sel, *sources, *d); !r) {
                fail(r.error());
                return false;
            }
            return true;
        }
    }
    if (!hit) {
        fail(displayPath(key) + ": lists no archive '" + arg + "' (see 'harrowdig-cli archives')");
        return false;
    }
    sel = Selection{};
    sel.BGpath = bgpath;
    if (auto r = chooseArchive(sel, hit->name); !r) {
        const Error& e = r.error();
        // A missing archive file gets the game's own message about copying it from the CD-ROM.
        if (isMissing(e))
            fail(displayPath(mapToHost(sel.archivePath())) + ": " + kNotOnDrive);
        else
            fail(e);
        return false;
    }
    return true;
}

// Creates the folder when it is absent and fails when a file is in the way. An error from absolute
// skips creation and is reported below.
bool Context::outputFolder(const std::string& out, HostPath& dir, std::string& root) {
    std::error_code ec;
    dir = std::filesystem::absolute(HostPath(out), ec);
    if (!ec && !std::filesystem::is_directory(dir, ec)) {
        if (std::filesystem::exists(dir, ec)) {
            fail(out + ": is a file, not a folder");
            return false;
        }
        std::filesystem::create_directories(dir, ec);
    }
    if (ec) {
        fail(hostError(ec, dir, "making the output folder"));
        return false;
    }
    // As a program path, as --game gives the game folder: the core maps it back.
    root = displayPath(dir);
    // root always ends in '/', so it can be used directly as a prefix.
    if (root.empty() || root.back() != '/') root += '/';
    return true;
}

// Returns the resources matched by the patterns, each once, in index order. Every pattern that
// matches nothing is appended to missing.
std::vector<const IndexedResource*> Context::select(const ResourceIndex& index,
                                                    const std::vector<std::string>& patterns,
                                                    std::optional<std::int16_t> type,
                                                    bool useOverride,
                                                    std::vector<std::string>& missing) {
    const auto& all = index.resources();
    std::vector<bool> taken(all.size(), false);
    std::vector<std::size_t> chosen;
    // Usable means listed in the key, or in override when override is allowed, and of the
    // requested type when one is given.
    auto usable = [&](const IndexedResource& r) {
        return (r.inKey() || (useOverride && r.inOverride())) && (!type || r.type == *type);
    };
    auto take = [&](const IndexedResource* r) {
        // The index comes from the pointer's offset into all, so r must point into the same
        // vector.
        std::size_t k = static_cast<std::size_t>(r - all.data());
        if (!taken[k]) chosen.push_back(k);
        taken[k] = true;
    };
    const std::vector<std::string> every{"*"};
    for (const auto& given : patterns.empty() ? every : patterns) {
        const std::string p = utf8ToCp1252(given);
        const auto dot = p.rfind('.');
        bool found = false;
        // A pattern with no wildcard and a known extension is one direct lookup. An unknown
        // extension falls through to matching against the full NAME.EXT text.
        if (p.find_first_of("*?") == std::string::npos && dot != std::string::npos) {
            // A plain NAME.EXT is one look-up.
            if (auto t = typeFromExtension(p.substr(dot + 1))) {
                const IndexedResource* r = index.find(p.substr(0, dot), *t);
                if (r && usable(*r)) {
                    take(r);
                    found = true;
                }
                if (!found) missing.push_back(given);
                continue;
            }
        }
        // Without a dot the pattern is the NAME, of any type.
        for (const auto& r : all) {
            if (!usable(r)) continue;
            // Without a dot, only the name is compared, so "AR0100*" takes AR0100.BCS and
            // AR0100.ARE alike; with a dot, the whole NAME.EXT text is compared.
            if (dot == std::string::npos ? matchesPattern(p, r.name())
                                         : matchesPattern(p, r.text())) {
                take(&r);
                found = true;
            }
        }
        if (!found) missing.push_back(given);
    }
    // Sorted indices put the output in index order, whatever order the patterns came in.
    std::sort(chosen.begin(), chosen.end());
    std::vector<const IndexedResource*> out;
    out.reserve(chosen.size());
    for (std::size_t k : chosen)
        out.push_back(&all[k]);
    return out;
}

// Identical messages are counted together; the first occurrence of each fixes its place in the
// report.
void Context::failFor(const Error& e) {
    const std::string line = describe(e);
    if (failureCount_[line]++ == 0) failureOrder_.push_back(line);
}

// Prints one line per distinct message, adding a count when it repeated: the same error three
// times reads "..., for 3 resources". Both stores are cleared for the next batch.
int Context::reportFailures() {
    if (failureOrder_.empty()) return kOk;
    for (const auto& line : failureOrder_) {
        const std::int64_t n = failureCount_[line];
        fail(n > 1 ? line + ", for " + std::to_string(n) + " resources" : line);
    }
    failureOrder_.clear();
    failureCount_.clear();
    return kFailed;
}

int Context::reportMissing(const std::vector<std::string>& missing,
                           std::optional<std::int16_t> type, bool useOverride) {
    // Each name gets its own line; " archives" is added when override resources were excluded.
    for (const auto& name : missing)
        fail("no resource '" + name + "' in the game" +
             (type ? " of type " + asciiUpper(typeextension(*type)) : std::string()) +
             (useOverride ? "" : " archives"));
    return kFailed;
}

bool Context::writeFolder(const std::optional<std::string>& out, HostPath& dir) {
    if (out) {
        std::string root;
        if (!outputFolder(*out, dir, root)) return false;
        removeStaleTemps(dir);  // a killed get's or png's leftovers
        return true;
    }
    // Without --out, output goes to the work folder, which is prepared first.
    if (auto r = prepareWorkDir(); !r) {
        fail(r.error());
        return false;
    }
    dir = mapToHost(kWorkDir);
    return true;
}

std::string seconds(std::chrono::steady_clock::duration d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", std::chrono::duration<double>(d).count());
    return buf;
}

std::string resources(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " resource" : " resources");
}

bool givenWhole(const std::vector<std::string>& words, std::string_view text) {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& w) { return iequals(w, text); });
}

std::string oneLine(std::string_view text) {
    return printable(text, true);
}

// Letter case is folded for ASCII only. '?' matches one character, and '*' matches any run,
// including an empty one.
bool matchesPattern(std::string_view pattern, std::string_view name) {
    auto same = [](char a, char b) {
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        return a == b;
    };
    // Greedy match with one backtrack point: the last '*' seen.
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        // Records where the star stands and the name position it started absorbing from.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // Backtracks so the last star absorbs one more character. Trace of "a*c" against
            // "abc": a matches, * sets resume=1, c fails on b, so n becomes 2, then c matches c
            // and the match succeeds.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match nothing, so "ab*" matches "ab".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

void sortLikeTheList(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(), listOrderLess);
}

std::string jsonString(std::string_view text) {
    // A JSON line is UTF-8 whatever the game holds: an Enhanced Edition's
    // string table or a game folder's name may not be.
    const std::string valid = validUtf8(text);
    const std::string_view utf8 = valid;
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    // Most texts need no escape: whole runs are copied at once.
    std::size_t plain = 0;
    // The run stops at the first control byte, quote or backslash. Bytes of 0x80 and above are
    // copied as they are, being parts of UTF-8 sequences.
    while (plain < utf8.size() && static_cast<unsigned char>(utf8[plain]) >= 0x20 &&
           utf8[plain] != '"' && utf8[plain] != '\\')
        ++plain;
    out.append(utf8.data(), plain);
    for (char ch : utf8.substr(plain)) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

// Any slash or backslash makes a word a path, so "data/x.wav" is a file while "X.WAV" is a
// resource name.
bool isPath(const std::string& word) {
    return word.find_first_of("/\\") != std::string::npos;
}

// Decided by the text alone, without checking the file system: a leading slash or backslash, or a
// second character ':' as in "C:", counts as absolute.
bool isAbsolute(const std::string& word) {
    return (!word.empty() && (word[0] == '/' || word[0] == '\\')) ||
           (word.size() >= 2 && word[1] == ':');
}

}  // namespace hd::cli
