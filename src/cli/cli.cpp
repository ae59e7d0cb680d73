#include "cli.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <thread>
#include <unordered_set>

#include "archive.h"
#ifdef HARROWDIG_PICTURES
#include "gameresolver.h"
#include "picture.h"
#include "png.h"
#include "resource.h"
#endif
#include "bif.h"
#include "error.h"
#include "extract.h"
#include "extractall.h"
#include "hostfs.h"
#include "keyfile.h"
#include "progress.h"
#include "registry.h"
#include "resindex.h"
#include "selection.h"
#include "text.h"
#include "tlk.h"

namespace hd::cli {
namespace {

constexpr const char* kProgram = "harrowdig-cli";
#ifdef _WIN32
#define HARROWDIG_REGISTRY "the registry"
#else
#define HARROWDIG_REGISTRY "Wine's registry"
#endif

constexpr const char* kHelp =
    "Usage: harrowdig-cli [--game DIR] [--quiet] COMMAND\n"
    "\n"
    "Commands:\n"
    "  archives [--json]             every archive chitin.key names, one per line,\n"
    "                                sorted; with --json also its key path, whether it\n"
    "                                is on disk, its format and its counts\n"
    "  list ARCHIVE [--json]         the entries of an archive, then its tilesets:\n"
    "                                position, NAME.EXT, offset, size, type code, type\n"
    "                                (tab-separated, or JSON lines)\n"
    "  extract ARCHIVE [--out DIR]   every entry into the folder ARCHIVE and the log\n"
    "                                ARCHIVE.log, in the current folder or DIR\n"
    "  extract ARCHIVE NAME.EXT...   the named entries into WorkDir; a name may hold\n"
    "                                * and ?, and letter case does not matter\n"
    "  extract --all [--out DIR] [--jobs N]\n"
    "                                every archive on disk, each into its own folder\n"
    "                                and log as above, N at a time (default: one per\n"
    "                                core); an archive whose name another took first\n"
    "                                (data\\X.bif after movies\\X.bif) goes into\n"
    "                                X~P and X~P.log, P its position in the key. Goes\n"
    "                                on past an archive that fails and lists the\n"
    "                                failures at the end\n"
    "  get NAME.EXT... [--type EXT] [--no-override] [--out DIR]\n"
    "                                resources by name, as the game loads them: a file\n"
    "                                of override/ first, then the archive the key\n"
    "                                names; into WorkDir, or DIR. A name may hold * and\n"
    "                                ?; a name without a dot means every type; with\n"
    "                                --type EXT only that type (alone: all of it)\n"
    "  find PATTERN... [--type EXT] [--no-override] [--json]\n"
    "                                where each match lives: NAME.EXT, then\n"
    "                                override\\FILE or the archive's key path,\n"
    "                                position, offset, size and type code\n"
    "                                (tab-separated, - where none)\n"
    "  png NAME.EXT... [--type EXT] [--no-override] [--out DIR] [--frames|--sheet]\n"
    "      [--columns N]             pictures (BMP, BAM, MOS, TIS, PVRZ) as PNG files,\n"
    "                                found as get finds them, into WorkDir or DIR: a\n"
    "                                still as NAME.png, an animation as one NAME-F.png\n"
    "                                a frame, or with --sheet one NAME-cC.png a cycle\n"
    "                                (its frames side by side); a tileset laid out as\n"
    "                                its area's WED, or N tiles a row\n"
    "  string N                      string N of the string table (Dialog.tlk, or\n"
    "                                lang/<code>/dialog.tlk in the Enhanced Editions)\n"
    "  strings TEXT [--regex] [--case]\n"
    "                                the number and text of each string holding TEXT\n"
    "                                (or matching the regular expression), letter case\n"
    "                                ignored unless --case; line breaks, tabs and\n"
    "                                backslashes shown as \\n, \\r, \\t and \\\\\n"
    "\n"
    "Options:\n"
    "  --game DIR      the game folder (holding chitin.key); without it the game is\n"
    "                  found as Harrowdig finds it: the registry value Path of\n"
    "                  Baldur's Gate in " HARROWDIG_REGISTRY
    ", else the current folder\n"
    "  --quiet         no progress line and no closing line; the progress line\n"
    "                  (bytes, rate, time left) shows only when the error output\n"
    "                  is a terminal\n"
    "  --json          for archives, list, find and strings: one JSON object per line\n"
    "  --out DIR       for get and the whole-archive extractions: write into DIR\n"
    "  --jobs N        for extract --all: archives extracted side by side\n"
    "  --type EXT      for get and find: resources of this type (ITM, 2DA, ...)\n"
    "  --no-override   for get and find: the archives only, not override/\n"
    "  --regex         for strings: TEXT is an ECMAScript regular expression\n"
    "  --case          for strings: letter case matters\n"
    "  --frames        for png: one file a frame of an animation (the default)\n"
    "  --sheet         for png: one file a cycle of an animation\n"
    "  --columns N     for png: a tileset's tiles a row\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "\n"
    "Exit status: 0 done, 1 failed (or a name matched nothing), 2 wrong usage.\n";

// The three lines of the window's "FILE NOT ON HARD DRIVE!" message, on one line.
constexpr const char* kNotOnDrive =
    "This BIFF file is not on your hard drive, please copy it from CDROM to the appropriate "
    "folder (either the DATA or MOVIES folder).";

struct Options {
    std::string game;
    bool gameGiven = false;
    bool quiet = false;
    bool json = false;
    std::optional<std::string> out;   // --out DIR
    std::optional<std::string> jobs;  // --jobs N, checked by extract --all
    std::optional<std::string> type;  // --type EXT
    bool all = false;
    bool noOverride = false;
    bool regex = false;
    bool matchCase = false;
    bool frames = false;                 // --frames: one PNG a frame (the default)
    bool sheet = false;                  // --sheet: one PNG a cycle
    std::optional<std::string> columns;  // --columns N: a tileset's tiles a row
    std::vector<std::string> words;      // the command and its arguments
};

struct UsageError {
    std::string text;
};

class Tool {
  public:
    explicit Tool(Streams io) : io_(io) {}

    int main(const std::vector<std::string>& args);

  private:
    int fail(const std::string& line) {
        io_.err << kProgram << ": " << line << "\n";
        return kFailed;
    }
    int fail(const Error& e) { return fail(describe(e)); }
    int usage(const std::string& line) {
        io_.err << kProgram << ": " << line << "\n"
                << "Try 'harrowdig-cli --help'.\n";
        return kUsage;
    }

    // Fills bgpath_; false (after the error line) when there is no game.
    bool findGame(const Options& o);
    // The archive as the list spells it, chosen into sel_; false after the
    // error line.
    bool chooseNamed(const std::string& arg);

    int archives(bool json);
    int list(bool json);
    int extractWhole(const std::optional<std::string>& out);
    int extractChosen(const std::vector<std::string>& patterns);
    int extractAll(const std::optional<std::string>& out, int jobs);
    int get(const std::vector<std::string>& patterns, std::optional<std::int16_t> type,
            bool useOverride, const std::optional<std::string>& out);
    int png(const std::vector<std::string>& patterns, std::optional<std::int16_t> type,
            bool useOverride, const std::optional<std::string>& out, bool sheet, int columns);
    int find(const std::vector<std::string>& patterns, std::optional<std::int16_t> type,
             bool useOverride, bool json);
    int showString(const std::string& number);
    int findStrings(const std::string& text, const std::regex* re, bool matchCase, bool json);

    // The game's resources that the patterns name, in index order, each once;
    // the patterns that name none go to missing.
    std::vector<const IndexedResource*> select(const ResourceIndex& index,
                                               const std::vector<std::string>& patterns,
                                               std::optional<std::int16_t> type, bool useOverride,
                                               std::vector<std::string>& missing);
    // One error line for each name that matched nothing; kFailed.
    int reportMissing(const std::vector<std::string>& missing, std::optional<std::int16_t> type,
                      bool useOverride);
    // Where get and png write: --out DIR (made when missing), else WorkDir;
    // false after the error line.
    bool writeFolder(const std::optional<std::string>& out, HostPath& dir);
    // The output folder of --out (made when missing) as a host folder and a
    // program path ending in a separator; false after the error line.
    bool outputFolder(const std::string& out, HostPath& dir, std::string& root);

    bool showProgress() const { return io_.errIsTerminal && !quiet_; }

    Streams io_;
    bool quiet_ = false;
    std::string bgpath_;
    Selection sel_;
    ProgressLine bar_{io_.err};
};

// The value of an option given as "--name VALUE" or "--name=VALUE".
std::optional<std::string> valued(const std::vector<std::string>& args, std::size_t& i,
                                  const std::string& name, const char* what) {
    const std::string& a = args[i];
    if (a == name) {
        if (i + 1 >= args.size() || args[i + 1].empty()) throw UsageError{name + " needs " + what};
        return args[++i];
    }
    if (a.rfind(name + "=", 0) == 0) {
        if (a.size() == name.size() + 1) throw UsageError{name + " needs " + what};
        return a.substr(name.size() + 1);
    }
    return std::nullopt;
}

Options parse(const std::vector<std::string>& args, bool& help, bool& version) {
    Options o;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A negative number ("string -1") is a word, not an option.
        bool negativeNumber = a.size() >= 2 && a[0] == '-' && a[1] >= '0' && a[1] <= '9';
        if (optionsEnd || a.size() < 2 || a[0] != '-' || negativeNumber) {
            o.words.push_back(a);
        } else if (a == "--") {
            optionsEnd = true;
        } else if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--version") {
            version = true;
        } else if (a == "--quiet" || a == "-q") {
            o.quiet = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--all") {
            o.all = true;
        } else if (a == "--no-override") {
            o.noOverride = true;
        } else if (a == "--regex") {
            o.regex = true;
        } else if (a == "--case") {
            o.matchCase = true;
        } else if (a == "--frames") {
            o.frames = true;
        } else if (a == "--sheet") {
            o.sheet = true;
        } else if (a == "--game") {
            if (i + 1 >= args.size()) throw UsageError{"--game needs a folder"};
            o.game = args[++i];
            o.gameGiven = true;
        } else if (a.rfind("--game=", 0) == 0) {
            o.game = a.substr(7);
            o.gameGiven = true;
        } else if (auto v = valued(args, i, "--out", "a folder")) {
            o.out = *v;
        } else if (auto v = valued(args, i, "--jobs", "a number")) {
            o.jobs = *v;
        } else if (auto v = valued(args, i, "--type", "an extension")) {
            o.type = *v;
        } else if (auto v = valued(args, i, "--columns", "a number")) {
            o.columns = *v;
        } else {
            throw UsageError{"unknown option '" + a + "'"};
        }
    }
    if (o.gameGiven && o.game.empty()) throw UsageError{"--game needs a folder"};
    return o;
}

int Tool::main(const std::vector<std::string>& args) {
    bool help = false, version = false;
    Options o;
    try {
        o = parse(args, help, version);
    } catch (const UsageError& e) {
        return usage(e.text);
    }
    if (help) {
        io_.out << kHelp;
        return kOk;
    }
    if (version) {
        io_.out << kProgram << " " << HARROWDIG_VERSION << "\n";
        return kOk;
    }
    quiet_ = o.quiet;
    if (o.words.empty()) return usage("no command given");

    const std::string& cmd = o.words[0];
    const std::size_t n = o.words.size() - 1;
    struct Arity {
        const char* name;
        std::size_t min, max;
    };
    static const Arity kCommands[] = {{"archives", 0, 0},       {"list", 1, 1},
                                      {"extract", 1, SIZE_MAX}, {"string", 1, 1},
                                      {"get", 1, SIZE_MAX},     {"find", 1, SIZE_MAX},
                                      {"strings", 1, 1},        {"png", 1, SIZE_MAX}};
    const Arity* c = nullptr;
    for (const auto& k : kCommands)
        if (cmd == k.name) c = &k;
    if (!c) return usage("unknown command '" + cmd + "'");
    const bool all = cmd == "extract" && o.all;
    // A type alone asks for every resource of it.
    const bool typeAlone = (cmd == "get" || cmd == "find" || cmd == "png") && o.type;
    if (n < c->min && !all && !typeAlone) {
        const char* what = cmd == "string"                                 ? "a number"
                           : cmd == "strings"                              ? "a text"
                           : cmd == "get" || cmd == "find" || cmd == "png" ? "a name"
                                                                           : "an archive";
        return usage(cmd + " needs " + what);
    }
    if (n > c->max) return usage("too many arguments for " + cmd);
    if (all && n > 0) return usage("extract --all takes no archive");
    if (o.json && cmd != "list" && cmd != "archives" && cmd != "find" && cmd != "strings")
        return usage("--json goes with archives, list, find and strings only");
    if (o.all && cmd != "extract") return usage("--all goes with extract only");
    if (o.jobs && !all) return usage("--jobs goes with extract --all only");
    if (o.out && cmd != "get" && cmd != "png" && !(cmd == "extract" && (all || n == 1)))
        return usage("--out goes with get, png and the whole-archive extractions only");
    if ((o.type || o.noOverride) && cmd != "get" && cmd != "find" && cmd != "png")
        return usage(std::string(o.type ? "--type" : "--no-override") +
                     " goes with get, find and png only");
    if ((o.frames || o.sheet || o.columns) && cmd != "png")
        return usage(std::string(o.sheet    ? "--sheet"
                                 : o.frames ? "--frames"
                                            : "--columns") +
                     " goes with png only");
    if (o.frames && o.sheet) return usage("--frames and --sheet: one or the other");
    int columns = 0;
    if (o.columns) {
        auto [end, ec] =
            std::from_chars(o.columns->data(), o.columns->data() + o.columns->size(), columns);
        if (ec != std::errc{} || end != o.columns->data() + o.columns->size() || columns < 1 ||
            columns > 4096)
            return usage("--columns needs a number from 1 to 4096, not '" + *o.columns + "'");
    }
    if ((o.regex || o.matchCase) && cmd != "strings")
        return usage(std::string(o.regex ? "--regex" : "--case") + " goes with strings only");
    std::optional<std::int16_t> type;
    if (o.type) {
        type = typeFromExtension(utf8ToCp1252(*o.type));
        if (!type)
            return usage("--type needs an extension of the type table, not '" + *o.type + "'");
    }
    int jobs = 0;
    if (o.jobs) {
        auto [end, ec] = std::from_chars(o.jobs->data(), o.jobs->data() + o.jobs->size(), jobs);
        if (ec != std::errc{} || end != o.jobs->data() + o.jobs->size() || jobs < 1 || jobs > 1024)
            return usage("--jobs needs a number from 1 to 1024, not '" + *o.jobs + "'");
    }
    std::optional<std::regex> re;
    if (o.regex) {
        try {
            auto flags = std::regex::ECMAScript;
            if (!o.matchCase) flags |= std::regex::icase;
            re.emplace(o.words[1], flags);
        } catch (const std::regex_error& e) {
            return usage("not a regular expression: '" + o.words[1] + "' (" + e.what() + ")");
        }
    }

    if (!findGame(o)) return kFailed;
    const std::vector<std::string> rest(o.words.begin() + 1, o.words.end());
    if (cmd == "archives") return archives(o.json);
    if (cmd == "string") return showString(o.words[1]);
    if (cmd == "strings") return findStrings(o.words[1], re ? &*re : nullptr, o.matchCase, o.json);
    if (cmd == "get") return get(rest, type, !o.noOverride, o.out);
    if (cmd == "find") return find(rest, type, !o.noOverride, o.json);
    if (cmd == "png") return png(rest, type, !o.noOverride, o.out, o.sheet, columns);
    if (all) return extractAll(o.out, jobs);
    if (cmd == "list") return chooseNamed(o.words[1]) ? list(o.json) : kFailed;
    if (!chooseNamed(o.words[1])) return kFailed;
    if (n == 1) return extractWhole(o.out);
    return extractChosen({o.words.begin() + 2, o.words.end()});
}

bool Tool::findGame(const Options& o) {
    if (o.gameGiven) {
        std::error_code ec;
        HostPath dir = std::filesystem::absolute(hostPathFromUtf8(o.game), ec);
        if (ec || !std::filesystem::is_directory(dir, ec)) {
            fail(o.game + ": no such folder");
            return false;
        }
        // The host path as a game path: the core maps it back component by
        // component. Kept as given, not normalised: "link/.." is the link's parent.
        const std::u8string raw = dir.u8string();
        bgpath_.assign(reinterpret_cast<const char*>(raw.data()), raw.size());
        if (bgpath_.empty() || (bgpath_.back() != '/' && bgpath_.back() != '\\'))
            bgpath_ += static_cast<char>(HostPath::preferred_separator);
    } else {
        bgpath_ = findGamePath(*systemRegistry());
    }
    HostPath key = mapToHost(bgpath_ + "chitin.key");
    auto there = probeFile(key);
    if (!there) {
        fail(there.error());
        return false;
    }
    if (*there) return true;
    if (o.gameGiven)
        fail(displayPath(key) + ": no chitin.key in this folder");
    else if (bgpath_.empty())
        fail(displayPath(std::filesystem::absolute(key)) +
             ": no game found: " HARROWDIG_REGISTRY
             " names no Baldur's Gate folder and the current "
             "folder holds no chitin.key (give the game folder with --game DIR)");
    else
        fail(displayPath(key) + ": no chitin.key in the game folder that the registry names (" +
             bgpath_ + ")");
    return false;
}

bool Tool::chooseNamed(const std::string& arg) {
    HostPath key = mapToHost(bgpath_ + "chitin.key");
    auto archives = readKeyArchives(key);
    if (!archives) {
        fail(archives.error());
        return false;
    }
    // Any archive the key names, also those the window's list leaves out.
    const std::string& wanted = arg;
    const KeyArchive* hit = nullptr;
    for (const auto& a : *archives) {
        if (iequals(a.name, wanted) || iequals(a.name, wanted + ".bif")) {
            hit = &a;
            break;
        }
    }
    if (!hit) hit = findKeyArchive(*archives, wanted);
    if (!hit) hit = findKeyArchive(*archives, wanted + ".bif");
    if (!hit) {
        fail(displayPath(key) + ": lists no archive '" + arg + "' (see 'harrowdig-cli archives')");
        return false;
    }
    sel_ = Selection{};
    sel_.BGpath = bgpath_;
    if (auto r = chooseArchive(sel_, hit->name); !r) {
        const Error& e = r.error();
        if (isMissing(e))
            fail(displayPath(mapToHost(sel_.archivePath())) + ": " + kNotOnDrive);
        else
            fail(e);
        return false;
    }
    return true;
}

int Tool::archives(bool json) {
    auto all = readKeyArchives(mapToHost(bgpath_ + "chitin.key"));
    if (!all) return fail(all.error());
    std::vector<std::string> names;
    for (const auto& a : *all)
        names.push_back(a.name);
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return listOrderLess(names[a], names[b]);
    });
    for (std::size_t i : order) {
        const KeyArchive& a = (*all)[i];
        if (!json) {
            io_.out << a.name << "\n";
            continue;
        }
        std::string found = locateArchive(bgpath_, targetdirFor(a.name), a.name, a.path);
        io_.out << "{\"name\":" << jsonString(a.name) << ",\"path\":" << jsonString(a.path)
                << ",\"position\":" << a.position
                << ",\"listed\":" << (a.listName.empty() ? "false" : "true")
                << ",\"on_disk\":" << (found.empty() ? "false" : "true");
        if (!found.empty()) {
            auto archive = Archive::open(mapToHost(found));
            if (archive) {
                io_.out << ",\"file\":" << jsonString(displayPath(archive->path()))
                        << ",\"format\":" << jsonString(formatName(archive->format()))
                        << ",\"entries\":" << archive->entryCount()
                        << ",\"tilesets\":" << archive->tilesetCount();
            } else {
                io_.out << ",\"error\":" << jsonString(describe(archive.error()));
            }
        }
        io_.out << "}\n";
    }
    return kOk;
}

int Tool::list(bool json) {
    Listing listing = listEntries(sel_);
    for (const auto& e : listing.entries) {
        const std::string text = e.text();
        std::string type = typedescription(e.text());
        type = type.substr(0, type.find("\r\n"));  // the first line, as the field shows it
        if (json) {
            io_.out << "{\"position\":" << e.position << ",\"name\":" << jsonString(text)
                    << ",\"offset\":" << e.entry.offset << ",\"size\":" << e.size()
                    << ",\"code\":" << e.entry.restype << ",\"type\":" << jsonString(type);
            if (e.tileset)
                io_.out << ",\"tileset\":true,\"tiles\":" << e.tiles.count
                        << ",\"tile_size\":" << e.tiles.size;
            io_.out << "}\n";
        } else {
            io_.out << e.position << '\t' << text << '\t' << e.entry.offset << '\t' << e.size()
                    << '\t' << e.entry.restype << '\t' << type << '\n';
        }
    }
    if (listing.error) return fail(*listing.error);
    return kOk;
}

// The bytes a whole-archive pass copies: the sizes in the entry table. A table
// it cannot read counts as empty; the pass itself then reports why.
std::int64_t tableBytes(const Selection& s) {
    auto archive = Archive::open(mapToHost(s.archivePath()));
    if (!archive || !archive->checkTables()) return 0;
    std::int64_t total = 0;
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(s.nbfile) + archive->tilesetCount();
         ++k) {
        auto place = placementOf(*archive, k, s.nbfile);
        if (!place) break;
        total += std::max<std::int64_t>(place->size, 0);
    }
    return total;
}

std::string seconds(std::chrono::steady_clock::duration d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", std::chrono::duration<double>(d).count());
    return buf;
}

std::string resources(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " resource" : " resources");
}

bool Tool::outputFolder(const std::string& out, HostPath& dir, std::string& root) {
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
    if (root.empty() || root.back() != '/') root += '/';
    return true;
}

int Tool::extractWhole(const std::optional<std::string>& out) {
    const auto start = std::chrono::steady_clock::now();
    HostPath dir;
    std::string root;
    if (out && !outputFolder(*out, dir, root)) return kFailed;
    PassCallbacks cb;
    // The system copies a plain archive's bytes itself where it can.
    cb.fastCopy = true;
    if (showProgress()) {
        bar_.start(sel_.targetfile, tableBytes(sel_));
        cb.copied = [&](std::int64_t bytes) { bar_.add(bytes); };
    }
    auto summary = extractArchive(sel_, cb, root);
    bar_.finish();
    if (!summary) return fail(summary.error());
    if (!quiet_) {
        io_.out << "Extracted " << resources(summary->entries) << " (" << summary->bytes
                << " bytes) into " << displayPath(summary->folder) << ", listed in "
                << displayPath(summary->log) << ", in "
                << seconds(std::chrono::steady_clock::now() - start) << "\n";
    }
    return kOk;
}

int Tool::extractChosen(const std::vector<std::string>& patterns) {
    const auto start = std::chrono::steady_clock::now();
    Listing listing = listEntries(sel_);
    if (listing.error) return fail(*listing.error);

    const std::vector<std::string>& wanted = patterns;
    std::vector<const ListedEntry*> chosen;
    std::vector<bool> used(wanted.size(), false);
    std::int64_t total = 0;
    for (const auto& e : listing.entries) {
        bool take = false;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (matchesPattern(wanted[i], e.text())) take = used[i] = true;
        }
        if (take) {
            chosen.push_back(&e);
            total += e.size();
        }
    }
    // Every name must be there before anything is written.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (!used[i])
            return fail(displayPath(mapToHost(sel_.archivePath())) + ": holds no resource '" +
                        patterns[i] + "'");
    }

    if (auto r = prepareWorkDir(); !r) return fail(r.error());
    if (showProgress()) bar_.start(chosen.front()->text(), total);
    std::int64_t done = 0;
    for (const ListedEntry* e : chosen) {
        const double size = static_cast<double>(e->size());
        ProgressFn part;
        if (showProgress()) {
            bar_.setLabel(e->text());
            part = [&](float p) {
                if (p <= 0.0f) return;  // the copy's own reset to 0 at its end
                bar_.update(done + static_cast<std::int64_t>(size * p / 100.0));
            };
        }
        auto written = extractEntry(sel_, e->position, e->text(), part);
        if (!written) {
            bar_.finish();
            return fail(written.error());
        }
        done += *written;
    }
    bar_.finish();
    if (!quiet_) {
        io_.out << "Extracted " << resources(static_cast<std::int64_t>(chosen.size())) << " ("
                << done << " bytes) into " << kWorkDir << ", in "
                << seconds(std::chrono::steady_clock::now() - start) << "\n";
    }
    return kOk;
}

int Tool::extractAll(const std::optional<std::string>& out, int jobs) {
    const auto start = std::chrono::steady_clock::now();
    HostPath dir = std::filesystem::current_path();
    std::string root;
    if (out && !outputFolder(*out, dir, root)) return kFailed;
    auto plan = planWholeGame(bgpath_);
    if (!plan) return fail(plan.error());
    if (jobs <= 0) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

    std::int64_t total = 0;
    std::size_t onDisk = 0;
    for (const auto& w : *plan) {
        if (w.file.empty()) continue;
        total += w.diskSize;
        ++onDisk;
    }
    // Progress in bytes on disk: an archive's share grows with the part of its
    // plain bytes written, so compressed archives count as much as they weigh.
    auto tick = [&](const std::vector<ArchiveProgress>& p) {
        double done = 0;
        std::size_t finished = 0;
        for (std::size_t k = 0; k < plan->size(); ++k) {
            const double size = static_cast<double>((*plan)[k].diskSize);
            if (p[k].done) {
                done += size;
                ++finished;
            } else if (std::int64_t t = p[k].total; t > 0) {
                done +=
                    size * std::min(1.0, static_cast<double>(p[k].copied) / static_cast<double>(t));
            }
        }
        if (!showProgress()) return;
        bar_.setLabel(std::to_string(finished) + " of " + std::to_string(onDisk) + " archives");
        bar_.update(static_cast<std::int64_t>(done));
    };
    if (showProgress()) bar_.start("0 of " + std::to_string(onDisk) + " archives", total);
    WholeGameRun run = extractWholeGame(bgpath_, *plan, root, jobs, tick);
    bar_.finish();

    std::int64_t entries = 0, bytes = 0;
    std::size_t done = 0;
    std::vector<std::string> failures;
    std::size_t notOnDisk = 0;
    for (std::size_t k = 0; k < plan->size(); ++k) {
        const WholeArchive& w = (*plan)[k];
        if (w.file.empty()) {
            ++notOnDisk;
            continue;
        }
        const auto& r = run.results[k];
        if (!r) {
            failures.push_back(describe(r.error()));
            continue;
        }
        ++done;
        entries += r->entries;
        bytes += r->bytes;
        if (w.renamed && !quiet_)
            io_.out << w.key.path << ": into " << w.folder
                    << ", as an archive before it in the key has its name\n";
    }
    if (!quiet_) {
        io_.out << "Extracted " << done << (done == 1 ? " archive (" : " archives (")
                << resources(entries) << ", " << bytes << " bytes) into " << displayPath(dir)
                << ", " << jobs << " at a time, in "
                << seconds(std::chrono::steady_clock::now() - start) << "\n";
        if (notOnDisk > 0)
            io_.out << notOnDisk << " of the key's archives are not on disk (see "
                    << "'harrowdig-cli archives --json')\n";
    }
    if (failures.empty()) return kOk;
    io_.err << kProgram << ": " << failures.size()
            << (failures.size() == 1 ? " archive failed:\n" : " archives failed:\n");
    for (const auto& f : failures)
        io_.err << "  " << f << "\n";
    return kFailed;
}

std::vector<const IndexedResource*> Tool::select(const ResourceIndex& index,
                                                 const std::vector<std::string>& patterns,
                                                 std::optional<std::int16_t> type, bool useOverride,
                                                 std::vector<std::string>& missing) {
    const auto& all = index.resources();
    std::vector<bool> taken(all.size(), false);
    std::vector<std::size_t> chosen;
    auto usable = [&](const IndexedResource& r) {
        return (r.inKey() || (useOverride && r.inOverride())) && (!type || r.type == *type);
    };
    auto take = [&](const IndexedResource* r) {
        std::size_t k = static_cast<std::size_t>(r - all.data());
        if (!taken[k]) chosen.push_back(k);
        taken[k] = true;
    };
    const std::vector<std::string> every{"*"};
    for (const auto& given : patterns.empty() ? every : patterns) {
        const std::string p = utf8ToCp1252(given);
        const auto dot = p.rfind('.');
        bool found = false;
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
            if (dot == std::string::npos ? matchesPattern(p, r.name())
                                         : matchesPattern(p, r.text())) {
                take(&r);
                found = true;
            }
        }
        if (!found) missing.push_back(given);
    }
    std::sort(chosen.begin(), chosen.end());
    std::vector<const IndexedResource*> out;
    out.reserve(chosen.size());
    for (std::size_t k : chosen)
        out.push_back(&all[k]);
    return out;
}

int Tool::reportMissing(const std::vector<std::string>& missing, std::optional<std::int16_t> type,
                        bool useOverride) {
    for (const auto& name : missing)
        fail("no resource '" + name + "' in the game" +
             (type ? " of type " + asciiUpper(typeextension(*type)) : std::string()) +
             (useOverride ? "" : " archives"));
    return kFailed;
}

bool Tool::writeFolder(const std::optional<std::string>& out, HostPath& dir) {
    if (out) {
        std::string root;
        return outputFolder(*out, dir, root);
    }
    if (auto r = prepareWorkDir(); !r) {
        fail(r.error());
        return false;
    }
    dir = mapToHost(kWorkDir);
    return true;
}

int Tool::get(const std::vector<std::string>& patterns, std::optional<std::int16_t> type,
              bool useOverride, const std::optional<std::string>& out) {
    const auto start = std::chrono::steady_clock::now();
    auto index = ResourceIndex::build(bgpath_, useOverride);
    if (!index) return fail(index.error());
    std::vector<std::string> missing;
    const auto chosen = select(*index, patterns, type, useOverride, missing);
    HostPath dir;
    if (!chosen.empty() && !writeFolder(out, dir)) return kFailed;
    int status = kOk;
    std::int64_t written = 0, bytes = 0;
    if (!chosen.empty()) {
        FolderNames folder(dir);
        ResourceReader reader(*index);
        std::set<std::string> used;
        if (showProgress()) {
            std::int64_t total = 0;
            for (const IndexedResource* r : chosen)
                if (auto p = reader.place(*r, useOverride)) total += p->size;
            bar_.start(cp1252ToUtf8(chosen.front()->text()), total);
        }
        for (const IndexedResource* r : chosen) {
            bar_.setLabel(cp1252ToUtf8(r->text()));
            // Names from the game are one safe component each; two that come
            // out alike keep apart by a number.
            std::string file = safeComponent(r->text());
            for (int n = 2; !used.insert(asciiLower(file)).second; ++n)
                file = safeComponent(r->name() + "~" + std::to_string(n) + "." +
                                     typeextension(r->type));
            auto target = OutputFile::begin(folder.resolve(cp1252ToUtf8(file)));
            Result<std::int64_t> n = target ? reader.write(*r, *target, useOverride)
                                            : Result<std::int64_t>(target.error());
            if (n) {
                if (auto c = target->commit(); !c) n = c.error();
            }
            if (!n) {
                bar_.finish();
                fail(n.error());
                status = kFailed;
                continue;
            }
            ++written;
            bytes += *n;
            if (showProgress()) bar_.add(*n);
        }
        bar_.finish();
    }
    if (!missing.empty()) status = reportMissing(missing, type, useOverride);
    if (!quiet_ && written > 0) {
        io_.out << "Got " << resources(written) << " (" << bytes << " bytes) into "
                << (out ? displayPath(dir) : std::string(kWorkDir)) << ", in "
                << seconds(std::chrono::steady_clock::now() - start) << "\n";
    }
    return status;
}

int Tool::png(const std::vector<std::string>& patterns, std::optional<std::int16_t> type,
              bool useOverride, const std::optional<std::string>& out, bool sheet, int columns) {
#ifdef HARROWDIG_PICTURES
    const auto start = std::chrono::steady_clock::now();
    auto index = ResourceIndex::build(bgpath_, useOverride);
    if (!index) return fail(index.error());
    std::vector<std::string> missing;
    const auto chosen = select(*index, patterns, type, useOverride, missing);
    HostPath dir;
    if (!chosen.empty() && !writeFolder(out, dir)) return kFailed;
    int status = kOk;
    std::int64_t pictures = 0, files = 0;
    FolderNames folder(dir);
    ResourceReader reader(*index);
    const Resolver resolve = indexResolver(*index, reader, useOverride);
    std::set<std::string> used;
    // One file name a picture: NAME made safe, numbered when two come out alike.
    auto fileFor = [&](const std::string& stem) {
        std::string file = safeComponent(stem + ".png");
        for (int n = 2; !used.insert(asciiLower(file)).second; ++n)
            file = safeComponent(stem + "~" + std::to_string(n) + ".png");
        return folder.resolve(file);
    };
    TisOptions tis;
    tis.columns = columns;
    for (const IndexedResource* r : chosen) {
        const std::string text = cp1252ToUtf8(r->text());
        if (!isPictureType(static_cast<std::uint16_t>(r->type))) {
            // A pattern such as AR0100.* names pictures and the rest alike:
            // only a name given whole makes the rest an error.
            bool named = false;
            for (const auto& p : patterns)
                named = named || iequals(p, text);
            if (named) {
                fail(text + ": not a picture (BMP, BAM, MOS, TIS or PVRZ)");
                status = kFailed;
            }
            continue;
        }
        auto bytes = reader.read(*r, kMaxWholeResource, useOverride);
        if (!bytes) {
            fail(bytes.error());
            status = kFailed;
            continue;
        }
        const std::string name = cp1252ToUtf8(r->name());
        auto picture =
            decodePicture(*bytes, name, static_cast<std::uint16_t>(r->type), resolve, tis);
        if (!picture) {
            Error e = picture.error();
            if (e.file.empty()) e.file = text;
            fail(e);
            status = kFailed;
            continue;
        }
        std::vector<std::pair<HostPath, Image>> outputs;
        const bool animation = r->type == kTypeBam;
        if (!animation || picture->frames.size() == 1) {
            if (!picture->frames.empty())
                outputs.emplace_back(fileFor(name), std::move(picture->frames.front().image));
        } else if (sheet) {
            for (std::size_t c = 0; c < picture->cycles.size(); ++c) {
                auto img = cycleSheet(*picture, c);
                if (img)
                    outputs.emplace_back(fileFor(name + "-c" + std::to_string(c)), std::move(*img));
            }
        } else {
            for (std::size_t f = 0; f < picture->frames.size(); ++f)
                outputs.emplace_back(fileFor(name + "-" + std::to_string(f)),
                                     std::move(picture->frames[f].image));
        }
        bool wrote = false;
        for (const auto& [path, img] : outputs) {
            if (img.width <= 0 || img.height <= 0) continue;  // an empty frame has no PNG
            if (auto w = writePng(img, path); !w) {
                fail(w.error());
                status = kFailed;
                continue;
            }
            ++files;
            wrote = true;
        }
        if (wrote) ++pictures;
    }
    if (!missing.empty()) status = reportMissing(missing, type, useOverride);
    if (!quiet_ && files > 0) {
        io_.out << "Wrote " << files << (files == 1 ? " PNG file" : " PNG files") << " of "
                << pictures << (pictures == 1 ? " picture" : " pictures") << " into "
                << (out ? displayPath(dir) : std::string(kWorkDir)) << ", in "
                << seconds(std::chrono::steady_clock::now() - start) << "\n";
    }
    return status;
#else
    (void)patterns, (void)type, (void)useOverride, (void)out, (void)sheet, (void)columns;
    return fail("png: this build has no picture decoders");
#endif
}

int Tool::find(const std::vector<std::string>& patterns, std::optional<std::int16_t> type,
               bool useOverride, bool json) {
    auto index = ResourceIndex::build(bgpath_, useOverride);
    if (!index) return fail(index.error());
    std::vector<std::string> missing;
    const auto chosen = select(*index, patterns, type, useOverride, missing);

    int status = kOk;
    ResourceReader reader(*index);
    std::set<std::string> reported;
    std::string text;
    text.reserve(chosen.size() * 64);
    for (const IndexedResource* r : chosen) {
        auto place = reader.place(*r, useOverride);
        const std::string name = cp1252ToUtf8(r->text());
        std::string where;
        if (place && place->loose)
            where = "override\\" + displayPath(place->file->filename());
        else if (r->inKey() && static_cast<std::size_t>(r->archive) < index->archives().size())
            where = index->archives()[static_cast<std::size_t>(r->archive)].path;
        else
            where = "archive " + std::to_string(r->archive);
        // An archive that is not on disk is a fact of the installation, not a
        // failure: its lines say where the key puts the resource.
        const bool absent = !place && isMissing(place.error());
        if (!place && !absent) {
            status = kFailed;
            const std::string line = describe(place.error());
            if (reported.insert(line).second) io_.err << kProgram << ": " << line << "\n";
        }
        const std::string code = std::to_string(r->type);
        if (json) {
            text += "{\"name\":" + jsonString(name) + ",\"code\":" + code;
            text += std::string(place && place->loose ? ",\"override\":" : ",\"archive\":") +
                    jsonString(where);
            if (place) {
                if (!place->loose) {
                    text += ",\"position\":" + std::to_string(place->position);
                    text += ",\"offset\":" + std::to_string(place->offset);
                }
                text += ",\"size\":" + std::to_string(place->size);
                if (r->tileset()) text += ",\"tileset\":true";
            } else {
                text += absent ? ",\"on_disk\":false"
                               : ",\"error\":" + jsonString(describe(place.error()));
            }
            text += "}\n";
        } else {
            text += name + '\t' + where + '\t';
            if (place && !place->loose)
                text += std::to_string(place->position) + '\t' + std::to_string(place->offset);
            else
                text += "-\t-";
            text += '\t' + (place ? std::to_string(place->size) : std::string("-")) + '\t' + code +
                    '\n';
        }
    }
    io_.out << text;
    if (!missing.empty()) status = reportMissing(missing, type, useOverride);
    return status;
}

// One line per string: its breaks, tabs and backslashes written out.
std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out;
}

int Tool::findStrings(const std::string& wanted, const std::regex* re, bool matchCase, bool json) {
    TlkFile tlk = findTlk(bgpath_);
    auto there = probeFile(tlk.path);
    if (!there) return fail(there.error());
    if (!*there) return fail(displayPath(tlk.path) + ": no string table in the game folder");
    auto table = tlkStrings(tlk.path);
    if (!table) return fail(table.error());
    const std::string lowered = asciiLower(wanted);
    std::string out;
    std::size_t found = 0;
    for (std::size_t k = 0; k < table->size(); ++k) {
        const std::string text = tlk.utf8 ? (*table)[k] : cp1252ToUtf8((*table)[k]);
        bool hit = re          ? std::regex_search(text, *re)
                   : matchCase ? text.find(wanted) != std::string::npos
                               : asciiLower(text).find(lowered) != std::string::npos;
        if (!hit) continue;
        ++found;
        if (json)
            out += "{\"number\":" + std::to_string(k) + ",\"text\":" + jsonString(text) + "}\n";
        else
            out += std::to_string(k) + '\t' + oneLine(text) + '\n';
    }
    io_.out << out;
    if (found == 0)
        return fail("no string of " + displayPath(tlk.path) + " matches '" + wanted + "'");
    return kOk;
}

int Tool::showString(const std::string& number) {
    long long n = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (ec != std::errc{} || end != number.data() + number.size() || n < INT32_MIN ||
        n > UINT32_MAX)
        return usage("string needs a string number, not '" + number + "'");
    TlkFile tlk = findTlk(bgpath_);
    auto there = probeFile(tlk.path);
    if (!there) return fail(there.error());
    if (!*there) return fail(displayPath(tlk.path) + ": no string table in the game folder");
    auto text = tlkBytes(n, tlk.path);
    if (!text) return fail(text.error());
    io_.out << (tlk.utf8 ? *text : cp1252ToUtf8(*text)) << "\n";
    return kOk;
}

}  // namespace

bool matchesPattern(std::string_view pattern, std::string_view name) {
    auto same = [](char a, char b) {
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        return a == b;
    };
    // Greedy match with one backtrack point: the last '*' seen.
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

void sortLikeTheList(std::vector<std::string>& names) {
    std::stable_sort(names.begin(), names.end(), listOrderLess);
}

std::string jsonString(std::string_view utf8) {
    std::string out = "\"";
    for (char ch : utf8) {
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

int run(const std::vector<std::string>& args, Streams io) {
    return Tool(io).main(args);
}

}  // namespace hd::cli
