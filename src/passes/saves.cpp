/*
 * Finds the game's save folders and turns a save's container into a folder of files and back.
 * listSaves walks the install and then each profile folder through addSavesOf, which hands every
 * subfolder of each save kind to readSave; findSave picks one save from that list or reads a
 * folder it is given directly. unpackSave and packSave work on the container through SavFile and
 * SavWriter. Each one checks all the names before any file is written, so a name clash fails
 * before any output exists.
 */
#include "saves.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "archive.h"
#include "keyfile.h"
#include "sav.h"
#include "text.h"

namespace hd {
namespace {

namespace fs = std::filesystem;

// Converts a file time to Unix seconds by its distance from now: a file written 90 seconds ago
// maps to the system clock's now minus 90 seconds.
std::int64_t secondsOf(fs::file_time_type t) {
    // The file clock's epoch differs between systems; its distance from now
    // does not.
    const auto sys = std::chrono::system_clock::now() +
                     std::chrono::duration_cast<std::chrono::system_clock::duration>(
                         t - fs::file_time_type::clock::now());
    return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

// Counts every regular file and keeps the newest write time. The folder is a save only when one of
// its files is BALDUR.SAV or BALDUR.GAM, compared upper-cased so any letter case matches. A
// listing error ends the scan early, and a file whose status cannot be read is skipped instead of
// failing the folder.
std::optional<SaveGame> readSave(const HostPath& folder, const std::string& kind, bool inProfile) {
    SaveGame s;
    s.folder = folder;
    s.kind = kind;
    s.inProfile = inProfile;
    bool isSave = false;
    std::error_code ec;
    std::optional<fs::file_time_type> newest;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc)) continue;
        ++s.files;
        const std::string name = asciiUpper(displayPath(it->path().filename()));
        if (name == "BALDUR.SAV" || name == "BALDUR.GAM") isSave = true;
        auto t = it->last_write_time(fileEc);
        if (!fileEc && (!newest || t > *newest)) newest = t;
    }
    if (!isSave) return std::nullopt;
    // When no write time could be read, time stays 0.
    if (newest) s.time = secondsOf(*newest);
    const std::string base = displayPath(folder.filename());
    // Splits leading digits and a dash from the name: "000000001-Quick-Save" gives number 1 and
    // name "Quick-Save". At most 18 digits are taken, so stoll cannot overflow an int64, whose
    // limit has 19. A name without digits, without a dash after them, or made of digits alone
    // keeps number -1 and the whole name.
    std::size_t digits = 0;
    while (digits < base.size() && base[digits] >= '0' && base[digits] <= '9')
        ++digits;
    if (digits > 0 && digits <= 18 && digits < base.size() && base[digits] == '-') {
        s.number = std::stoll(base.substr(0, digits));
        s.name = base.substr(digits + 1);
    } else {
        s.name = base;
    }
    return s;
}

// Adds one root's saves in kSaveKinds order, and missing kind folders are skipped. The name of the
// folder that names.resolve returns becomes each save's kind. Saves without a number carry -1, so
// the sort puts them before every numbered save of their kind.
void addSavesOf(const HostPath& root, bool inProfile, std::vector<SaveGame>& out) {
    FolderNames names(root);
    for (const char* kind : kSaveKinds) {
        const HostPath dir = names.resolve(kind);
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) continue;
        std::vector<SaveGame> found;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code dirEc;
            if (!it->is_directory(dirEc)) continue;
            if (auto s = readSave(it->path(), displayPath(dir.filename()), inProfile))
                found.push_back(std::move(*s));
        }
        std::sort(found.begin(), found.end(), [](const SaveGame& a, const SaveGame& b) {
            if (a.number != b.number) return a.number < b.number;
            return a.name < b.name;
        });
        out.insert(out.end(), found.begin(), found.end());
    }
}

Error saveError(const HostPath& p, const std::string& detail) {
    return Error::make(kBadRecord, displayPath(p), detail);
}

}  // namespace

// floor splits the seconds into a day and the time within it, so a negative value still gives a
// time of day: -1 becomes 1969-12-31 23:59:59.
std::string saveTimeText(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds t{std::chrono::seconds{seconds}};
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss hms{t - day};
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buf;
}

std::optional<SaveGame> readSaveFolder(const HostPath& folder, std::string kind, bool inProfile) {
    return readSave(folder, kind, inProfile);
}

// An empty bgpath stands for the current folder. The install's saves come first with inProfile
// false, then each profile folder's saves in the order the folders are given.
std::vector<SaveGame> listSaves(const std::string& bgpath,
                                const std::vector<HostPath>& profileFolders) {
    std::vector<SaveGame> saves;
    addSavesOf(mapToHost(bgpath.empty() ? std::string(".") : bgpath), false, saves);
    for (const auto& p : profileFolders)
        addSavesOf(p, true, saves);
    return saves;
}

// A name that is an existing folder is read directly, and its kind comes from the parent folder's
// name. Such a folder fails when it holds neither BALDUR.SAV nor BALDUR.GAM. Otherwise the name
// matches numbers or names, and exactly one hit is the result.
Result<SaveGame> findSave(const std::vector<SaveGame>& saves, std::string_view named) {
    const std::string wanted(named);
    // A folder's path first: the save need not belong to the game.
    std::error_code ec;
    const HostPath asPath = mapToHost(wanted);
    if (!wanted.empty() && fs::is_directory(asPath, ec)) {
        if (auto s = readSave(asPath, displayPath(asPath.parent_path().filename()), false))
            return *s;
        return Error::make(kFileNotFound, displayPath(asPath), "holds no BALDUR.SAV");
    }
    // Only digits, at most 18 of them, so the stoll in the loop cannot overflow; "007" matches
    // number 7.
    const bool number =
        !wanted.empty() && wanted.size() <= 18 &&
        std::all_of(wanted.begin(), wanted.end(), [](char c) { return c >= '0' && c <= '9'; });
    std::vector<const SaveGame*> hits;
    for (const auto& s : saves) {
        if (number ? s.number == std::stoll(wanted) : iequals(s.name, wanted)) hits.push_back(&s);
    }
    if (hits.size() == 1) return *hits.front();
    if (hits.empty()) {
        return Error::make(kFileNotFound, wanted,
                           "no save of the game has that " +
                               std::string(number ? "number" : "name or folder") +
                               " ('harrowdig-cli saves' lists them)");
    }
    std::string folders;
    for (const auto* s : hits)
        folders += "\n  " + displayPath(s->folder);
    return Error::make(
        kBadRecord, wanted,
        std::to_string(hits.size()) + " saves answer to it; name one by its folder:" + folders);
}

HostPath saveContainerOf(const HostPath& folder) {
    FolderNames names(folder);
    return names.resolve("BALDUR.SAV");
}

// Names are converted from Windows-1252 to UTF-8 and passed through safeComponent, and clashes are
// found on the lower-cased result. The map keeps the first index, so if entry 2 is "A.STO" and
// entry 5 is "a.sto", the error reports entry 5 as having the name of entry 2.
Result<std::int64_t> unpackSave(
    const HostPath& sav, const HostPath& outDir,
    const std::function<void(const std::string&, std::int64_t)>& written) {
    auto file = SavFile::open(sav);
    if (!file) return file.error();
    const auto& entries = file->entries();
    // Every name first, so that a clash costs no file.
    std::vector<std::string> names;
    std::map<std::string, std::size_t> seen;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        names.push_back(safeComponent(cp1252ToUtf8(entries[k].name)));
        auto [at, fresh] = seen.emplace(asciiLower(names.back()), k);
        if (!fresh) {
            return saveError(sav, savEntryLabel(k, entries[k].name) + " has the name of " +
                                      savEntryLabel(at->second, entries[at->second].name));
        }
    }
    std::error_code ec;
    fs::create_directories(outDir, ec);
    if (ec) return hostError(ec, outDir, "creating the folder");
    // Declared outside the loop, so every entry's read reuses the same two buffers.
    std::vector<std::uint8_t> bytes, packed;
    std::int64_t count = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (auto r = file->read(k, bytes, packed); !r) return r.error();
        // Each file goes through begin, write and commit in turn. A failure returns at once, and
        // the files already committed stay on disk.
        auto out = OutputFile::begin(outDir / hostPathFromUtf8(names[k]));
        if (!out) return out.error();
        if (auto r = out->write(bytes); !r) return r.error();
        if (auto r = out->commit(); !r) return r.error();
        if (written) written(names[k], static_cast<std::int64_t>(bytes.size()));
        ++count;
    }
    return count;
}

// Builds the entry order in three steps. First it collects the folder's regular files keyed by
// lower-cased Windows-1252 name, then it takes those that like names in its order and stored
// spelling, then the rest sorted by listOrderLess. The writer is committed only after every entry
// has been added.
Result<std::int64_t> packSave(const HostPath& dir, const HostPath& to, const HostPath& like) {
    // The folder's files by their 8-bit names, letter case folded for the match.
    struct Source {
        HostPath path;
        std::string name;  // 8-bit
    };
    std::map<std::string, Source> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc)) continue;
        const std::string shown = displayPath(it->path().filename());
        if (isLeftoverTemp(shown)) continue;
        if (fs::equivalent(it->path(), to, fileEc)) continue;  // the old container itself
        const std::string name = utf8ToCp1252(shown);
        // The name survives the round trip only when every character exists in Windows-1252.
        if (cp1252ToUtf8(name) != shown)
            return saveError(it->path(), "has a name the save cannot hold (not Windows-1252)");
        // Files that differ only in letter case share one key, so the second one is an error
        // rather than being dropped.
        if (!files.emplace(asciiLower(name), Source{it->path(), name}).second)
            return saveError(it->path(), "repeats the name of another file, letter case aside");
    }
    if (ec) return hostError(ec, dir, "listing the folder");

    std::vector<const Source*> order;
    std::vector<std::string> stored;
    std::set<std::string> taken;
    if (!like.empty()) {
        auto old = SavFile::open(like);
        if (!old) return old.error();
        for (const auto& e : old->entries()) {
            auto hit = files.find(asciiLower(e.name));
            // A like entry whose file is gone is skipped, and taken stops a name that like lists
            // twice from being added twice.
            if (hit == files.end() || !taken.insert(hit->first).second) continue;
            order.push_back(&hit->second);
            stored.push_back(e.name);
        }
    }
    std::vector<const Source*> rest;
    for (const auto& [lower, src] : files)
        if (!taken.count(lower)) rest.push_back(&src);
    // files iterates in lower-cased key order, and the stable sort keeps that order among names
    // that listOrderLess ranks equal.
    std::stable_sort(rest.begin(), rest.end(), [](const Source* a, const Source* b) {
        return listOrderLess(a->name, b->name);
    });
    for (const Source* s : rest) {
        order.push_back(s);
        stored.push_back(s->name);
    }

    auto w = SavWriter::begin(to);
    if (!w) return w.error();
    std::vector<std::uint8_t> bytes;
    for (std::size_t k = 0; k < order.size(); ++k) {
        auto f = File::openRead(order[k]->path);
        if (!f) return f.error();
        // The size is checked before the resize, so a file past kMaxSavEntry never sizes the
        // buffer.
        if (f->size() > static_cast<std::int64_t>(kMaxSavEntry))
            return saveError(order[k]->path, "is larger than a save's entry can be");
        bytes.resize(static_cast<std::size_t>(f->size()));
        if (auto r = f->readExact(0, bytes, "the file"); !r) return r.error();
        if (auto r = w->add(stored[k], bytes); !r) return r.error();
    }
    if (auto r = w->commit(); !r) return r.error();
    return static_cast<std::int64_t>(order.size());
}

}  // namespace hd
