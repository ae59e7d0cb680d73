// strings TEXT: the strings of the string table that hold a text or match an
// expression.
#include <optional>
#include <regex>

#include "command.h"
#include "gamesources.h"
#include "hostfs.h"
#include "text.h"
#include "tlk.h"

namespace hd::cli {
namespace {

// The regular expression of --regex, checked before the game is looked for.
std::optional<std::regex> expression(const Args& a) {
    // Without --regex there is no expression, and runStrings falls back to a plain substring
    // search.
    if (!a.has("--regex")) return std::nullopt;
    try {
        auto flags = std::regex::ECMAScript;
        // Letter case is ignored unless --case is given, the same rule the plain search follows.
        if (!a.has("--case")) flags |= std::regex::icase;
        return std::regex(a.words[0], flags);
    } catch (const std::regex_error& e) {
        throw UsageError{"not a regular expression: '" + a.words[0] + "' (" + e.what() + ")"};
    }
}

// Runs before the game is looked for, so a malformed expression is reported as a usage error
// before any string table is read; the compiled expression is thrown away here.
void checkStrings(const Args& a) {
    expression(a);
}

int runStrings(Context& c, const Args& a) {
    const std::string& wanted = a.words[0];
    // Compiled again here, because checkStrings keeps nothing; it cannot throw now, since the same
    // words already compiled once.
    const std::optional<std::regex> re = expression(a);
    const bool matchCase = a.has("--case"), json = a.has("--json");
    TlkFile tlk;
    if (!c.stringTable(tlk)) return kFailed;
    auto table = tlkEntries(tlk);
    if (!table) return c.fail(table.error());
    // The search text is lowered once, here, while each string's text is lowered per comparison.
    const std::string lowered = asciiLower(wanted);
    std::string out;
    std::size_t found = 0;
    // k is the string's number in the table, and it is what gets printed.
    for (std::size_t k = 0; k < table->size(); ++k) {
        const TlkEntry& e = (*table)[k];
        const std::string text = tlk.utf8 ? e.text : cp1252ToUtf8(e.text);
        // An expression takes precedence: --case then only sets its flags. Without one, --case
        // chooses between an exact search and a search of both sides lowered.
        bool hit = re          ? std::regex_search(text, *re)
                   : matchCase ? text.find(wanted) != std::string::npos
                               : asciiLower(text).find(lowered) != std::string::npos;
        if (!hit) continue;
        ++found;
        if (json)
            out += "{\"number\":" + std::to_string(k) + ",\"text\":" + jsonString(text) +
                   ",\"sound\":" + jsonString(cp1252ToUtf8(e.sound)) +
                   ",\"flags\":" + std::to_string(e.flags) + "}\n";
        else
            out += std::to_string(k) + '\t' + oneLine(text) + '\n';
    }
    c.io.out << out;
    // The matches are written before this check, so a result with no match both prints nothing and
    // returns a failure naming the table.
    if (found == 0)
        return c.fail("no string of " + displayPath(tlk.path) + " matches '" + wanted + "'");
    return kOk;
}

}  // namespace

extern const Command stringsCommand{
    "strings",
    "  strings TEXT [--regex] [--case]\n"
    "                                the number and text of each string holding TEXT\n"
    "                                (or matching the regular expression), letter case\n"
    "                                ignored unless --case; line breaks, tabs and\n"
    "                                backslashes shown as \\n, \\r, \\t and \\\\, other\n"
    "                                control codes as \\xHH\n",
    1,
    1,
    "a text",
    {"--json", "--regex", "--case"},
    checkStrings,
    runStrings};

}  // namespace hd::cli
