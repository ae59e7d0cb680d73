#include "check.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include "archive.h"
#include "bif.h"
#include "keyfile.h"
#include "reader.h"
#include "resindex.h"
#include "text.h"

namespace hd {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKeyRecord = 14;
constexpr std::size_t kDeepPiece = 1 << 20;

struct KeyRecord {
    std::string name;  // 8-bit, zero bytes dropped
    std::int16_t type = 0;
    std::uint32_t locator = 0;
    std::size_t number = 0;  // in the key's table

    int archive() const { return static_cast<int>(locator >> 20); }
    std::uint32_t tilesetIndex() const { return (locator >> 14) & 0x3F; }
    std::uint32_t entryIndex() const { return locator & 0x3FFF; }
    std::string text() const { return cp1252ToUtf8(name + "." + typeextension(type)); }
};

// One archive's tables, read in one piece.
struct Tables {
    std::vector<BifFileEntry> entries;
    std::vector<BifTileset> tilesets;
};

Result<Tables> readTables(Archive& a) {
    if (auto r = a.checkTables(); !r) return r.error();
    const std::int64_t n = a.entryCount(), t = a.tilesetCount();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kEntrySize * n + kTilesetSize * t));
    if (auto r = a.readExact(a.tableOffset(), bytes, "the archive's tables"); !r) return r.error();
    LeReader rd(bytes);
    Tables tables;
    tables.entries.resize(static_cast<std::size_t>(n));
    for (auto& e : tables.entries) {
        e.locatorlow = *rd.i16();
        e.locatorhigh = *rd.i16();
        e.offset = *rd.i32();
        e.size = *rd.i32();
        e.restype = *rd.i16();
        rd.u16();
    }
    tables.tilesets.resize(static_cast<std::size_t>(t));
    for (auto& ts : tables.tilesets) {
        ts.locator = *rd.u32();
        ts.offset = *rd.i32();
        ts.count = *rd.i32();
        ts.size = *rd.i32();
        ts.restype = *rd.i16();
        rd.u16();
    }
    return tables;
}

// The archive file names of the folders where the games keep archives, below
// the game folder: each file's lower-cased name with .cbf read as .bif.
std::vector<std::pair<std::string, HostPath>> archivesOnDisk(const std::string& bgpath) {
    std::vector<std::pair<std::string, HostPath>> found;
    const HostPath root = mapToHost(bgpath.empty() ? std::string(".") : bgpath);
    FolderNames names(root);
    static const char* const kFolders[] = {"data", "movies", "cache", "CD1", "CD2",
                                           "CD3",  "CD4",    "CD5",   "CD6"};
    std::set<HostPath> seen;
    for (const char* folder : kFolders) {
        const HostPath dir = names.resolve(folder);
        std::error_code ec;
        if (!fs::is_directory(dir, ec) || !seen.insert(dir).second) continue;
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end;
             it.increment(ec)) {
            std::error_code fileEc;
            if (!it->is_regular_file(fileEc)) continue;
            std::string name = asciiLower(displayPath(it->path().filename()));
            if (name.size() < 5) continue;
            const std::string ext = name.substr(name.size() - 4);
            if (ext != ".bif" && ext != ".cbf") continue;
            name.replace(name.size() - 4, 4, ".bif");
            found.emplace_back(std::move(name), it->path());
        }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    return found;
}

}  // namespace

const char* findingKindName(FindingKind kind) {
    switch (kind) {
        case FindingKind::MissingArchive:
            return "missing-archive";
        case FindingKind::UnreadableArchive:
            return "unreadable-archive";
        case FindingKind::UnknownArchive:
            return "unknown-archive";
        case FindingKind::MissingEntry:
            return "missing-entry";
        case FindingKind::EntryOutside:
            return "entry-outside";
        case FindingKind::RepeatedResource:
            return "repeated-resource";
        case FindingKind::UnnamedArchive:
            return "unnamed-archive";
        case FindingKind::DamagedData:
            return "damaged-data";
        case FindingKind::DamagedKey:
            return "damaged-key";
    }
    return "?";
}

Result<std::vector<Finding>> checkInstall(const std::string& bgpath, const CheckOptions& options) {
    std::vector<Finding> findings;
    const HostPath keyPath = mapToHost(bgpath + "chitin.key");
    const std::string keyShown = displayPath(keyPath);
    auto keyFile = File::openRead(keyPath);
    if (!keyFile) return keyFile.error();
    std::vector<std::uint8_t> key(static_cast<std::size_t>(keyFile->size()));
    if (auto r = keyFile->readExact(0, key, "the key"); !r) return r.error();
    if (key.size() < 24) {
        findings.push_back({FindingKind::DamagedKey, keyShown,
                            "its header is cut short: " + std::to_string(key.size()) + " bytes"});
        return findings;
    }

    // The key's two tables.
    LeReader head(key, 8);
    const std::uint32_t archiveCount = *head.u32();
    const std::uint32_t recordCount = *head.u32();
    head.u32();
    const std::uint32_t recordTable = *head.u32();
    const std::vector<KeyArchive> archives = readKeyArchives(key);
    if (archives.size() < archiveCount) {
        findings.push_back({FindingKind::DamagedKey, keyShown,
                            "its table of " + std::to_string(archiveCount) +
                                " archives runs past its end after " +
                                std::to_string(archives.size())});
    }
    for (const auto& a : archives) {
        if (a.path.empty())
            findings.push_back(
                {FindingKind::DamagedKey, keyShown,
                 "archive " + std::to_string(a.position) + " has a name outside the key"});
    }
    std::size_t records = 0;
    if (recordTable > key.size()) {
        findings.push_back(
            {FindingKind::DamagedKey, keyShown,
             "its resource table at offset " + std::to_string(recordTable) + " lies past its end"});
    } else {
        const std::size_t fit = (key.size() - recordTable) / kKeyRecord;
        records = std::min<std::size_t>(recordCount, fit);
        if (fit < recordCount) {
            findings.push_back({FindingKind::DamagedKey, keyShown,
                                "its table of " + std::to_string(recordCount) +
                                    " resources runs past its end after " + std::to_string(fit)});
        }
    }
    std::vector<KeyRecord> recs;
    recs.reserve(records);
    LeReader rd(key, recordTable);
    for (std::size_t k = 0; k < records; ++k) {
        KeyRecord r;
        r.number = k;
        for (int i = 0; i < 8; ++i)  // zero bytes are dropped wherever they stand
            if (char c = static_cast<char>(*rd.u8())) r.name += c;
        r.type = *rd.i16();
        r.locator = *rd.u32();
        recs.push_back(std::move(r));
    }

    // Records by archive; a record past the archive table names nothing.
    std::vector<std::vector<const KeyRecord*>> byArchive(archives.size());
    for (const auto& r : recs) {
        if (static_cast<std::size_t>(r.archive()) < archives.size()) {
            byArchive[static_cast<std::size_t>(r.archive())].push_back(&r);
        } else {
            findings.push_back({FindingKind::UnknownArchive, keyShown,
                                "record " + std::to_string(r.number) + ", " + r.text() +
                                    ", names archive " + std::to_string(r.archive()) + " of the " +
                                    std::to_string(archives.size()) + " it lists"});
        }
    }

    struct Span {
        std::int64_t offset, size;
        std::string what;
    };
    struct DeepRead {
        Archive archive;
        std::string shown;
        std::vector<Span> spans;  // the resources inside the archive
    };
    std::vector<DeepRead> deep;
    std::vector<std::uint8_t> piece;
    for (const auto& a : archives) {
        if (a.path.empty()) continue;
        const auto& mine = byArchive[static_cast<std::size_t>(a.position)];
        const std::string where = locateKeyArchive(bgpath, a);
        if (where.empty()) {
            findings.push_back({FindingKind::MissingArchive,
                                displayPath(mapToHost(bgpath + a.path)),
                                "is not on disk (archive " + std::to_string(a.position) +
                                    " of the key, " + std::to_string(mine.size()) + " resources)"});
            continue;
        }
        const HostPath path = mapToHost(where);
        const std::string shown = displayPath(path);
        auto archive = Archive::open(path);
        auto tables = archive ? readTables(*archive) : Result<Tables>(archive.error());
        if (!tables) {
            const Error& e = tables.error();
            findings.push_back({FindingKind::UnreadableArchive, shown,
                                e.detail.empty() ? e.description : e.detail});
            continue;
        }
        const std::int64_t total = archive->size();

        // Each entry and tileset by its index, as a lookup walking the table
        // finds it: the first of an index wins.
        std::unordered_map<std::uint32_t, std::size_t> entryAt, tilesetAt;
        for (std::size_t k = 0; k < tables->entries.size(); ++k)
            entryAt.emplace(static_cast<std::uint16_t>(tables->entries[k].locatorlow) & 0x3FFFu, k);
        for (std::size_t k = 0; k < tables->tilesets.size(); ++k)
            tilesetAt.emplace(static_cast<std::uint32_t>(tables->tilesets[k].index()), k);

        // What the key calls each entry and tileset, for the findings and the
        // deep read.
        std::unordered_map<std::size_t, std::string> entryName, tilesetName;
        for (const KeyRecord* r : mine) {
            const bool tiles = r->type == kTisType && r->tilesetIndex() != 0;
            if (!tiles) {
                auto hit = entryAt.find(r->entryIndex());
                if (hit != entryAt.end()) {
                    entryName.emplace(hit->second, r->text());
                    continue;
                }
            }
            if (r->type == kTisType) {
                auto hit = tilesetAt.find(r->tilesetIndex());
                if (hit != tilesetAt.end()) {
                    tilesetName.emplace(hit->second, r->text());
                    continue;
                }
            }
            findings.push_back({FindingKind::MissingEntry, shown,
                                "holds no " +
                                    (tiles ? "tileset " + std::to_string(r->tilesetIndex())
                                           : "entry " + std::to_string(r->entryIndex())) +
                                    " for " + r->text() + " (record " + std::to_string(r->number) +
                                    " of the key)"});
        }

        auto label = [](const std::unordered_map<std::size_t, std::string>& names, std::size_t k,
                        const char* what) {
            auto hit = names.find(k);
            return std::string(what) + " " + std::to_string(k) +
                   (hit != names.end() ? " (" + hit->second + ")" : std::string());
        };
        std::vector<Span> spans;
        for (std::size_t k = 0; k < tables->entries.size(); ++k) {
            const BifFileEntry& e = tables->entries[k];
            if (!rangeInside(e.offset, e.size, total)) {
                findings.push_back({FindingKind::EntryOutside, shown,
                                    label(entryName, k, "entry") + " at offset " +
                                        std::to_string(e.offset) + ", " + std::to_string(e.size) +
                                        " bytes, reaches outside the " + std::to_string(total) +
                                        "-byte archive"});
            } else if (options.deep && e.size > 0) {
                spans.push_back({e.offset, e.size, label(entryName, k, "entry")});
            }
        }
        for (std::size_t k = 0; k < tables->tilesets.size(); ++k) {
            const BifTileset& t = tables->tilesets[k];
            const std::int64_t bytes = static_cast<std::int64_t>(t.count) * t.size;
            if (t.count < 0 || t.size < 0 || !rangeInside(t.offset, bytes, total)) {
                findings.push_back(
                    {FindingKind::EntryOutside, shown,
                     label(tilesetName, k, "tileset") + " at offset " + std::to_string(t.offset) +
                         ", " + std::to_string(t.count) + " tiles of " + std::to_string(t.size) +
                         " bytes, reaches outside the " + std::to_string(total) + "-byte archive"});
            } else if (options.deep && bytes > 0) {
                spans.push_back({t.offset, bytes, label(tilesetName, k, "tileset")});
            }
        }
        if (options.deep) deep.push_back({std::move(*archive), shown, std::move(spans)});
    }

    // Deep: every byte of each plain view once, in order, so a compressed
    // archive inflates each block once; a failure is named by the resource it
    // falls in, or by the bytes between resources.
    std::int64_t deepTotal = 0, deepDone = 0;
    for (const auto& d : deep)
        deepTotal += d.archive.size();
    for (auto& d : deep) {
        std::sort(d.spans.begin(), d.spans.end(),
                  [](const Span& x, const Span& y) { return x.offset < y.offset; });
        std::vector<Span> walk;
        std::int64_t at = 0;
        for (auto& s : d.spans) {
            if (s.offset > at) walk.push_back({at, s.offset - at, {}});
            const std::int64_t end = s.offset + s.size;
            if (end > at) {
                const std::int64_t from = std::max(at, s.offset);
                walk.push_back({from, end - from, std::move(s.what)});
                at = end;
            }
        }
        const std::int64_t total = d.archive.size();
        if (total > at) walk.push_back({at, total - at, {}});
        piece.resize(kDeepPiece);
        for (const Span& s : walk) {
            for (std::int64_t done = 0; done < s.size;) {
                const auto n = static_cast<std::size_t>(
                    std::min<std::int64_t>(s.size - done, static_cast<std::int64_t>(kDeepPiece)));
                auto r = d.archive.readExact(s.offset + done, std::span(piece.data(), n),
                                             "the archive's data");
                if (!r) {
                    const std::string what =
                        s.what.empty() ? "the bytes " + std::to_string(s.offset) + " to " +
                                             std::to_string(s.offset + s.size - 1)
                                       : s.what;
                    findings.push_back({FindingKind::DamagedData, d.shown,
                                        what + " cannot be read: " + r.error().detail});
                    deepDone += s.size - done;
                    break;
                }
                done += static_cast<std::int64_t>(n);
                deepDone += static_cast<std::int64_t>(n);
                if (options.progress) options.progress(deepDone, deepTotal);
            }
        }
    }

    // One resource named twice: the later record hides the earlier.
    std::unordered_map<std::string, std::size_t> first;
    first.reserve(recs.size());
    for (const auto& r : recs) {
        if (r.name.empty()) continue;
        std::string k = asciiUpper(r.name);
        k += '\0';  // no name holds it
        k += std::to_string(r.type);
        auto [hit, fresh] = first.emplace(std::move(k), r.number);
        if (!fresh) {
            findings.push_back({FindingKind::RepeatedResource, keyShown,
                                r.text() + " is named by records " + std::to_string(hit->second) +
                                    " and " + std::to_string(r.number)});
        }
    }

    // Archives on disk that the key forgets.
    std::set<std::string> named;
    for (const auto& a : archives) {
        if (a.path.empty()) continue;
        std::string name = asciiLower(std::string(fileNameOf(a.path)));
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".cbf") == 0)
            name.replace(name.size() - 4, 4, ".bif");
        named.insert(std::move(name));
    }
    for (const auto& [name, path] : archivesOnDisk(bgpath)) {
        if (!named.count(name))
            findings.push_back({FindingKind::UnnamedArchive, displayPath(path),
                                "is an archive the key does not name"});
    }
    return findings;
}

}  // namespace hd
