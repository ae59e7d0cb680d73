/*
 * Indexes every resource of a game by its name, compared without regard to letter case, and its
 * type, and reads the bytes of each one. build reads chitin.key and checks it, then finds the
 * game's sources. It lays the base key down through fromKey, then each DLC key, then each
 * loose-file folder. Each layer replaces the entry for a name and type it repeats, and shadow
 * pushes the displaced copy onto a chain in hidden_ so that copies can list it. Look-ups probe
 * slots_, an open-addressed table of numbers into resources_. ResourceReader borrows the index:
 * place resolves a resource to a loose file or an archive's entry or tileset, caching each archive
 * opened or failed by position, and read and write call place before copying the bytes.
 */
#include "resindex.h"

#include <algorithm>
#include <filesystem>
#include <map>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "copying.h"
#include "gamesources.h"
#include "keyfile.h"
#include "reader.h"
#include "selection.h"
#include "text.h"

namespace hd {
namespace {}  // namespace

namespace {

// NAME's first 8 bytes, zero-filled, and the same upper-cased.
std::uint64_t pack(std::string_view name) {
    // Byte i of NAME lands in bits 8i to 8i+7, so "AR01" puts 'A' in the low byte. Bytes past the
    // eighth are dropped, and a short name leaves its high bytes zero.
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < name.size() && i < 8; ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[i])) << (8 * i);
    return v;
}
// Only the ASCII letters a to z are raised. Bytes of 0x80 and above pass unchanged, so accented
// 8-bit letters still compare by exact case.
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
    // The type fills bits 48 to 63, which overlap a long name's last two bytes. The shift-xor and
    // multiply rounds then spread every input bit over the whole word, so the low bits kept by
    // slotOf's mask depend on each byte of the name.
    std::uint64_t x = upper ^ static_cast<std::uint64_t>(static_cast<std::uint16_t>(type)) << 48;
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

// Zero bytes are skipped rather than ending the name, so the result has one character for each
// non-zero byte. An 8-byte name gives all 8.
std::string IndexedResource::name() const {
    std::string s;
    for (int i = 0; i < 8; ++i)
        if (char c = static_cast<char>(spelled >> (8 * i))) s += c;
    return s;
}

// Sizes the table to the smallest power of two that is at least 16 and at least twice atLeast:
// 60,000 gives 131,072. It never shrinks. When it grows, each resource k is re-hashed into the
// cleared table as k + 1. The size of at most half full is what lets slotOf's probe always reach a
// free slot.
void ResourceIndex::grow(std::size_t atLeast) {
    std::size_t size = 16;
    while (size < 2 * atLeast)
        size *= 2;
    if (size <= slots_.size()) return;
    slots_.assign(size, 0);
    for (std::size_t k = 0; k < resources_.size(); ++k)
        slots_[slotOf(resources_[k].upper, resources_[k].type)] = static_cast<std::uint32_t>(k + 1);
}

// Linear probing. Returns the slot that holds this upper name and type, or else the first free
// slot on its path, where an insert goes. The mask requires a non-empty table whose size is a
// power of two, so that & mask wraps like a modulo.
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
    // root -1 marks chitin.key. Its archives go first in archives_, and addKey maps its locators
    // without checking them against the count.
    index.bgpath_ = std::move(bgpath);
    index.addKey(key, -1);
    return index;
}

// Copies r's current loose file, or its archive and locator, to the head of its hidden chain. It
// does nothing when r has no copy of that kind. The newest hidden copy comes first, and it was the
// highest before the new one took over. r's own field is left for the caller to overwrite.
void ResourceIndex::shadow(IndexedResource& r, bool loose) {
    Hidden h;
    if (loose) {
        if (r.loose < 0) return;
        h.loose = r.loose;
    } else {
        if (r.archive < 0) return;
        h.archive = r.archive;
        h.locator = r.locator;
    }
    h.next = r.shadowed;
    r.shadowed = static_cast<std::int32_t>(hidden_.size());
    hidden_.push_back(h);
}

void ResourceIndex::addKey(std::span<const std::uint8_t> key, int root) {
    // base is where this key's archives start in archives_. archiveRoot_ grows alongside so that
    // archive k's key can be found again.
    const auto base = static_cast<std::int32_t>(archives_.size());
    for (auto& a : readKeyArchives(key)) {
        archives_.push_back(std::move(a));
        archiveRoot_.push_back(root);
    }
    const auto count = static_cast<std::int32_t>(archives_.size()) - base;
    LeReader head(key);
    std::uint32_t records = 0, table = 0;
    // The values at offsets 12 and 20 are taken as the record count and the table offset. A failed
    // seek or read leaves 0, which yields no records.
    if (head.seek(12)) records = head.u32().value_or(0);
    if (head.seek(20)) table = head.u32().value_or(0);
    // The count is trusted only as far as the file holds records.
    std::size_t fit = table <= key.size() ? (key.size() - table) / kKeyRecord : 0;
    // A header that claims 5,000 records when the bytes after the table hold only 10 yields n =
    // 10. A table offset past the end gives 0.
    std::size_t n = std::min<std::size_t>(records, fit);
    resources_.reserve(resources_.size() + n);
    // The whole batch is grown for before the loop, because the loop keeps raw pointers into
    // slots_, and a later grow would reallocate under them.
    grow(resources_.size() + n);
    LeReader rd(key, table);
    for (std::size_t k = 0; k < n; ++k) {
        std::uint64_t spelled = 0;
        // Non-zero bytes are packed down in order, so a stored "A\0B" reads as "AB".
        int used = 0;
        for (int i = 0; i < 8; ++i)  // zero bytes are dropped wherever they stand
            if (std::uint8_t c = *rd.u8()) spelled |= static_cast<std::uint64_t>(c) << (8 * used++);
        IndexedResource r;
        r.spelled = spelled;
        r.upper = upperOf(spelled);
        r.type = *rd.i16();
        r.locator = *rd.u32();
        // The archive's position in its own key is the locator's top 12 bits. For a DLC key, a
        // position at or past its own archive count becomes INT32_MAX. inKey() still holds for it,
        // but ResourceReader::open refuses it as naming no archive.
        const auto position = static_cast<std::int32_t>(r.locator >> 20);
        // A locator past this key's table stays past every archive's.
        // A DLC's locator past its own table names none of the archives after it.
        r.archive = root < 0 || position < count ? base + position : INT32_MAX;
        // Nameless records still use up their bytes, so the records after them stay aligned.
        if (spelled == 0) continue;  // a record without a name names nothing
        std::uint32_t* slot = &slots_[slotOf(r.upper, r.type)];
        // The same upper name and type is already present. The entry keeps its place in
        // resources_, which is the first record's place, and takes the new record's spelling,
        // archive and locator.
        if (*slot != 0) {
            IndexedResource& old = resources_[*slot - 1];
            // A NAME and type one key lists twice: the later record wins, as
            // GemRB's key importer (a map filled in table order) leaves it.
            // A later key's record hides the earlier key's.
            const bool sameKey = old.archive >= 0 &&
                                 archiveRoot(static_cast<std::size_t>(old.archive)) == root &&
                                 static_cast<std::size_t>(old.archive) < archives_.size();
            // Only a copy from an earlier key goes onto the hidden chain. A repeat inside the same
            // key simply overwrites the copy. The loose field is not touched, and build adds keys
            // before any folder.
            if (!sameKey && old.archive >= 0) shadow(old, false);
            old.spelled = r.spelled;
            old.archive = r.archive;
            old.locator = r.locator;
            continue;
        }
        *slot = static_cast<std::uint32_t>(resources_.size() + 1);
        // The slot stores the number plus one, so that 0 can mean a free slot.
        resources_.push_back(r);
    }
}

// The same as the GameOptions form, with every other option left at its default.
Result<ResourceIndex> ResourceIndex::build(const std::string& bgpath, bool withOverride) {
    GameOptions options;
    options.bgpath = bgpath;
    options.withOverride = withOverride;
    return build(options);
}

Result<ResourceIndex> ResourceIndex::build(const GameOptions& options) {
    const std::string& bgpath = options.bgpath;
    auto f = File::openRead(mapToHost(bgpath + "chitin.key"));
    if (!f) return f.error();
    // The whole key is held in memory: addKey parses it from these bytes, and the DLC keys come
    // already loaded in the sources.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(f->size()));
    if (auto r = f->readExact(0, bytes, "the key"); !r) return r.error();
    // A key cut short names fewer archives than the game has: an error, not
    // a smaller game.
    if (auto e = keyArchiveTableError(bytes, bytes.size(), displayPath(f->path()))) return *e;
    {
        // addKey alone would treat a table past the end as holding no records. Here it is an
        // error, and the 20 reported with it is the header offset the value was read from.
        std::uint32_t table = *LeReader(bytes, 20).u32();
        if (table > bytes.size())
            return Error::make(kInputPastEnd, displayPath(f->path()),
                               "the resource table at offset " + std::to_string(table) +
                                   " lies past the end of the " + std::to_string(bytes.size()) +
                                   "-byte key",
                               20);
    }
    auto sources = findGameSources(options);
    if (!sources) return sources.error();
    ResourceIndex index = fromKey(bytes, bgpath);
    // The sources move into shared, constant storage before any reference into them is taken. The
    // ZipEntry pointers that addFolder stores therefore stay valid when the index is moved or
    // copied.
    index.sources_ = std::make_shared<const GameSources>(std::move(*sources));
    // Both loops walk from the last root or folder to the first. A later call sits over an earlier
    // one, so the first DLC key ends on top, and every folder sits over every key.
    const GameSources& g = *index.sources_;
    // Lowest first, each over the last: the DLC keys, then the loose-file folders.
    for (std::size_t k = g.roots.size(); k-- > 0;)
        if (g.roots[k].kind == GameRoot::Kind::Dlc)
            index.addKey(*g.roots[k].key, static_cast<int>(k));
    // Each folder's files go through addLoose, which shadows any copy already present.
    for (std::size_t k = g.folders.size(); k-- > 0;)
        index.addFolder(static_cast<int>(k));
    return index;
}

namespace {

// The files directly in a folder on disk whose names the game can ask for
// (NAME.EXT, NAME of 1 to 8 characters, EXT a type), by their UTF-8 names.
std::vector<std::string> filesIn(const HostPath& dir) {
    std::vector<std::string> out;
    // Keeps names whose last dot stands at index 1 to 8, a NAME of 1 to 8 bytes. "A.B.ITM" keeps
    // "A.B" as its NAME. The extension is checked later, in addLoose.
    auto take = [&](std::string name) {
        const auto dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0 || dot > 8) return;
        out.push_back(std::move(name));
    };
#ifdef _WIN32
    std::error_code ec;
    // An error ends the listing quietly, and an entry whose status cannot be read is skipped.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (it->is_regular_file(fileEc)) take(displayPath(it->path().filename()));
    }
#else
    // The folder read with the system's own calls: a directory_iterator builds
    // a whole path for each of the 40,000 files a modded override/ holds.
    DIR* d = ::opendir(dir.c_str());
    // A folder that is missing or cannot be read gives an empty list.
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        // When d_type cannot tell, fstatat follows links (flags 0). A link to a regular file
        // counts, while a dangling link or a link to a folder does not. The "." and ".." entries
        // are never regular files.
        bool file = e->d_type == DT_REG;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            file = ::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (file) take(e->d_name);
    }
    ::closedir(d);
#endif
    return out;
}

}  // namespace

std::int32_t ResourceIndex::addDir(HostPath dir) {
    dirs_.push_back(std::move(dir));
    // The folder's number in dirs_, which LooseFile::dir stores in place of a path for each file.
    return static_cast<std::int32_t>(dirs_.size() - 1);
}

HostPath ResourceIndex::loosePath(std::int32_t k) const {
    const LooseFile& f = looseAt(k);
    // A zip entry has no host path, so the entry's shown string stands in for the user to read. A
    // file on disk is its folder joined with its name.
    if (f.entry) {
        const GameRoot& root = sources_->roots[static_cast<std::size_t>(f.root)];
        return hostPathFromUtf8(root.zip->shown(*f.entry));
    }
    return dirs_[static_cast<std::size_t>(f.dir)] / hostPathFromUtf8(f.name);
}

void ResourceIndex::addLooseFiles(const HostPath& dir) {
    std::vector<LooseFile> files;
    // The folder is recorded even when it holds nothing. folder and root stay -1, which copies
    // shows as "override\".
    const std::int32_t d = addDir(dir);
    for (auto& name : filesIn(dir))
        files.push_back(LooseFile{std::move(name), d, -1, nullptr, -1});
    addLoose(std::move(files));
}

void ResourceIndex::addFolder(int folder) {
    const GameSources& g = *sources_;
    const LooseFolder& f = g.folders[static_cast<std::size_t>(folder)];
    const GameRoot& root = g.roots[static_cast<std::size_t>(f.root)];
    std::vector<LooseFile> files;
    if (root.kind == GameRoot::Kind::Dlc) {
        // The zip's entries directly below the folder.
        const std::string prefix = foldZipName(f.folder) + "/";
        // Skips folder entries and entries no longer than the prefix. Both sides go through
        // foldZipName before comparing, and any name with a further slash or backslash is not
        // directly below the folder.
        for (const ZipEntry& e : root.zip->entries()) {
            if (e.folder() || e.name.size() <= prefix.size()) continue;
            if (foldZipName(std::string_view(e.name).substr(0, prefix.size())) != prefix) continue;
            std::string rest = e.name.substr(prefix.size());
            if (rest.find_first_of("/\\") != std::string::npos) continue;
            files.push_back(LooseFile{std::move(rest), -1, folder, &e, f.root});
        }
    } else {
        std::string below = f.folder;
        std::replace(below.begin(), below.end(), '/', '\\');
        // The folder path is written with backslashes before mapToHost. An install root lies under
        // bgpath, and any other root under its shown path.
        HostPath dir = root.kind == GameRoot::Kind::Install
                           ? mapToHost(g.bgpath + below)
                           : mapToHost(displayPath(root.path) + "\\" + below);
        std::vector<std::string> names = filesIn(dir);
        // An empty folder adds no entry to dirs_.
        if (names.empty()) return;
        const std::int32_t d = addDir(std::move(dir));
        for (auto& name : names)
            files.push_back(LooseFile{std::move(name), d, folder, nullptr, f.root});
    }
    addLoose(std::move(files));
}

void ResourceIndex::addLoose(std::vector<LooseFile> found) {
    // The slot pointers taken in the loop rely on this single grow for the whole batch. first
    // marks this batch's loose files, so a clash inside one folder can be told apart from one with
    // a lower folder.
    grow(resources_.size() + found.size());
    looseFiles_.reserve(looseFiles_.size() + found.size());
    const auto first = static_cast<std::int32_t>(looseFiles_.size());
    for (LooseFile& file : found) {
        // The game asks by 8-bit names; most are ASCII and need no conversion.
        std::string converted;
        const std::string* name = &file.name;
        // A name with non-ASCII bytes is converted to 8-bit. If converting back does not give the
        // same UTF-8, some character has no 8-bit form, and the file is skipped.
        if (std::any_of(file.name.begin(), file.name.end(), [](char c) { return c & 0x80; })) {
            converted = utf8ToCp1252(file.name);
            if (cp1252ToUtf8(converted) != file.name) continue;  // no 8-bit name to ask by
            name = &converted;
        }
        const auto dot = name->rfind('.');
        // Checked again on the 8-bit name, whose length can differ from the UTF-8 one. A file
        // whose extension names no type is skipped.
        if (dot == std::string::npos || dot == 0 || dot > 8) continue;
        auto type = typeFromExtension(std::string_view(*name).substr(dot + 1));
        if (!type) continue;
        const std::uint64_t spelled = pack(std::string_view(*name).substr(0, dot));
        std::uint32_t* slot = &slots_[slotOf(upperOf(spelled), *type)];
        // The slot already holds a file from this same batch: the same NAME and type in two letter
        // cases. "AB.ITM" beats "ab.ITM", because 'A' (0x41) sorts before 'a' (0x61). The winner
        // replaces the LooseFile in place and keeps its number, and the spelling changes only when
        // no key record supplies one.
        if (*slot != 0 && resources_[*slot - 1].loose >= first) {
            // One name in two letter cases in one folder: the first in byte
            // order stands, whatever order the folder lists them in.
            LooseFile& there = looseFiles_[static_cast<std::size_t>(resources_[*slot - 1].loose)];
            const std::string thereName = there.entry ? there.name : utf8ToCp1252(there.name);
            if (*name < thereName) {
                there = std::move(file);
                resources_[*slot - 1].spelled =
                    resources_[*slot - 1].inKey() ? resources_[*slot - 1].spelled : spelled;
            }
            continue;
        }
        const auto loose = static_cast<std::int32_t>(looseFiles_.size());
        looseFiles_.push_back(std::move(file));
        // The slot holds a resource from a key or a lower folder. Its current loose file, if any,
        // goes onto the hidden chain. Its archive copy stays, so copies still lists the key's
        // copy.
        if (*slot != 0) {
            shadow(resources_[*slot - 1], true);
            resources_[*slot - 1].loose = loose;
            continue;
        }
        // A name no key lists is appended after the key records.
        IndexedResource r;
        r.spelled = spelled;
        r.upper = upperOf(spelled);
        r.type = *type;
        r.loose = loose;
        *slot = static_cast<std::uint32_t>(resources_.size() + 1);
        resources_.push_back(r);
    }
}

std::string ResourceIndex::archiveWhere(std::size_t k) const {
    // An out-of-range number, or an archive of chitin.key, or any archive of an index built from a
    // key alone, gives the key's own path or just its number.
    if (k >= archives_.size()) return "archive " + std::to_string(k);
    const int root = archiveRoot(k);
    if (root < 0 || !sources_) return archives_[k].path;
    std::string inside = archives_[k].path;
    std::replace(inside.begin(), inside.end(), '\\', '/');
    return sources_->roots[static_cast<std::size_t>(root)].shown + "/" + inside;
}

// The order is the winning loose file, then the hidden loose files, then the winning archive, then
// the hidden archives, each chain in its own order. Without useOverride, the winning archive comes
// first and is the one left unshadowed.
std::vector<ResourceCopy> ResourceIndex::copies(const IndexedResource& r, bool useOverride) const {
    std::vector<ResourceCopy> out;
    auto looseCopy = [&](std::int32_t k) {
        ResourceCopy c;
        c.loose = true;
        c.looseFile = k;
        const LooseFile& f = looseAt(k);
        if (f.folder >= 0 && sources_) {
            const LooseFolder& folder = sources_->folders[static_cast<std::size_t>(f.folder)];
            c.where = sources_->shownPath(folder.root, folder.folder + "/" + f.name);
        } else {
            c.where = "override\\" + f.name;
        }
        out.push_back(std::move(c));
    };
    auto archiveCopy = [&](std::int32_t archive, std::uint32_t locator) {
        ResourceCopy c;
        c.archive = archive;
        c.locator = locator;
        c.where = archiveWhere(static_cast<std::size_t>(archive));
        out.push_back(std::move(c));
    };
    if (useOverride) {
        if (r.loose >= 0) looseCopy(r.loose);
        for (std::int32_t h = r.shadowed; h >= 0; h = hidden_[static_cast<std::size_t>(h)].next)
            if (hidden_[static_cast<std::size_t>(h)].loose >= 0)
                looseCopy(hidden_[static_cast<std::size_t>(h)].loose);
    }
    if (r.archive >= 0) archiveCopy(r.archive, r.locator);
    for (std::int32_t h = r.shadowed; h >= 0; h = hidden_[static_cast<std::size_t>(h)].next) {
        const Hidden& x = hidden_[static_cast<std::size_t>(h)];
        if (x.archive >= 0) archiveCopy(x.archive, x.locator);
    }
    // Every copy after the first is marked hidden, whatever its kind.
    for (std::size_t k = 1; k < out.size(); ++k)
        out[k].shadowed = true;
    return out;
}

const IndexedResource* ResourceIndex::find(std::string_view name, std::int16_t type) const {
    // Refuses a NAME that pack could not tell apart from another: more than 8 bytes, or one with a
    // NUL, since "AB\0" would pack like "AB". An empty table, with nothing ever grown, is refused
    // too, because slotOf needs one slot or more.
    if (name.empty() || name.size() > 8 || name.find('\0') != std::string_view::npos ||
        slots_.empty())
        return nullptr;
    const std::uint32_t slot = slots_[slotOf(upperOf(pack(name)), type)];
    return slot == 0 ? nullptr : &resources_[slot - 1];
}

std::string locateKeyArchive(const std::string& bgpath, const KeyArchive& a) {
    if (a.path.empty()) return {};
    // The key's own path is tried first, as its folder plus its file name. Only then is a.name
    // tried in the folder targetdirFor gives. An empty path finds nothing.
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
    // The key is an entry's low 14 locator bits. emplace keeps the first entry when two claim the
    // same index.
    std::unordered_map<std::uint32_t, std::int64_t> byIndex;  // low 14 bits -> entry
    std::unordered_map<std::uint32_t, std::int64_t> byTileset;
};

// Only a reference is kept, so the index must outlive the reader.
ResourceReader::ResourceReader(const ResourceIndex& index) : index_(index) {}
ResourceReader::~ResourceReader() {
#ifndef _WIN32
    // A folder whose open failed is cached as -1 and is skipped here.
    for (auto& [dir, fd] : dirFds_)
        if (fd >= 0) ::close(fd);
#endif
}

// Both successes and errors are cached by position. A missing archive is reported again without
// another disk search, and the Opened pointer stays valid because the map owns it through
// unique_ptr.
Result<ResourceReader::Opened*> ResourceReader::open(int position) {
    if (auto hit = opened_.find(position); hit != opened_.end()) return hit->second.get();
    if (auto hit = failed_.find(position); hit != failed_.end()) return hit->second;
    auto attempt = [&]() -> Result<std::unique_ptr<Opened>> {
        const auto& archives = index_.archives();
        // INT32_MAX, from a DLC locator past its key's archives, fails here too.
        if (position < 0 || static_cast<std::size_t>(position) >= archives.size()) {
            return Error::make(kBadRecord, displayPath(mapToHost(index_.bgpath() + "chitin.key")),
                               "names archive " + std::to_string(position) + " of the " +
                                   std::to_string(archives.size()) + " in its table");
        }
        auto archive = openArchive(static_cast<std::size_t>(position));
        if (!archive) return archive.error();
        auto tables = archive->tables();
        if (!tables) return tables.error();
        // The archive's tables are read once. Each look-up after that goes through the two maps
        // and never walks the tables.
        auto o = std::make_unique<Opened>(Opened{
            std::move(*archive), std::move(tables->entries), std::move(tables->tilesets), {}, {}});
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

Result<Archive> ResourceReader::openArchive(std::size_t position) {
    const KeyArchive& a = index_.archives()[position];
    const int root = index_.archiveRoot(position);
    // A DLC's archive is found in its zip by the key's path. Any other archive is searched for on
    // disk.
    if (root >= 0) {
        // An archive a DLC's key names lies inside that DLC's zip.
        const GameRoot& dlc = index_.sources()->roots[static_cast<std::size_t>(root)];
        const ZipEntry* e = dlc.zip->find(a.path);
        if (!e)
            return Error::make(kFileNotFound, displayPath(dlc.path),
                               "holds no " + a.path + ", which its " + dlc.keyName + " names");
        return Archive::openInZip(*dlc.zip, *e);
    }
    std::string found = locateKeyArchive(index_.bgpath(), a);
    if (found.empty()) {
        return Error::make(kFileNotFound, displayPath(mapToHost(index_.bgpath() + a.path)),
                           "the archive is not on disk");
    }
    return Archive::open(mapToHost(found));
}

Result<ResourcePlace> ResourceReader::place(const IndexedResource& r, bool useOverride) {
    ResourcePlace p;
    // loose_ is reused, so each loose place() overwrites the path that an earlier
    // ResourcePlace::file points at. A zip entry's size comes from the entry, since its shown path
    // cannot be opened.
    if (useOverride && r.inOverride()) {
        const LooseFile& f = index_.looseAt(r.loose);
        loose_ = index_.loosePath(r.loose);
        p.file = &loose_;
        p.loose = true;
        if (f.entry) {
            p.size = static_cast<std::int64_t>(f.entry->size);
            return p;
        }
#ifndef _WIN32
        // By name in its folder, opened once: find over 40,000 loose files
        // would otherwise walk each whole path and open each file.
        auto dir = dirFds_.find(f.dir);
        // A folder that fails to open is cached as -1. Its files then fall back to fileLength on
        // the full path.
        if (dir == dirFds_.end())
            dir = dirFds_
                      .emplace(f.dir, ::open(index_.dirPath(f.dir).c_str(),
                                             O_RDONLY | O_DIRECTORY | O_CLOEXEC))
                      .first;
        struct stat st;
        if (dir->second >= 0 && ::fstatat(dir->second, f.name.c_str(), &st, 0) == 0 &&
            S_ISREG(st.st_mode)) {
            p.size = st.st_size;
            return p;
        }
#endif
        auto length = fileLength(*p.file);
        if (!length) return length.error();
        p.size = *length;
        return p;
    }
    // Reached when useOverride is false or there is no loose file: without a key copy, there is
    // nothing to read.
    if (!r.inKey())
        return Error::make(kFileNotFound, cp1252ToUtf8(r.text()), "the key does not name it");
    auto opened = open(r.archive);
    if (!opened) return opened.error();
    Opened& o = **opened;
    // This points into the Opened held in opened_, so it stays valid as long as the reader.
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
    // A .TIS whose bits 14 to 19 are zero looks for tileset 0, unless the archive has a file entry
    // numbered index(), which then wins. With non-zero bits, it is a tileset even when none is
    // found, and it fails as notThere.
    if (r.type == kTisType) {
        tiles = o.byTileset.find((r.locator >> 14) & 0x3F);
        if (!r.tileset() && o.byIndex.count(r.index())) tiles = o.byTileset.end();
    }
    if (r.tileset() || tiles != o.byTileset.end()) {
        auto hit = tiles;
        if (hit == o.byTileset.end()) return notThere();
        const BifTileset& t = o.tilesets[static_cast<std::size_t>(hit->second)];
        // Tilesets are numbered after every file entry of the archive.
        p.position = o.archive.entryCount() + hit->second;
        p.offset = t.offset;
        p.size = t.tisSize();
        p.header = tisHeader(t);
        // p.size counts the built header, which the archive does not hold, so only the rest is
        // checked against the archive's size.
        if (!rangeInside(p.offset, p.size - kTisHeader, o.archive.size())) {
            return Error::make(kInputPastEnd, displayPath(*p.file),
                               "tileset " + std::to_string(hit->second) + " reaches outside the " +
                                   std::to_string(o.archive.size()) + "-byte archive");
        }
        return p;
    }
    // A file entry is found by the locator's low 14 bits, the same key byIndex was built on.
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
        const LooseFile& lf = index_.looseAt(r.loose);
        // The zip is opened again on each call and the entry streamed straight into out. The size
        // returned is the entry's recorded size.
        if (lf.entry) {
            const GameRoot& dlc = index_.sources()->roots[static_cast<std::size_t>(lf.root)];
            auto zip = File::openRead(dlc.path);
            if (!zip) return zip.error();
            if (auto w = dlc.zip->readEntry(
                    *zip, *lf.entry, [&](std::span<const std::uint8_t> b) { return out.write(b); });
                !w)
                return w.error();
            return p->size;
        }
        auto f = File::openRead(*p->file);
        if (!f) return f.error();
        // The whole file is copied, and its size is measured again at open rather than taken from
        // place.
        if (auto w = copyPieces(*f, 0, f->size(), out, buffer_); !w) return w.error();
        return f->size();
    }
    // Found by at(), which relies on place having opened this archive just above.
    Opened& o = *opened_.at(r.archive);
    if (!p->header.empty()) {
        if (auto w = out.write(p->header); !w) return w.error();
    }
    // The header is written first, then only the body, which is the size less the header.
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
    // A zip entry is read whole by readWhole, with the same limit passed on.
    if (p->loose && index_.looseAt(r.loose).entry) {
        const LooseFile& lf = index_.looseAt(r.loose);
        const GameRoot& dlc = index_.sources()->roots[static_cast<std::size_t>(lf.root)];
        auto zip = File::openRead(dlc.path);
        if (!zip) return zip.error();
        return dlc.zip->readWhole(*zip, *lf.entry, limit);
    }
    // The file is opened again, and its size at that moment is the one checked against limit and
    // read.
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
    // The buffer begins as a copy of the tileset header, which is empty for any other resource.
    // The body is read in after it, so a tileset comes out header first.
    std::vector<std::uint8_t> bytes(p->header);
    const std::size_t head = bytes.size();
    bytes.resize(static_cast<std::size_t>(size));
    std::span<std::uint8_t> body(bytes.data() + head, bytes.size() - head);
    // An archive's body is read at its offset, from the Opened that place cached.
    if (loose) {
        if (auto rd = loose->readExact(0, body, "the file"); !rd) return rd.error();
    } else if (auto rd = opened_.at(r.archive)->archive.readExact(p->offset, body, "the resource");
               !rd) {
        return rd.error();
    }
    return bytes;
}

}  // namespace hd
