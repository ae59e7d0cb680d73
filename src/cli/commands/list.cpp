// list ARCHIVE: the entries of one archive, then its tilesets.
#include "archive.h"
#include "command.h"
#include "extract.h"
#include "selection.h"

namespace hd::cli {
namespace {

int runList(Context& c, const Args& a) {
    const bool json = a.has("--json");
    Selection sel;
    if (!c.chooseNamed(a.words[0], sel)) return kFailed;
    Listing listing = listEntries(sel);
    for (const auto& e : listing.entries) {
        const std::string text = e.text();
        std::string type = typedescription(e.text());
        type = type.substr(0, type.find("\r\n"));  // the first line, as the field shows it
        if (json) {
            c.io.out << "{\"position\":" << e.position << ",\"name\":" << jsonString(text)
                     << ",\"offset\":" << e.entry.offset << ",\"size\":" << e.size()
                     << ",\"code\":" << e.entry.restype << ",\"type\":" << jsonString(type);
            if (e.tileset)
                c.io.out << ",\"tileset\":true,\"tiles\":" << e.tiles.count
                         << ",\"tile_size\":" << e.tiles.size;
            c.io.out << "}\n";
        } else {
            // A name holding a tab or a line break would break the columns.
            c.io.out << e.position << '\t' << oneLine(text) << '\t' << e.entry.offset << '\t'
                     << e.size() << '\t' << e.entry.restype << '\t' << type << '\n';
        }
    }
    if (listing.error) return c.fail(*listing.error);
    return kOk;
}

}  // namespace

extern const Command listCommand{
    "list",
    "  list ARCHIVE [--json]         the entries of an archive, then its tilesets:\n"
    "                                position, NAME.EXT, offset, size, type code, type\n"
    "                                (tab-separated, or JSON lines)\n",
    1,
    1,
    "an archive",
    {"--json"},
    nullptr,
    runList};

}  // namespace hd::cli
