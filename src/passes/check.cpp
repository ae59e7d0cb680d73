#include "check.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "archive.h"
#include "bif.h"
#include "keyfile.h"
#include "reader.h"
#include "resindex.h"
#include "text.h"
#include "zip.h"

namespace hd {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kDeepPiece = 1 << 20;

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

// "entry 5 (SW1H01.ITM)", "tileset 0": a resource as findings name it.
std::string spanLabel(bool tileset, std::size_t k, const KeyRecord* named) {
    return (tileset ? "tileset " : "entry ") + std::to_string(k) +
           (named ? " (" + named->text() + ")" : std::string());
}

// Where each archive the key names is on disk, as a host path (UTF-8): at its
// own path, each folder read once for all its archives, else wherever
// locateKeyArchive finds it (cache\, CD folders, NAME.cbf).
class ArchiveFinder {
  public:
    explicit ArchiveFinder(const std::string& bgpath)
        : bgpath_(bgpath), root_(mapToHost(bgpath.empty() ? std::string(".") : bgpath)) {}

    std::string find(const KeyArchive& a) {
        const std::string_view file = fileNameOf(a.path);
        const std::string folder = asciiLower(a.path.substr(0, a.path.size() - file.size()));
        auto it = folders_.find(folder);
        if (it == folders_.end()) {
            HostPath dir = root_;
            std::string part;
            for (char c : folder + "\\") {
                if (c != '\\' && c != '/') {
                    part += c;
                } else if (!part.empty()) {
                    dir = FolderNames(dir).resolve(part);
                    part.clear();
                }
            }
            it = folders_.emplace(folder, FolderNames(dir)).first;
        }
        const HostPath at = it->second.resolve(std::string(file));
        std::error_code ec;
        if (fs::is_regular_file(at, ec)) return displayPath(at);
        const std::string found = locateKeyArchive(bgpath_, a);
        return found.empty() ? found : displayPath(mapToHost(found));
    }

  private:
    std::string bgpath_;
    HostPath root_;
    std::map<std::string, FolderNames> folders_;
};

// A lower-cased archive name with .cbf read as .bif: how names are matched.
std::string asBif(std::string name) {
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".cbf") == 0)
        name.replace(name.size() - 4, 4, ".bif");
    return name;
}

// Whether a name asBif() gives is an archive's: NAME.bif.
bool isBifName(const std::string& name) {
    return name.size() >= 5 && name.compare(name.size() - 4, 4, ".bif") == 0;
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
            std::string name = asBif(asciiLower(displayPath(it->path().filename())));
            if (!isBifName(name)) continue;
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

namespace {

// The findings of one key, in the order they are given: the key and its
// archives, then (deep) their damaged data, then repeated records and
// archives the key does not name.
struct KeyFindings {
    std::vector<Finding> tables, data, names;
};

// An archive of a key kept open for the deep pass.
struct DeepRead {
    // A resource of the archive's plain view, or (without a record and at
    // index SIZE_MAX) the bytes between resources.
    struct Span {
        std::int64_t offset, size;
        bool tileset;
        std::size_t index;
        const KeyRecord* record;
    };
    Archive archive;
    std::string shown;
    std::vector<Span> spans;                                // the resources inside the archive
    std::size_t key = 0;                                    // whose findings
    std::shared_ptr<const std::vector<KeyRecord>> records;  // what the spans point at
};

std::string slashed(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Where a key's archives are: the install's folders for chitin.key, a DLC's
// zip for its key.
class ArchiveSource {
  public:
    virtual ~ArchiveSource() = default;
    // The archive, and in `shown` where it is as the user reads it; nullopt
    // after adding the finding for one that is missing.
    virtual std::optional<Result<Archive>> open(const KeyArchive& a, std::size_t resources,
                                                std::vector<Finding>& out) = 0;
    // How an archive is named for unnamed(): lower-cased, .cbf read as .bif.
    virtual std::string nameOf(const KeyArchive& a) const = 0;
    // A finding for each archive the source holds that no name in `named`
    // stands for.
    virtual void unnamed(const std::set<std::string>& named, std::vector<Finding>& out) = 0;

    std::string shown;
};

class InstallArchives : public ArchiveSource {
  public:
    explicit InstallArchives(const std::string& bgpath) : bgpath_(bgpath), located_(bgpath) {}

    std::optional<Result<Archive>> open(const KeyArchive& a, std::size_t resources,
                                        std::vector<Finding>& out) override {
        const std::string where = located_.find(a);
        if (where.empty()) {
            out.push_back({FindingKind::MissingArchive, displayPath(mapToHost(bgpath_ + a.path)),
                           "is not on disk (archive " + std::to_string(a.position) +
                               " of the key, " + std::to_string(resources) + " resources)"});
            return std::nullopt;
        }
        const HostPath path = hostPathFromUtf8(where);
        shown = displayPath(path);
        return Archive::open(path);
    }
    // The game finds these archives by file name in its archive folders.
    std::string nameOf(const KeyArchive& a) const override {
        return asBif(asciiLower(std::string(fileNameOf(a.path))));
    }
    void unnamed(const std::set<std::string>& named, std::vector<Finding>& out) override {
        for (const auto& [name, path] : archivesOnDisk(bgpath_)) {
            if (!named.count(name))
                out.push_back({FindingKind::UnnamedArchive, displayPath(path),
                               "is an archive the key does not name"});
        }
    }

  private:
    std::string bgpath_;
    ArchiveFinder located_;
};

// A DLC's archives lie in its zip at the paths its key gives.
class DlcArchives : public ArchiveSource {
  public:
    explicit DlcArchives(const GameRoot& dlc) : dlc_(dlc) {}

    std::optional<Result<Archive>> open(const KeyArchive& a, std::size_t resources,
                                        std::vector<Finding>& out) override {
        const ZipEntry* e = dlc_.zip->find(a.path);
        if (!e || e->folder()) {
            out.push_back({FindingKind::MissingArchive, dlc_.shown + "/" + slashed(a.path),
                           "is not in the zip (archive " + std::to_string(a.position) + " of its " +
                               dlc_.keyName + ", " + std::to_string(resources) + " resources)"});
            return std::nullopt;
        }
        shown = dlc_.shown + "/" + e->name;
        return Archive::openInZip(*dlc_.zip, *e);
    }
    std::string nameOf(const KeyArchive& a) const override { return asBif(foldZipName(a.path)); }
    void unnamed(const std::set<std::string>& named, std::vector<Finding>& out) override {
        for (const ZipEntry& e : dlc_.zip->entries()) {
            const std::string name = asBif(foldZipName(e.name));
            if (e.folder() || !isBifName(name) || named.count(name)) continue;
            out.push_back({FindingKind::UnnamedArchive, dlc_.shown + "/" + e.name,
                           "is an archive its " + dlc_.keyName + " does not name"});
        }
    }

  private:
    const GameRoot& dlc_;
};

// Checks one key's tables, archives and records; the archives to read deep
// are added to `deep`.
void checkKey(std::span<const std::uint8_t> key, const std::string& keyShown, ArchiveSource& source,
              std::size_t number, const CheckOptions& options, KeyFindings& out,
              std::vector<DeepRead>& deep) {
    std::vector<Finding>& findings = out.tables;
    if (key.size() < 24) {
        findings.push_back({FindingKind::DamagedKey, keyShown,
                            "its header is cut short: " + std::to_string(key.size()) + " bytes"});
        return;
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
    auto kept = std::make_shared<std::vector<KeyRecord>>();
    std::vector<KeyRecord>& recs = *kept;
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

    using Span = DeepRead::Span;
    for (const auto& a : archives) {
        if (a.path.empty()) continue;
        const auto& mine = byArchive[static_cast<std::size_t>(a.position)];
        auto archive = source.open(a, mine.size(), findings);
        if (!archive) continue;
        auto tables = *archive ? (*archive)->tables() : Result<ArchiveTables>(archive->error());
        if (!tables) {
            const Error& e = tables.error();
            findings.push_back({FindingKind::UnreadableArchive, source.shown,
                                e.detail.empty() ? e.description : e.detail});
            continue;
        }
        const std::string shown = source.shown;
        const std::int64_t total = (*archive)->size();

        // Each entry and tileset by its index, as a lookup walking the table
        // finds it: the first of an index wins.
        constexpr std::size_t kNone = SIZE_MAX;
        std::vector<std::size_t> entryAt(0x4000, kNone), tilesetAt(0x40, kNone);
        for (std::size_t k = tables->entries.size(); k-- > 0;)
            entryAt[static_cast<std::uint16_t>(tables->entries[k].locatorlow) & 0x3FFFu] = k;
        for (std::size_t k = tables->tilesets.size(); k-- > 0;)
            tilesetAt[static_cast<std::size_t>(tables->tilesets[k].index())] = k;

        // The record that names each entry and tileset (the first), for the
        // findings and the deep read.
        std::vector<const KeyRecord*> entryRec(tables->entries.size()),
            tilesetRec(tables->tilesets.size());
        for (const KeyRecord* r : mine) {
            const bool tiles = r->type == kTisType && r->tilesetIndex() != 0;
            if (!tiles) {
                if (std::size_t k = entryAt[r->entryIndex()]; k != kNone) {
                    if (!entryRec[k]) entryRec[k] = r;
                    continue;
                }
            }
            if (r->type == kTisType) {
                if (std::size_t k = tilesetAt[r->tilesetIndex()]; k != kNone) {
                    if (!tilesetRec[k]) tilesetRec[k] = r;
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

        std::vector<Span> spans;
        for (std::size_t k = 0; k < tables->entries.size(); ++k) {
            const BifFileEntry& e = tables->entries[k];
            if (!rangeInside(e.offset, e.size, total)) {
                findings.push_back({FindingKind::EntryOutside, shown,
                                    spanLabel(false, k, entryRec[k]) + " at offset " +
                                        std::to_string(e.offset) + ", " + std::to_string(e.size) +
                                        " bytes, reaches outside the " + std::to_string(total) +
                                        "-byte archive"});
            } else if (options.deep && e.size > 0) {
                spans.push_back({e.offset, e.size, false, k, entryRec[k]});
            }
        }
        for (std::size_t k = 0; k < tables->tilesets.size(); ++k) {
            const BifTileset& t = tables->tilesets[k];
            const std::int64_t bytes = static_cast<std::int64_t>(t.count) * t.size;
            if (t.count < 0 || t.size < 0 || !rangeInside(t.offset, bytes, total)) {
                findings.push_back(
                    {FindingKind::EntryOutside, shown,
                     spanLabel(true, k, tilesetRec[k]) + " at offset " + std::to_string(t.offset) +
                         ", " + std::to_string(t.count) + " tiles of " + std::to_string(t.size) +
                         " bytes, reaches outside the " + std::to_string(total) + "-byte archive"});
            } else if (options.deep && bytes > 0) {
                spans.push_back({t.offset, bytes, true, k, tilesetRec[k]});
            }
        }
        if (options.deep)
            deep.push_back({std::move(**archive), shown, std::move(spans), number, kept});
    }

    // One resource named twice: the later record hides the earlier. Found
    // by sorting the records by upper-cased name and type, each finding in
    // the order of its later record.
    {
        std::vector<std::pair<std::pair<std::uint64_t, std::int16_t>, std::size_t>> sorted;
        sorted.reserve(recs.size());
        for (const auto& r : recs) {
            if (r.name.empty()) continue;
            std::uint64_t packed = 0;
            const std::string upper = asciiUpper(r.name);
            for (std::size_t i = 0; i < upper.size(); ++i)
                packed |= static_cast<std::uint64_t>(static_cast<unsigned char>(upper[i]))
                          << (8 * i);
            sorted.push_back({{packed, r.type}, r.number});
        }
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::pair<std::size_t, std::size_t>> repeats;  // later, first
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            std::size_t j = i;
            while (j > 0 && sorted[j - 1].first == sorted[i].first)
                --j;
            if (j != i) repeats.push_back({sorted[i].second, sorted[j].second});
        }
        std::sort(repeats.begin(), repeats.end());
        for (const auto& [later, firstRec] : repeats) {
            out.names.push_back({FindingKind::RepeatedResource, keyShown,
                                 recs[later].text() + " is named by records " +
                                     std::to_string(firstRec) + " and " + std::to_string(later)});
        }
    }

    // Archives that the key forgets.
    std::set<std::string> named;
    for (const auto& a : archives)
        if (!a.path.empty()) named.insert(source.nameOf(a));
    source.unnamed(named, out.names);
}

// Deep: every byte of each plain view once, in pieces in order, so a
// compressed archive inflates each block once. Only a piece that fails is
// read again span by span, to name the resources (or the bytes between them)
// that cannot be read.
void readDeep(std::vector<DeepRead>& deep, std::vector<KeyFindings>& keys,
              const CheckOptions& options) {
    using Span = DeepRead::Span;
    std::vector<std::uint8_t> piece;
    std::int64_t deepTotal = 0, deepDone = 0;
    for (const auto& d : deep)
        deepTotal += d.archive.size();
    piece.resize(kDeepPiece);
    for (auto& d : deep) {
        std::sort(d.spans.begin(), d.spans.end(),
                  [](const Span& x, const Span& y) { return x.offset < y.offset; });
        const std::int64_t total = d.archive.size();
        std::vector<Span> walk;  // the whole plain view: resources and the bytes between
        std::int64_t at = 0;
        for (auto& s : d.spans) {
            if (s.offset > at) walk.push_back({at, s.offset - at, false, SIZE_MAX, nullptr});
            const std::int64_t end = s.offset + s.size;
            if (end > at) {
                const std::int64_t from = std::max(at, s.offset);
                walk.push_back({from, end - from, s.tileset, s.index, s.record});
                at = end;
            }
        }
        if (total > at) walk.push_back({at, total - at, false, SIZE_MAX, nullptr});
        std::size_t first = 0;  // the first span that reaches into the piece
        std::set<std::size_t> reported;
        for (std::int64_t pos = 0; pos < total;) {
            const std::int64_t n = std::min<std::int64_t>(total - pos, kDeepPiece);
            auto r = d.archive.readExact(pos, std::span(piece.data(), static_cast<std::size_t>(n)),
                                         "the archive's data");
            while (first < walk.size() && walk[first].offset + walk[first].size <= pos)
                ++first;
            for (std::size_t k = first; !r && k < walk.size() && walk[k].offset < pos + n; ++k) {
                const Span& s = walk[k];
                const std::int64_t from = std::max(pos, s.offset);
                const std::int64_t to = std::min(pos + n, s.offset + s.size);
                auto again = d.archive.readExact(
                    from, std::span(piece.data(), static_cast<std::size_t>(to - from)),
                    "the archive's data");
                if (again || !reported.insert(k).second) continue;
                const std::string what = s.index == SIZE_MAX
                                             ? "the bytes " + std::to_string(s.offset) + " to " +
                                                   std::to_string(s.offset + s.size - 1)
                                             : spanLabel(s.tileset, s.index, s.record);
                keys[d.key].data.push_back({FindingKind::DamagedData, d.shown,
                                            what + " cannot be read: " + again.error().detail});
            }
            pos += n;
            deepDone += n;
            if (options.progress) options.progress(deepDone, deepTotal);
        }
    }
}

}  // namespace

Result<std::vector<Finding>> checkInstall(const std::string& bgpath, const CheckOptions& options) {
    GameOptions game;
    game.bgpath = bgpath;
    return checkInstall(game, options);
}

Result<std::vector<Finding>> checkInstall(const GameOptions& game, const CheckOptions& options) {
    const HostPath keyPath = mapToHost(game.bgpath + "chitin.key");
    auto keyFile = File::openRead(keyPath);
    if (!keyFile) return keyFile.error();
    std::vector<std::uint8_t> key(static_cast<std::size_t>(keyFile->size()));
    if (auto r = keyFile->readExact(0, key, "the key"); !r) return r.error();
    GameOptions keysOnly = game;
    keysOnly.withOverride = false;
    auto sources = findGameSources(keysOnly);
    if (!sources) return sources.error();

    // chitin.key, then each DLC's key, highest first.
    std::vector<const GameRoot*> dlcs;
    for (const GameRoot& r : sources->roots)
        if (r.kind == GameRoot::Kind::Dlc) dlcs.push_back(&r);
    std::vector<KeyFindings> keys(1 + dlcs.size());
    std::vector<DeepRead> deep;
    InstallArchives install(game.bgpath);
    checkKey(key, displayPath(keyPath), install, 0, options, keys[0], deep);
    for (std::size_t k = 0; k < dlcs.size(); ++k) {
        DlcArchives inZip(*dlcs[k]);
        checkKey(*dlcs[k]->key, dlcs[k]->shown + "/" + dlcs[k]->keyName, inZip, k + 1, options,
                 keys[k + 1], deep);
    }
    readDeep(deep, keys, options);

    std::vector<Finding> findings;
    auto append = [&findings](std::vector<Finding>& v) {
        std::move(v.begin(), v.end(), std::back_inserter(findings));
    };
    append(keys[0].tables);
    append(keys[0].data);
    append(keys[0].names);
    // A zip the game would take for a DLC but cannot read.
    for (const Error& e : sources->passedOver)
        findings.push_back(
            {FindingKind::UnreadableArchive, e.file, e.detail.empty() ? e.description : e.detail});
    for (std::size_t k = 1; k < keys.size(); ++k) {
        append(keys[k].tables);
        append(keys[k].data);
        append(keys[k].names);
    }
    return findings;
}

}  // namespace hd
