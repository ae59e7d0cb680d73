// find PATTERN...: where each matching resource lives.
#include <cstdint>
#include <set>

#include "command.h"
#include "hostfs.h"
#include "resindex.h"
#include "text.h"

namespace hd::cli {
namespace {

void check(const Args& a) {
    if (a.words.empty() && !a.has("--type")) throw UsageError{"find needs a name"};
    typeOption(a);
}

int run(Context& c, const Args& a) {
    const std::vector<std::string>& patterns = a.words;
    const std::optional<std::int16_t> type = typeOption(a);
    const bool useOverride = !a.has("--no-override"), json = a.has("--json");
    auto index = ResourceIndex::build(c.bgpath, useOverride);
    if (!index) return c.fail(index.error());
    std::vector<std::string> missing;
    const auto chosen = c.select(*index, patterns, type, useOverride, missing);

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
            if (reported.insert(line).second) c.io.err << kProgram << ": " << line << "\n";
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
            text += oneLine(name) + '\t' + where + '\t';
            if (place && !place->loose)
                text += std::to_string(place->position) + '\t' + std::to_string(place->offset);
            else
                text += "-\t-";
            text += '\t' + (place ? std::to_string(place->size) : std::string("-")) + '\t' + code +
                    '\n';
        }
    }
    c.io.out << text;
    if (!missing.empty()) status = c.reportMissing(missing, type, useOverride);
    return status;
}

}  // namespace

extern const Command findCommand{
    "find",
    "  find PATTERN... [--type EXT] [--no-override] [--json]\n"
    "                                where each match lives: NAME.EXT, then\n"
    "                                override\\FILE or the archive's key path,\n"
    "                                position, offset, size and type code\n"
    "                                (tab-separated, - where none)\n",
    0,
    SIZE_MAX,
    "a name",
    {"--type", "--no-override", "--json"},
    check,
    run};

}  // namespace hd::cli
