#include "cli.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>

#include "archive.h"
#include "bif.h"
#include "error.h"
#include "extract.h"
#include "hostfs.h"
#include "keyfile.h"
#include "registry.h"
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
    "  extract ARCHIVE               every entry into the folder ARCHIVE and the log\n"
    "                                ARCHIVE.log, in the current folder\n"
    "  extract ARCHIVE NAME.EXT...   the named entries into WorkDir; a name may hold\n"
    "                                * and ?, and letter case does not matter\n"
    "  string N                      string N of the string table (Dialog.tlk, or\n"
    "                                lang/<code>/dialog.tlk in the Enhanced Editions)\n"
    "\n"
    "Options:\n"
    "  --game DIR   the game folder (holding chitin.key); without it the game is\n"
    "               found as Harrowdig finds it: the registry value Path of\n"
    "               Baldur's Gate in " HARROWDIG_REGISTRY
    ", else the current folder\n"
    "  --quiet      no progress bar and no closing line\n"
    "  --json       for archives and list: one JSON object per line\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 wrong usage.\n";

// The three lines of the window's "FILE NOT ON HARD DRIVE!" message, on one line.
constexpr const char* kNotOnDrive =
    "This BIFF file is not on your hard drive, please copy it from CDROM to the appropriate "
    "folder (either the DATA or MOVIES folder).";

struct Options {
    std::string game;
    bool gameGiven = false;
    bool quiet = false;
    bool json = false;
    std::vector<std::string> words;  // the command and its arguments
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
    int extractWhole();
    int extractChosen(const std::vector<std::string>& patterns);
    int showString(const std::string& number);

    void progress(float percent, const std::string& label);
    void endProgress();
    bool showProgress() const { return io_.errIsTerminal && !quiet_; }

    Streams io_;
    bool quiet_ = false;
    std::string bgpath_;
    Selection sel_;
    int shownPercent_ = -1;
};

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
        } else if (a == "--game") {
            if (i + 1 >= args.size()) throw UsageError{"--game needs a folder"};
            o.game = args[++i];
            o.gameGiven = true;
        } else if (a.rfind("--game=", 0) == 0) {
            o.game = a.substr(7);
            o.gameGiven = true;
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
    static const Arity kCommands[] = {
        {"archives", 0, 0}, {"list", 1, 1}, {"extract", 1, SIZE_MAX}, {"string", 1, 1}};
    const Arity* c = nullptr;
    for (const auto& k : kCommands)
        if (cmd == k.name) c = &k;
    if (!c) return usage("unknown command '" + cmd + "'");
    if (n < c->min) return usage(cmd + " needs " + (cmd == "string" ? "a number" : "an archive"));
    if (n > c->max) return usage("too many arguments for " + cmd);
    if (o.json && cmd != "list" && cmd != "archives")
        return usage("--json goes with archives and list only");

    if (!findGame(o)) return kFailed;
    if (cmd == "archives") return archives(o.json);
    if (cmd == "string") return showString(o.words[1]);
    if (cmd == "list") return chooseNamed(o.words[1]) ? list(o.json) : kFailed;
    if (!chooseNamed(o.words[1])) return kFailed;
    if (n == 1) return extractWhole();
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
        // The host path as a game path: the core maps it back component by component.
        bgpath_ = displayPath(dir);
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

void Tool::progress(float percent, const std::string& label) {
    if (!showProgress()) return;
    int p = std::clamp(static_cast<int>(percent), 0, 100);
    if (p == shownPercent_) return;
    shownPercent_ = p;
    constexpr int kWidth = 30;
    int filled = p * kWidth / 100;
    io_.err << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
            << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] " << p << "% "
            << label << std::flush;
}

void Tool::endProgress() {
    if (!showProgress() || shownPercent_ < 0) return;
    io_.err << "\r\033[K" << std::flush;
    shownPercent_ = -1;
}

std::string seconds(std::chrono::steady_clock::duration d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f s", std::chrono::duration<double>(d).count());
    return buf;
}

std::string resources(std::int64_t n) {
    return std::to_string(n) + (n == 1 ? " resource" : " resources");
}

int Tool::extractWhole() {
    const auto start = std::chrono::steady_clock::now();
    const std::string label = sel_.targetfile;
    PassCallbacks cb;
    cb.progress = [&](float p) { progress(p, label); };
    auto summary = extractArchive(sel_, cb);
    endProgress();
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
    std::int64_t done = 0;
    for (const ListedEntry* e : chosen) {
        const std::string label = e->text();
        const double size = static_cast<double>(e->size());
        auto part = [&](float p) {
            if (p <= 0.0f) return;  // the copy's own reset to 0 at its end
            double whole = total > 0 ? (static_cast<double>(done) + size * p / 100.0) /
                                           static_cast<double>(total) * 100.0
                                     : 100.0;
            progress(static_cast<float>(whole), label);
        };
        auto written = extractEntry(sel_, e->position, e->text(), part);
        if (!written) {
            endProgress();
            return fail(written.error());
        }
        done += *written;
    }
    endProgress();
    if (!quiet_) {
        io_.out << "Extracted " << resources(static_cast<std::int64_t>(chosen.size())) << " ("
                << done << " bytes) into " << kWorkDir << ", in "
                << seconds(std::chrono::steady_clock::now() - start) << "\n";
    }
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
