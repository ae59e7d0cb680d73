// tlk export: every string of the string table with its sound and flags, as
// text, JSON lines or the installer's translation lines.
#include "tlk.h"
#include "command.h"
#include "gamesources.h"
#include "hostfs.h"
#include "text.h"
#include "tlkexport.h"

namespace hd::cli {
namespace {

// Runs before the table is read: export is the only word accepted, and the JSON and translation
// forms cannot both be chosen.
void checkTlk(const Args& a) {
    if (a.words[0] != "export") throw UsageError{"tlk needs export, not '" + a.words[0] + "'"};
    if (a.has("--json") && a.has("--tra")) throw UsageError{"--json and --tra exclude each other"};
}

int runTlk(Context& c, const Args& a) {
    const bool json = a.has("--json"), tra = a.has("--tra");
    TlkFile tlk;
    if (!c.stringTable(tlk)) return kFailed;
    auto entries = tlkEntries(tlk);
    if (!entries) return c.fail(entries.error());

    std::string out;
    std::size_t textBytes = 0;
    for (const TlkEntry& e : *entries)
        textBytes += e.text.size();
    // Reserves an estimate of the whole output: the text bytes, an eighth more for escapes, and an
    // allowance per entry for its number, sound and flags. This cuts down on regrowth while a
    // large table is appended.
    out.reserve(textBytes + textBytes / 8 + 64 * entries->size());
    std::vector<std::size_t> unwritable;
    for (std::size_t k = 0; k < entries->size(); ++k) {
        const TlkEntry& e = (*entries)[k];
        // tlkUtf8 converts by the table's own encoding flag, so Enhanced Edition UTF-8 text and
        // CP1252 text both come out as UTF-8.
        const std::string text = tlkUtf8(e.text, tlk.utf8);
        const std::string sound = cp1252ToUtf8(e.sound);
        const std::string number = std::to_string(k);
        if (json) {
            out += "{\"number\":";
            out += number;
            out += ",\"text\":";
            out += jsonString(text);
            out += ",\"sound\":";
            out += jsonString(sound);
            out += ",\"flags\":";
            out += std::to_string(e.flags);
            out += "}\n";
        } else if (tra) {
            // traLine gives nothing when no delimiter can enclose the text; the number k still
            // counts up, so later entries keep their own numbers.
            if (auto line = traLine(static_cast<std::int64_t>(k), text, sound)) {
                out += *line;
            } else {
                // A comment keeps the number's place; the error output says why.
                out += "// @" + number + " holds ~, %, \" and ~~~~~\n";
                // Unwritable numbers are collected here and reported only after the output is
                // written, so the error lines never interleave with the exported text.
                unwritable.push_back(k);
            }
        } else {
            out += number;
            out += '\t';
            out += oneLine(text);
            out += '\t';
            out += sound;
            out += '\t';
            out += std::to_string(e.flags);
            out += '\n';
        }
    }

    // With --out, the whole buffer goes through one OutputFile; any write error returns before
    // commit, so FILE is only committed complete.
    if (auto file = a.value("--out")) {
        const HostPath to = mapToHost(*file);
        auto f = OutputFile::begin(to);
        if (!f) return c.fail(f.error());
        if (auto r = f->write({reinterpret_cast<const std::uint8_t*>(out.data()), out.size()}); !r)
            return c.fail(r.error());
        if (auto r = f->commit(); !r) return c.fail(r.error());
    } else {
        c.io.out << out;
    }
    for (std::size_t k : unwritable)
        c.fail(displayPath(tlk.path) + ": string " + std::to_string(k) +
               " holds every delimiter of a translation string (~, %, \" and ~~~~~); left out");
    // A single unwritable string makes the command fail, even though every other string was
    // exported.
    return unwritable.empty() ? kOk : kFailed;
}

}  // namespace

extern const Command tlkCommand{
    "tlk",
    "  tlk export [--json|--tra] [--out FILE]\n"
    "                                every string of the string table: number, text,\n"
    "                                sound and flags (tab-separated, JSON lines, or the\n"
    "                                installer's translation lines @N = ~text~ [SOUND]),\n"
    "                                in UTF-8; into FILE, complete, or the output\n",
    1,
    1,
    "export",
    {"--json", "--tra", "--out"},
    checkTlk,
    runTlk};

}  // namespace hd::cli
