// find PATTERN...: where each matching resource lives, and with --all-copies
// every copy in the game's order.
#include <cstdint>
#include <set>

#include "command.h"
#include "hostfs.h"
#include "resindex.h"
#include "text.h"

namespace hd::cli {
namespace {

void checkFind(const Args& a) {
    // With --type the patterns may be left out.
    if (a.words.empty() && !a.has("--type")) throw UsageError{"find needs a name"};
    // Parsed here only to reject a bad --type before the index is built.
    typeOption(a);
}

int runFind(Context& c, const Args& a) {
    const std::vector<std::string>& patterns = a.words;
    const std::optional<std::int16_t> type = typeOption(a);
    const bool useOverride = !a.has("--no-override"), json = a.has("--json");
    const bool allCopies = a.has("--all-copies");
    // --no-override leaves loose override files out of both the index and the placements below.
    auto index = ResourceIndex::build(c.game(useOverride));
    if (!index) return c.fail(index.error());
    c.warn(index->sources());
    std::vector<std::string> missing;
    // Patterns that match nothing land in missing, and are reported only after every match has
    // been printed.
    const auto chosen = c.select(*index, patterns, type, useOverride, missing);

    int status = kOk;
    ResourceReader reader(*index);
    // Tracks the error lines already printed, so a line shared by many copies is written once.
    std::set<std::string> reported;
    std::string text;
    text.reserve(chosen.size() * 64);
    for (const IndexedResource* r : chosen) {
        const std::string name = cp1252ToUtf8(r->text());
        std::vector<ResourceCopy> copies = index->copies(*r, useOverride);
        // Without --all-copies only the first copy in the game's order is printed.
        if (!allCopies && copies.size() > 1) copies.resize(1);
        for (const ResourceCopy& copy : copies) {
            // The copy on its own: its loose file, or its archive and locator.
            IndexedResource one = *r;
            // A record that points at this copy alone: its loose file, or else -1 and its archive
            // and locator, so the placement found is this copy's.
            one.loose = copy.loose ? copy.looseFile : -1;
            if (!copy.loose) {
                one.archive = copy.archive;
                one.locator = copy.locator;
            }
            auto place = reader.place(one, useOverride);
            const std::string& where = copy.where;
            // An archive that is not on disk is a fact of the installation, not a
            // failure: its lines say where the key puts the resource.
            const bool absent = !place && isMissing(place.error());
            // Any other failure sets status 1 and prints its line once. The copy's own line is
            // still written, with the error in JSON or dashes in text.
            if (!place && !absent) {
                status = kFailed;
                const std::string line = describe(place.error());
                if (reported.insert(line).second) c.io.err << kProgram << ": " << line << "\n";
            }
            const std::string code = std::to_string(r->type);
            if (json) {
                text += "{\"name\":" + jsonString(name) + ",\"code\":" + code;
                text += std::string(copy.loose ? ",\"override\":" : ",\"archive\":") +
                        jsonString(where);
                if (place) {
                    if (!place->loose) {
                        text += ",\"position\":" + std::to_string(place->position);
                        text += ",\"offset\":" + std::to_string(place->offset);
                    }
                    text += ",\"size\":" + std::to_string(place->size);
                    if (one.tileset()) text += ",\"tileset\":true";
                } else {
                    text += absent ? ",\"on_disk\":false"
                                   : ",\"error\":" + jsonString(describe(place.error()));
                }
                if (copy.shadowed) text += ",\"shadowed\":true";
                text += "}\n";
            } else {
                text += oneLine(name) + '\t' + where + '\t';
                // Loose files and failed placements have no position or offset, so text mode
                // writes "-" in both columns.
                if (place && !place->loose)
                    text += std::to_string(place->position) + '\t' + std::to_string(place->offset);
                else
                    text += "-\t-";
                text +=
                    '\t' + (place ? std::to_string(place->size) : std::string("-")) + '\t' + code;
                // Only --all-copies adds the loaded or shadowed column, so the plain output keeps
                // five columns.
                if (allCopies) text += copy.shadowed ? "\tshadowed" : "\tloaded";
                text += '\n';
            }
        }
    }
    c.io.out << text;
    // reportMissing returns status 1, and this replaces any earlier status.
    if (!missing.empty()) status = c.reportMissing(missing, type, useOverride);
    return status;
}

}  // namespace

extern const Command findCommand{
    "find",
    "  find PATTERN... [--type EXT] [--no-override] [--all-copies] [--json]\n"
    "                                where each match lives: NAME.EXT, then the loose\n"
    "                                file (override\\FILE below the game folder, the\n"
    "                                full path in the profile, ZIP/FOLDER/FILE in a\n"
    "                                DLC) or the archive (its key path, or the DLC's\n"
    "                                zip then its path inside), position, offset,\n"
    "                                size and type code (tab-separated, - where\n"
    "                                none); with --all-copies every copy in the\n"
    "                                game's order, each line ending in loaded or\n"
    "                                shadowed\n",
    0,
    SIZE_MAX,
    "a name",
    {"--type", "--no-override", "--all-copies", "--json"},
    checkFind,
    runFind};

}  // namespace hd::cli
