// string N: one string of the game's string table.
#include <charconv>
#include <climits>
#include <cstdint>

#include "command.h"
#include "gamesources.h"
#include "hostfs.h"
#include "text.h"
#include "tlk.h"

namespace hd::cli {
namespace {

int runString(Context& c, const Args& a) {
    const std::string& number = a.words[0];
    long long n = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (ec != std::errc{} || end != number.data() + number.size() || n < INT32_MIN ||
        n > UINT32_MAX)
        throw UsageError{"string needs a string number, not '" + number + "'"};
    TlkFile tlk;
    if (!c.stringTable(tlk)) return kFailed;
    auto text = tlkBytes(n, tlk);
    if (!text) return c.fail(text.error());
    // The table's control codes (ESC of a hostile table) are written out, not
    // sent to the terminal; its line breaks and tabs stay.
    c.io.out << printable(tlk.utf8 ? *text : cp1252ToUtf8(*text), false) << "\n";
    return kOk;
}

}  // namespace

extern const Command stringCommand{
    "string",
    "  string N                      string N of the string table (Dialog.tlk, or\n"
    "                                lang/<code>/dialog.tlk in the Enhanced Editions);\n"
    "                                control codes other than line breaks and tabs\n"
    "                                shown as \\xHH\n",
    1,
    1,
    "a number",
    {},
    nullptr,
    runString};

}  // namespace hd::cli
