// What every command of harrowdig-cli shares: the parsed arguments, the
// context a command runs in (the streams, the game folder, the error lines,
// the output folders, the choice of resources) and the command record itself.
// A command is one file under commands/ holding its record and its run
// function, and one line in the table of commands.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "error.h"
#include "hostfs.h"
#include "progress.h"
#include "resindex.h"
#include "selection.h"

namespace hd::cli {

constexpr const char* kProgram = "harrowdig-cli";
#ifdef _WIN32
#define HARROWDIG_REGISTRY "the registry"
#else
#define HARROWDIG_REGISTRY "Wine's registry"
#endif

// The three lines of the window's "FILE NOT ON HARD DRIVE!" message, on one line.
extern const char* const kNotOnDrive;

// An error of the command line: exit status 2 with the text.
struct UsageError {
    std::string text;
};

// One option of the shared table (options.cpp).
struct Option {
    std::string_view name;  // "--out"
    const char* value;      // what it takes ("a folder"), or null for a flag
    const char* help;       // its lines in --help, the name and value first
};

// The options every command takes: --game, --quiet, --help, --version.
std::span<const Option> globalOptions();
// Every option, global or a command's.
std::span<const Option> allOptions();

// The words and options of one command line.
struct Args {
    std::string command;
    std::vector<std::string> words;  // the command's arguments, after its name
    std::map<std::string, std::string, std::less<>> values;
    std::set<std::string, std::less<>> flags;

    bool has(std::string_view option) const {
        return flags.count(option) > 0 || values.count(option) > 0;
    }
    std::optional<std::string> value(std::string_view option) const {
        auto it = values.find(option);
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
};

// The command line parsed against the table of options; throws UsageError.
Args parseArgs(const std::vector<std::string>& args);

// "--jobs 4" as a number from min to max; throws UsageError naming the option.
int numberOption(const Args& a, std::string_view option, int min, int max);
// --type EXT as a type code, or none; throws UsageError.
std::optional<std::int16_t> typeOption(const Args& a);

// An argument with a folder separator is a file, not a resource name
// (wav, movie); an absolute one starts at a separator or a drive letter.
bool isPath(const std::string& word);
bool isAbsolute(const std::string& word);

// "12.34 s"
std::string seconds(std::chrono::steady_clock::duration d);
// "1 resource", "2 resources"
std::string resources(std::int64_t n);
// Whether one of the words names the resource NAME.EXT whole, not by a
// pattern: a pattern passes over resources of other kinds, a name does not.
bool givenWhole(const std::vector<std::string>& words, std::string_view text);
// One line per text: breaks, tabs, backslashes and control codes written out.
std::string oneLine(std::string_view text);

class Context {
  public:
    explicit Context(Streams io) : io(io) {}

    // The error line; kFailed.
    int fail(const std::string& line);
    int fail(const Error& e) { return fail(describe(e)); }

    bool showProgress() const { return io.errIsTerminal && !quiet; }

    // Fills bgpath from --game or the registry, and the choices of --lang
    // and --profile; false after the error line.
    bool findGame(const Args& a);
    // The game's sources as the options choose them.
    GameOptions game(bool useOverride = true) const;
    // The warnings of finding the sources (zips passed over), once each.
    void warn(const GameSources* g);
    // The game's string table: the highest root's with one in the language (a
    // DLC's holds the game's too); false after the error line when there is none.
    bool stringTable(TlkFile& tlk);
    // The archive named on the command line as the key spells it, chosen into
    // a selection; false after the error line.
    bool chooseNamed(const std::string& arg, Selection& sel);
    // The output folder of --out (made when missing) as a host folder and a
    // program path ending in a separator; false after the error line.
    bool outputFolder(const std::string& out, HostPath& dir, std::string& root);
    // Where get and png write: --out DIR (made when missing), else WorkDir;
    // false after the error line.
    bool writeFolder(const std::optional<std::string>& out, HostPath& dir);

    // The game's resources that the patterns name, in index order, each once;
    // the patterns that name none go to missing.
    std::vector<const IndexedResource*> select(const ResourceIndex& index,
                                               const std::vector<std::string>& patterns,
                                               std::optional<std::int16_t> type, bool useOverride,
                                               std::vector<std::string>& missing);
    // A resource that failed: its error line waits, and the same line for
    // other resources (an archive that is not on disk fails every resource in
    // it) is counted, not repeated.
    void failFor(const Error& e);
    // The waiting lines, once each with their count; kFailed if there were any.
    int reportFailures();
    // One error line for each name that matched nothing; kFailed.
    int reportMissing(const std::vector<std::string>& missing, std::optional<std::int16_t> type,
                      bool useOverride);

    Streams io;
    bool quiet = false;
    std::string bgpath;  // the game folder, ending in a separator (or empty)
    std::optional<std::string> lang, profile;
    ProgressLine bar{io.err};

  private:
    std::vector<std::string> failureOrder_;
    std::map<std::string, std::int64_t> failureCount_;
};

struct Command {
    std::string_view name;
    const char* help;                       // its lines under "Commands:" in --help
    std::size_t minWords, maxWords;         // its arguments
    const char* needs;                      // "an archive": what too few words lack
    std::vector<std::string_view> options;  // the options it takes beside the global ones
    // Checks of the command line beyond the counts, before the game is
    // looked for: throws UsageError. May be null.
    void (*check)(const Args&);
    int (*run)(Context&, const Args&);
    bool wantsGame = true;
};

// Every command, in the order --help lists them.
std::span<const Command* const> commands();

}  // namespace hd::cli
