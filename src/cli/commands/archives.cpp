// archives: every archive the key names, in the order of the window's list.
#include <algorithm>

#include "archive.h"
#include "bif.h"
#include "command.h"
#include "gamesources.h"
#include "keyfile.h"
#include "selection.h"
#include "text.h"

namespace hd::cli {
namespace {

// An opened archive's JSON fields: where it is, its form and its counts; or
// why it cannot be read.
void writeOpened(Context& c, const Result<Archive>& archive, const std::string& file) {
    // Both branches start with a comma because the caller has already opened the object and
    // written its name and key fields.
    if (archive) {
        c.io.out << ",\"file\":" << jsonString(file)
                 << ",\"format\":" << jsonString(formatName(archive->format()))
                 << ",\"entries\":" << archive->entryCount()
                 << ",\"tilesets\":" << archive->tilesetCount();
    } else {
        c.io.out << ",\"error\":" << jsonString(describe(archive.error()));
    }
}

int runArchives(Context& c, const Args& a) {
    const bool json = a.has("--json");
    // The key's archive records come from chitin.key in the game folder; without them nothing is
    // printed.
    auto all = readKeyArchives(mapToHost(c.bgpath + "chitin.key"));
    if (!all) return c.fail(all.error());
    std::vector<std::string> names;
    for (const auto& a : *all)
        names.push_back(a.name);
    // Indices are sorted instead of records. The stable sort keeps names that listOrderLess treats
    // as equal in key order, and each index still finds its full record.
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return listOrderLess(names[a], names[b]);
    });
    for (std::size_t i : order) {
        const KeyArchive& a = (*all)[i];
        if (!json) {
            c.io.out << oneLine(a.name) << "\n";
            continue;
        }
        // An empty result means the archive was not found under the game folder, so on_disk is
        // false and no open is tried.
        std::string found = locateArchive(c.bgpath, targetdirFor(a.name), a.name, a.path);
        c.io.out << "{\"name\":" << jsonString(a.name) << ",\"path\":" << jsonString(a.path)
                 << ",\"position\":" << a.position
                 << ",\"listed\":" << (a.listName.empty() ? "false" : "true")
                 << ",\"on_disk\":" << (found.empty() ? "false" : "true");
        if (!found.empty()) {
            auto archive = Archive::open(mapToHost(found));
            // The file shown is the opened archive's own path; when the open fails only the error
            // field is written, so the empty string is never printed.
            writeOpened(c, archive, archive ? displayPath(archive->path()) : std::string());
        }
        c.io.out << "}\n";
    }
    // The DLCs' archives after the key's, highest DLC first, each by where it lies.
    auto sources = findGameSources(c.game());
    if (!sources) return c.fail(sources.error());
    c.warn(&*sources);
    for (const DlcArchive& d : dlcArchives(*sources)) {
        if (!json) {
            c.io.out << d.where << "\n";
            continue;
        }
        // d.root indexes the roots of the same sources that dlcArchives walked.
        const GameRoot& root = sources->roots[static_cast<std::size_t>(d.root)];
        c.io.out << "{\"name\":" << jsonString(d.key.name) << ",\"path\":" << jsonString(d.key.path)
                 << ",\"position\":" << d.key.position << ",\"dlc\":" << jsonString(root.shown)
                 << ",\"key\":" << jsonString(root.shown + "/" + root.keyName)
                 << ",\"on_disk\":" << (d.entry ? "true" : "false");
        if (d.entry) {
            // A DLC's archive is opened inside its zip through the entry; where (ZIP/PATH) is the
            // file shown.
            writeOpened(c, Archive::openInZip(*root.zip, *d.entry), d.where);
        }
        c.io.out << "}\n";
    }
    return kOk;
}

}  // namespace

extern const Command archivesCommand{
    "archives",
    "  archives [--json]             every archive chitin.key names, one per line,\n"
    "                                sorted, then each DLC's as ZIP/PATH; with --json\n"
    "                                also its key path, whether it is on disk, its\n"
    "                                format and its counts, and for a DLC's its zip\n"
    "                                and the key that names it\n",
    0,
    0,
    "",
    {"--json"},
    nullptr,
    runArchives};

}  // namespace hd::cli
