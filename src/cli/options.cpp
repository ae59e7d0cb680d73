// The table of options and the parser of a command line against it.
#include <charconv>

#include "command.h"
#include "keyfile.h"
#include "text.h"

namespace hd::cli {
namespace {

// Options taken with any command; only these are returned by globalOptions. Each entry gives the
// name, the noun used in "needs ..." errors (nullptr for a flag without a value) and the help
// lines.
const Option kGlobal[] = {
    {"--game", "a folder",
     "  --game DIR      the game folder (holding chitin.key); without it the game is\n"
     "                  found as Harrowdig finds it: the registry value Path of\n"
     "                  Baldur's Gate in " HARROWDIG_REGISTRY ", else the current folder\n"},
    {"--lang", "a language code",
     "  --lang CODE     the language of an Enhanced Edition (lang/CODE/): its string\n"
     "                  table and its folders; default: the profile's Baldur.lua,\n"
     "                  else en_US, else the first lang/ folder\n"},
    {"--profile", "a folder",
     "  --profile DIR   the player's profile folder, whose folders and DLCs come\n"
     "                  first; default: the folder engine.lua's engine_name names\n"
     "                  (~/.local/share/NAME, Documents\\NAME on Windows), when there\n"},
    {"--quiet", nullptr,
     "  --quiet         no progress line and no closing line; the progress line\n"
     "                  (bytes, rate, time left) shows only when the error output\n"
     "                  is a terminal\n"},
    {"--help", nullptr, "  --help          this text\n"},
    {"--version", nullptr, "  --version       the version\n"},
};

// The options of the commands, in the order --help lists them after --quiet.
const Option kCommandOptions[] = {
    {"--json", nullptr,
     "  --json          for archives, list, find, strings, tlk export, saves, save list\n"
     "                  and check: one JSON object per line\n"},
    {"--out", "a folder",
     "  --out DIR       for get, png, wav, movie, save extract and the whole-archive\n"
     "                  extractions: write into DIR; for tlk export, the file to write\n"},
    {"--jobs", "a number",
     "  --jobs N        for extract --all, png and wav: archives extracted, pictures\n"
     "                  or sounds converted side by side (default: one per core;\n"
     "                  for wav, 1)\n"},
    {"--all", nullptr, "  --all           for extract: every archive on disk\n"},
    {"--type", "an extension",
     "  --type EXT      for get, find, png, wav and text: resources of this type (ITM,\n"
     "                  2DA, ...)\n"},
    {"--no-override", nullptr,
     "  --no-override   for get, find, png and wav: the archives only, no loose file\n"},
    {"--all-copies", nullptr,
     "  --all-copies    for find: every copy in the game's order, the ones the first\n"
     "                  hides marked shadowed\n"},
    {"--regex", nullptr,
     "  --regex         for strings: TEXT is an ECMAScript regular expression\n"},
    {"--case", nullptr, "  --case          for strings: letter case matters\n"},
    {"--frames", nullptr,
     "  --frames        for png: one file a frame of an animation (the default)\n"},
    {"--sheet", nullptr, "  --sheet         for png: one file a cycle of an animation\n"},
    {"--columns", "a number", "  --columns N     for png: a tileset's tiles a row\n"},
    {"--decrypt", nullptr,
     "  --decrypt       for get: an encrypted text resource (FF FF ...) decrypted\n"},
    {"--tra", nullptr, "  --tra           for tlk export: the installer's translation lines\n"},
    {"--to", "a file", "  --to FILE       for save pack: the new BALDUR.SAV\n"},
    {"--like", "a save",
     "  --like OLD.SAV  for save pack: the container whose order the new one keeps\n"},
    {"--deep", nullptr,
     "  --deep          for check: also read every resource, inflate every block\n"},
};

// The global options come first, then the command options. No name appears in both tables.
std::vector<Option> joined() {
    std::vector<Option> all(std::begin(kGlobal), std::end(kGlobal));
    all.insert(all.end(), std::begin(kCommandOptions), std::end(kCommandOptions));
    return all;
}

// Exact match only: neither a prefix such as "--ga" nor a different case is found, and nullptr
// means unknown.
const Option* lookUp(std::string_view name) {
    for (const Option& o : allOptions())
        if (o.name == name) return &o;
    return nullptr;
}

}  // namespace

std::span<const Option> globalOptions() {
    return kGlobal;
}

// Joined once, on the first call. The span refers to the function-local static, so it stays valid
// for the whole run.
std::span<const Option> allOptions() {
    static const std::vector<Option> all = joined();
    return all;
}

// Options may stand before, between or after the words. The first word is the command and the rest
// are its words. A repeated flag is stored once, and a repeated value option keeps its last value.
// For example, {"png", "--jobs", "4", "AR0100", "--sheet"} gives command "png", words {"AR0100"},
// values {--jobs: 4} and flags {--sheet}.
Args parseArgs(const std::vector<std::string>& args) {
    Args a;
    bool optionsEnd = false;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A negative number ("string -1") is a word, not an option.
        const bool negativeNumber =
            arg.size() >= 2 && arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9';
        // Taken as words: everything after "--", an empty string, a lone "-", anything not
        // starting with '-', and "-" followed by a digit.
        if (optionsEnd || arg.size() < 2 || arg[0] != '-' || negativeNumber) {
            words.push_back(arg);
            continue;
        }
        // The "--" itself is dropped, so a later "--x" is a word and not an option.
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        std::string name = arg;
        // Only these two short forms exist; any other single-dash argument such as "-x" fails
        // below as unknown.
        if (arg == "-h") name = "--help";
        if (arg == "-q") name = "--quiet";
        std::optional<std::string> inlineValue;
        // The split happens only for "--" arguments and only at the first '='. "--out=a=b" gives
        // the value "a=b", while "-q=1" stays whole and is unknown.
        if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        const Option* o = lookUp(name);
        // An inline value on a flag, such as "--quiet=yes", is an error. The message quotes the
        // argument as typed.
        if (!o || (!o->value && inlineValue)) throw UsageError{"unknown option '" + arg + "'"};
        if (!o->value) {
            a.flags.insert(name);
            continue;
        }
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else {
            // The next argument is taken even if it starts with '-': "--out -dir" gives "-dir".
            // When nothing follows, the message reads e.g. "--jobs needs a number".
            if (i + 1 >= args.size()) throw UsageError{name + " needs " + o->value};
            value = args[++i];
        }
        // Both "--out=" and "--out ''" are rejected here.
        if (value.empty()) throw UsageError{name + " needs " + o->value};
        a.values[name] = value;
    }
    // With no words at all, command keeps its default.
    if (!words.empty()) {
        a.command = words.front();
        a.words.assign(words.begin() + 1, words.end());
    }
    return a;
}

// The option must have been given, since its value is read without a check. The whole text must
// parse: with min 1 and max 8, "3x" fails the end check, "0" fails the range, and a number too
// large for int fails on ec.
int numberOption(const Args& a, std::string_view option, int min, int max) {
    const std::string text = *a.value(option);
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || end != text.data() + text.size() || n < min || n > max)
        throw UsageError{std::string(option) + " needs a number from " + std::to_string(min) +
                         " to " + std::to_string(max) + ", not '" + text + "'"};
    return n;
}

// An absent --type is not an error; a given one must name a type in the table after conversion to
// CP-1252.
std::optional<std::int16_t> typeOption(const Args& a) {
    auto text = a.value("--type");
    if (!text) return std::nullopt;
    auto type = typeFromExtension(utf8ToCp1252(*text));
    if (!type) throw UsageError{"--type needs an extension of the type table, not '" + *text + "'"};
    return type;
}

}  // namespace hd::cli
