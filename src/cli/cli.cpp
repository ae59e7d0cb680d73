#include "cli.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>

#include "archive.h"
#include "error.h"
#include "extract.h"
#include "hostfs.h"
#include "keyfile.h"
#include "progress.h"
#include "registry.h"
#include "selection.h"
#include "text.h"
#include "tlk.h"

namespace hd::cli {
namespace {

constexpr const char* kProgram = "harrowdig-cli";

constexpr const char* kHelp =
    "Usage: harrowdig-cli [--game DIR] [--quiet] COMMAND\n"
    "\n"
    "Commands:\n"
    "  archives [--json]             the archives of chitin.key, one per line, sorted\n"
    "  list ARCHIVE [--json]         the entries of an archive: position, NAME.EXT,\n"
    "                                offset, size, type (tab-separated, or JSON lines)\n"
    "  extract ARCHIVE               every entry into the folder ARCHIVE and the log\n"
    "                                ARCHIVE.log, in the current folder\n"
    "  extract ARCHIVE NAME.EXT...   the named entries into WorkDir; a name may hold\n"
    "                                * and ?, and letter case does not matter\n"
    "  string N                      string N of Dialog.tlk\n"
    "\n"
    "Options:\n"
    "  --game DIR   the game folder (holding chitin.key); without it the game is\n"
    "               found as Harrowdig finds it: the registry value Path of\n"
    "               Baldur's Gate in Wine's registry, else the current folder\n"
    "  --quiet      no progress line and no closing line; the progress line (bytes,\n"
    "               rate, time left) shows only when the error output is a terminal\n"
    "  --json       for archives and list: one JSON object per line\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 wrong usage.\n";

// The three lines of the window's "FILE NOT ON HARD DRIVE!" message, on one line.
constexpr const char* kNotOnDrive =
    "This BIFF file is not on your hard drive, please copy it from CDROM to the appropriate "
    "folder (either the DATA or MOVIES folder).";
constexpr const char* kRefused = "This BIFF file will not extract properly in this version.";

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
    bool chooseNamed(const std::string& arg, bool refuseLikeTheWindow);

    int archives(bool json);
    int list(bool json);
    int extractWhole();
    int extractChosen(const std::vector<std::string>& patterns);
    int showString(const std::string& number);

    bool showProgress() const { return io_.errIsTerminal && !quiet_; }

    Streams io_;
    bool quiet_ = false;
    std::string bgpath_;
    Selection sel_;
    ProgressLine bar_{io_.err};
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
    if (cmd == "list") return chooseNamed(o.words[1], false) ? list(o.json) : kFailed;
    if (!chooseNamed(o.words[1], true)) return kFailed;
    if (n == 1) return extractWhole();
    return extractChosen({o.words.begin() + 2, o.words.end()});
}

bool Tool::findGame(const Options& o) {
    if (o.gameGiven) {
        std::error_code ec;
        HostPath dir = std::filesystem::absolute(HostPath(o.game), ec);
        if (ec || !std::filesystem::is_directory(dir, ec)) {
            fail(o.game + ": no such folder");
            return false;
        }
        // The host path as a game path: the core maps it back component by
        // component. Kept as given, not normalised: "link/.." is the link's parent.
        const std::u8string raw = dir.u8string();
        bgpath_ = utf8ToCp1252({reinterpret_cast<const char*>(raw.data()), raw.size()});
        if (bgpath_.empty() || bgpath_.back() != '/') bgpath_ += '/';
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
             ": no game found: the Wine registry names no Baldur's Gate folder and the current "
             "folder holds no chitin.key (give the game folder with --game DIR)");
    else
        fail(displayPath(key) + ": no chitin.key in the game folder that the registry names (" +
             cp1252ToUtf8(bgpath_) + ")");
    return false;
}

bool Tool::chooseNamed(const std::string& arg, bool refuseLikeTheWindow) {
    HostPath key = mapToHost(bgpath_ + "chitin.key");
    auto names = listarchives(key);
    if (!names) {
        fail(names.error());
        return false;
    }
    const std::string wanted = utf8ToCp1252(arg);
    const std::string* hit = nullptr;
    for (const auto& name : *names) {
        if (iequals(name, wanted) || iequals(name, wanted + ".bif")) {
            hit = &name;
            break;
        }
    }
    if (!hit) {
        fail(displayPath(key) + ": lists no archive '" + arg + "' (see 'harrowdig-cli archives')");
        return false;
    }
    sel_ = Selection{};
    sel_.BGpath = bgpath_;
    if (refuseLikeTheWindow && isRefusedArchive(*hit)) {
        fail(displayPath(mapToHost(bgpath_ + targetdirFor(*hit) + *hit)) + ": " + kRefused);
        return false;
    }
    if (auto r = chooseArchive(sel_, *hit); !r) {
        const Error& e = r.error();
        if (e.number == kFileNotFound || e.number == kPathNotFound)
            fail(displayPath(mapToHost(sel_.archivePath())) + ": " + kNotOnDrive);
        else
            fail(e);
        return false;
    }
    return true;
}

int Tool::archives(bool json) {
    auto names = listarchives(mapToHost(bgpath_ + "chitin.key"));
    if (!names) return fail(names.error());
    sortLikeTheList(*names);
    for (const auto& name : *names) {
        if (json)
            io_.out << "{\"name\":" << jsonString(cp1252ToUtf8(name)) << "}\n";
        else
            io_.out << cp1252ToUtf8(name) << "\n";
    }
    return kOk;
}

int Tool::list(bool json) {
    Listing listing = listEntries(sel_);
    for (const auto& e : listing.entries) {
        const std::string text = cp1252ToUtf8(e.text());
        std::string type = cp1252ToUtf8(typedescription(e.text()));
        type = type.substr(0, type.find("\r\n"));  // the first line, as the field shows it
        if (json) {
            io_.out << "{\"position\":" << e.position << ",\"name\":" << jsonString(text)
                    << ",\"offset\":" << e.entry.offset << ",\"size\":" << e.entry.size
                    << ",\"type\":" << jsonString(type) << "}\n";
        } else {
            io_.out << e.position << '\t' << text << '\t' << e.entry.offset << '\t' << e.entry.size
                    << '\t' << type << '\n';
        }
    }
    if (listing.error) return fail(*listing.error);
    return kOk;
}

// The bytes a whole-archive pass copies: the sizes in the entry table. A table
// it cannot read counts as empty; the pass itself then reports why.
std::int64_t tableBytes(const Selection& s) {
    auto archive = File::openRead(mapToHost(s.archivePath()));
    if (!archive || !checkTable(*archive, s.nbfile)) return 0;
    std::int64_t total = 0;
    for (std::int32_t k = 0; k < s.nbfile; ++k) {
        auto place = readplacement(*archive, k);
        if (!place) break;
        total += std::max<std::int32_t>(place->size, 0);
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

int Tool::extractWhole() {
    const auto start = std::chrono::steady_clock::now();
    PassCallbacks cb;
    if (showProgress()) {
        bar_.start(cp1252ToUtf8(sel_.targetfile), tableBytes(sel_));
        // Fed as each entry is written; a callback per piece copied feeds it the same way.
        cb.written = [&](const std::string&, std::int64_t bytes) { bar_.add(bytes); };
    }
    auto summary = extractArchive(sel_, cb);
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

    std::vector<std::string> wanted;
    for (const auto& p : patterns)
        wanted.push_back(utf8ToCp1252(p));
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
            total += e.entry.size;
        }
    }
    // Every name must be there before anything is written.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (!used[i])
            return fail(displayPath(mapToHost(sel_.archivePath())) + ": holds no resource '" +
                        patterns[i] + "'");
    }

    if (auto r = prepareWorkDir(); !r) return fail(r.error());
    if (showProgress()) bar_.start(cp1252ToUtf8(chosen.front()->text()), total);
    std::int64_t done = 0;
    for (const ListedEntry* e : chosen) {
        const double size = static_cast<double>(e->entry.size);
        ProgressFn part;
        if (showProgress()) {
            bar_.setLabel(cp1252ToUtf8(e->text()));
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

int Tool::showString(const std::string& number) {
    long n = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (ec != std::errc{} || end != number.data() + number.size() || n < -32768 || n > 32767)
        return usage("string needs a number from 0 to 32767, not '" + number + "'");
    HostPath tlk = mapToHost(bgpath_ + "Dialog.tlk");
    auto there = probeFile(tlk);
    if (!there) return fail(there.error());
    if (!*there) return fail(displayPath(tlk) + ": no string table in the game folder");
    io_.out << cp1252ToUtf8(tlkstringAt(static_cast<std::int16_t>(n), tlk)) << "\n";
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
