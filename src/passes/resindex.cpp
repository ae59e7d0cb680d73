#include "resindex.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "copying.h"
#include "reader.h"
#include "selection.h"
#include "text.h"

namespace hd {
namespace {

constexpr std::size_t kKeyRecord = 14;

}  // namespace

namespace {

// NAME's first 8 bytes, zero-filled, and the same upper-cased.
std::uint64_t pack(std::string_view name) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < name.size() && i < 8; ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])) << (8 * i);
    return v;
}
std::uint64_t upperOf(std::uint64_t packed) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        auto c = static_cast<unsigned char>(packed >> (8 * i));
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        v |= static_cast<std::uint64_t>(c) << (8 * i);
    }
    return v;
}

// A full mix: names differ in their middle bytes ("R12345"), which a plain
// product leaves where a power-of-two mask loses them.
std::uint64_t mix(std::uint64_t upper, std::int16_t type) {
    std::uint64_t x = upper ^ static_cast<std::uint64_t>(static_cast<std::uint16_t>(type)) << 48;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

std::string IndexedResource::name() const {
    std::string s;
    for (int i = 0; i < 8; ++i)
        if (char c = static_cast<char>(spelled >> (8 * i))) s += c;
    return s;
}

void ResourceIndex::grow(std::size_t atLeast) {
    std::size_t size = 16;
    while (size < 2 * atLeast)
        size *= 2;
    if (size <= slots_.size()) return;
    slots_.assign(size, 0);
    for (std::size_t k = 0; k < resources_.size(); ++k)
        slots_[slotOf(resources_[k].upper, resources_[k].type)] = static_cast<std::uint32_t>(k + 1);
}

std::size_t ResourceIndex::slotOf(std::uint64_t upper, std::int16_t type) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = mix(upper, type) & mask;; at = (at + 1) & mask) {
        const std::uint32_t slot = slots_[at];
        if (slot == 0) return at;
        const IndexedResource& r = resources_[slot - 1];
        if (r.upper == upper && r.type == type) return at;
    }
}

ResourceIndex ResourceIndex::fromKey(std::span<const std::uint8_t> key, std::string bgpath) {
    ResourceIndex index;
    index.bgpath_ = std::move(bgpath);
    index.archives_ = readKeyArchives(key);
    LeReader head(key);
    std::uint32_t count = 0, table = 0;
    if (head.seek(12)) count = head.u32().value_or(0);
    if (head.seek(20)) table = head.u32().value_or(0);
    // The count is trusted only as far as the file holds records.
    std::size_t fit = table <= key.size() ? (key.size() - table) / kKeyRecord : 0;
    std::size_t records = std::min<std::size_t>(count, fit);
    index.resources_.reserve(records);
    index.grow(records);
    LeReader rd(key, table);
    for (std::size_t k = 0; k < records; ++k) {
        std::uint64_t spelled = 0;
        int used = 0;
        for (int i = 0; i < 8; ++i)  // zero bytes are dropped wherever they stand
            if (std::uint8_t c = *rd.u8()) spelled |= static_cast<std::uint64_t>(c) << (8 * used++);
        IndexedResource r;
        r.spelled = spelled;
        r.upper = upperOf(spelled);
        r.type = *rd.i16();
        r.locator = *rd.u32();
        r.archive = static_cast<std::int32_t>(r.locator >> 20);
        if (spelled == 0) continue;  // a record without a name names nothing
        // A NAME and type the key lists twice: the later record wins, as
        // GemRB's key importer (a map filled in table order) leaves it.
        std::uint32_t* slot = &index.slots_[index.slotOf(r.upper, r.type)];
        if (*slot != 0) {
            index.resources_[*slot - 1] = r;
            continue;
        }
        *slot = static_cast<std::uint32_t>(index.resources_.size() + 1);
        index.resources_.push_back(r);
    }
    return index;
}

Result<ResourceIndex> ResourceIndex::build(const std::string& bgpath, bool withOverride) {
    auto f = File::openRead(mapToHost(bgpath + "chitin.key"));
    if (!f) return f.error();
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(f->size()));
    if (auto r = f->readExact(0, bytes, "the key"); !r) return r.error();
    // A key cut short names fewer archives than the game has: an error, not
    // a smaller game.
    if (auto e = keyArchiveTableError(bytes, bytes.size(), displayPath(f->path()))) return *e;
    {
        std::uint32_t table = *LeReader(bytes, 20).u32();
        if (table > bytes.size())
            return Error::make(kInputPastEnd, displayPath(f->path()),
                               "the resource table at offset " + std::to_string(table) +
                                   " lies past the end of the " + std::to_string(bytes.size()) +
                                   "-byte key",
                               20);
    }
    ResourceIndex index = fromKey(bytes, bgpath);
    if (withOverride) index.addLooseFiles(mapToHost(bgpath + "override"));
    return index;
}

void ResourceIndex::addLooseFiles(const HostPath& dir) {
    // By lower-cased name: where a folder holds one name in two letter cases,
    // the first in byte order stands, whatever order the folder lists them in.
    std::map<std::string, std::pair<std::string, HostPath>> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc)) continue;
        const std::string shown = displayPath(it->path().filename());
        const std::string name = utf8ToCp1252(shown);
        if (cp1252ToUtf8(name) != shown) continue;  // no 8-bit name for the game to ask by
        auto [at, fresh] = files.emplace(asciiLower(name), std::pair{name, it->path()});
        if (!fresh && name < at->second.first) at->second = {name, it->path()};
    }
    grow(resources_.size() + files.size());
    for (auto& [lower, file] : files) {
        const std::string& name = file.first;
        auto dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0 || dot > 8) continue;
        auto type = typeFromExtension(std::string_view(name).substr(dot + 1));
        if (!type) continue;
        const std::uint64_t spelled = pack(std::string_view(name).substr(0, dot));
        const auto loose = static_cast<std::int32_t>(looseFiles_.size());
        looseFiles_.push_back(file.second);
        std::uint32_t* slot = &slots_[slotOf(upperOf(spelled), *type)];
        if (*slot != 0) {
            resources_[*slot - 1].loose = loose;
            continue;
        }
        IndexedResource r;
        r.spelled = spelled;
        r.upper = upperOf(spelled);
        r.type = *type;
        r.loose = loose;
        *slot = static_cast<std::uint32_t>(resources_.size() + 1);
        resources_.push_back(r);
    }
}

const IndexedResource* ResourceIndex::find(std::string_view name, std::int16_t type) const {
    if (name.empty() || name.size() > 8 || name.find('\0') != std::string_view::npos ||
        slots_.empty())
        return nullptr;
    const std::uint32_t slot = slots_[slotOf(upperOf(pack(name)), type)];
    return slot == 0 ? nullptr : &resources_[slot - 1];
}

std::string locateKeyArchive(const std::string& bgpath, const KeyArchive& a) {
    if (a.path.empty()) return {};
    std::string_view file = fileNameOf(a.path);
    std::string folder = a.path.substr(0, a.path.size() - file.size());
    std::string found = locateArchive(bgpath, folder, file, a.path);
    if (found.empty()) found = locateArchive(bgpath, targetdirFor(a.name), a.name, a.path);
    return found;
}

// ---- ResourceReader

struct ResourceReader::Opened {
    Archive archive;
    std::vector<BifFileEntry> entries;
    std::vector<BifTileset> tilesets;
    std::unordered_map<std::uint32_t, std::int64_t> byIndex;  // low 14 bits -> entry
    std::unordered_map<std::uint32_t, std::int64_t> byTileset;
};

ResourceReader::ResourceReader(const ResourceIndex& index) : index_(index) {}
ResourceReader::~ResourceReader() = default;

Result<ResourceReader::Opened*> ResourceReader::open(int position) {
    if (auto hit = opened_.find(position); hit != opened_.end()) return hit->second.get();
    if (auto hit = failed_.find(position); hit != failed_.end()) return hit->second;
    auto attempt = [&]() -> Result<std::unique_ptr<Opened>> {
        const auto& archives = index_.archives();
        if (position < 0 || static_cast<std::size_t>(position) >= archives.size()) {
            return Error::make(kBadRecord, displayPath(mapToHost(index_.bgpath() + "chitin.key")),
                               "names archive " + std::to_string(position) + " of the " +
                                   std::to_string(archives.size()) + " in its table");
        }
        const KeyArchive& a = archives[static_cast<std::size_t>(position)];
        std::string found = locateKeyArchive(index_.bgpath(), a);
        if (found.empty()) {
            return Error::make(kFileNotFound, displayPath(mapToHost(index_.bgpath() + a.path)),
                               "the archive is not on disk");
        }
        auto archive = Archive::open(mapToHost(found));
        if (!archive) return archive.error();
        if (auto r = archive->checkTables(); !r) return r.error();
        auto o = std::make_unique<Opened>(Opened{std::move(*archive), {}, {}, {}, {}});
        // Both tables in one read: checkTables has found that they fit.
        const std::int64_t n = o->archive.entryCount(), t = o->archive.tilesetCount();
        std::vector<std::uint8_t> table(
            static_cast<std::size_t>(kEntrySize * n + kTilesetSize * t));
        if (auto r = o->archive.readExact(o->archive.tableOffset(), table, "the archive's tables");
            !r)
            return r.error();
        LeReader rd(table);
        o->entries.resize(static_cast<std::size_t>(n));
        for (auto& e : o->entries) {
            e.locatorlow = *rd.i16();
            e.locatorhigh = *rd.i16();
            e.offset = *rd.i32();
            e.size = *rd.i32();
            e.restype = *rd.i16();
            rd.u16();
        }
        o->tilesets.resize(static_cast<std::size_t>(t));
        for (auto& ts : o->tilesets) {
            ts.locator = *rd.u32();
            ts.offset = *rd.i32();
            ts.count = *rd.i32();
            ts.size = *rd.i32();
            ts.restype = *rd.i16();
            rd.u16();
        }
        // An index that two entries claim belongs to the first, as a lookup
        // that walks the table finds it.
        o->byIndex.reserve(o->entries.size());
        for (std::size_t k = 0; k < o->entries.size(); ++k)
            o->byIndex.emplace(static_cast<std::uint16_t>(o->entries[k].locatorlow) & 0x3FFFu,
                               static_cast<std::int64_t>(k));
        for (std::size_t k = 0; k < o->tilesets.size(); ++k)
            o->byTileset.emplace(static_cast<std::uint32_t>(o->tilesets[k].index()),
                                 static_cast<std::int64_t>(k));
        return o;
    };
    auto o = attempt();
    if (!o) {
        failed_.emplace(position, o.error());
        return o.error();
    }
    Opened* p = o->get();
    opened_.emplace(position, std::move(*o));
    return p;
}

Result<ResourcePlace> ResourceReader::place(const IndexedResource& r, bool useOverride) {
    ResourcePlace p;
    if (useOverride && r.inOverride()) {
        p.file = index_.looseFile(r);
        auto length = fileLength(*p.file);
        if (!length) return length.error();
        p.loose = true;
        p.size = *length;
        return p;
    }
    if (!r.inKey())
        return Error::make(kFileNotFound, cp1252ToUtf8(r.text()), "the key does not name it");
    auto opened = open(r.archive);
    if (!opened) return opened.error();
    Opened& o = **opened;
    p.file = &o.archive.path();
    const std::string what = r.tileset() ? "tileset " : "resource ";
    auto notThere = [&]() {
        return Error::make(
            kBadRecord, displayPath(*p.file),
            "holds no " + what + std::to_string(r.index()) + " for " + cp1252ToUtf8(r.text()));
    };
    // A .TIS is a tileset of its archive; one whose index bits are 0 is still
    // one when the archive holds no file entry of that number.
    auto tiles = o.byTileset.end();
    if (r.type == kTisType) {
        tiles = o.byTileset.find((r.locator >> 14) & 0x3F);
        if (!r.tileset() && o.byIndex.count(r.index())) tiles = o.byTileset.end();
    }
    if (r.tileset() || tiles != o.byTileset.end()) {
        auto hit = tiles;
        if (hit == o.byTileset.end()) return notThere();
        const BifTileset& t = o.tilesets[static_cast<std::size_t>(hit->second)];
        p.position = o.archive.entryCount() + hit->second;
        p.offset = t.offset;
        p.size = t.tisSize();
        p.header = tisHeader(t);
        if (!rangeInside(p.offset, p.size - kTisHeader, o.archive.size())) {
            return Error::make(kInputPastEnd, displayPath(*p.file),
                               "tileset " + std::to_string(hit->second) + " reaches outside the " +
                                   std::to_string(o.archive.size()) + "-byte archive");
        }
        return p;
    }
    auto hit = o.byIndex.find(r.index());
    if (hit == o.byIndex.end()) return notThere();
    const BifFileEntry& e = o.entries[static_cast<std::size_t>(hit->second)];
    p.position = hit->second;
    p.offset = e.offset;
    p.size = e.size;
    if (!rangeInside(p.offset, p.size, o.archive.size())) {
        return Error::make(kInputPastEnd, displayPath(*p.file),
                           "entry " + std::to_string(hit->second) + " (offset " +
                               std::to_string(p.offset) + ", size " + std::to_string(p.size) +
                               ") reaches outside the " + std::to_string(o.archive.size()) +
                               "-byte archive");
    }
    return p;
}

Result<std::int64_t> ResourceReader::write(const IndexedResource& r, OutputFile& out,
                                           bool useOverride) {
    auto p = place(r, useOverride);
    if (!p) return p.error();
    if (p->loose) {
        auto f = File::openRead(*p->file);
        if (!f) return f.error();
        if (auto w = copyPieces(*f, 0, f->size(), out, buffer_); !w) return w.error();
        return f->size();
    }
    Opened& o = *opened_.at(r.archive);
    if (!p->header.empty()) {
        if (auto w = out.write(p->header); !w) return w.error();
    }
    const std::int64_t body = p->size - static_cast<std::int64_t>(p->header.size());
    if (auto w = copyArchiveRange(o.archive, p->offset, body, out, buffer_, {}, {}, true); !w)
        return w.error();
    return p->size;
}

Result<std::vector<std::uint8_t>> ResourceReader::read(const IndexedResource& r, std::int64_t limit,
                                                       bool useOverride) {
    auto p = place(r, useOverride);
    if (!p) return p.error();
    std::optional<File> loose;
    std::int64_t size = p->size;
    if (p->loose) {
        auto f = File::openRead(*p->file);
        if (!f) return f.error();
        size = f->size();
        loose.emplace(std::move(*f));
    }
    if (size > limit) {
        return Error::make(kInputPastEnd, displayPath(*p->file),
                           r.text() + " holds " + std::to_string(size) + " bytes, more than " +
                               std::to_string(limit) + " read whole");
    }
    std::vector<std::uint8_t> bytes(p->header);
    const std::size_t head = bytes.size();
    bytes.resize(static_cast<std::size_t>(size));
    std::span<std::uint8_t> body(bytes.data() + head, bytes.size() - head);
    if (loose) {
        if (auto rd = loose->readExact(0, body, "the file"); !rd) return rd.error();
    } else if (auto rd = opened_.at(r.archive)->archive.readExact(p->offset, body, "the resource");
               !rd) {
        return rd.error();
    }
    return bytes;
}

}  // namespace hd
