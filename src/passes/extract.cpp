#include "extract.h"

#include <algorithm>
#include <map>
#include <set>
#include <thread>

#include "reader.h"
#include "text.h"

namespace hd {

int coreCount() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

Result<PassSummary> extractArchive(const Selection& s, const PassCallbacks& cb,
                                   const std::string& outputRoot) {
    if (s.targetfile.empty()) return Error::make(kBadFileName, {}, "no archive is selected");
    auto archive = openArchive(s);
    if (!archive) return archive.error();
    return extractOpenArchive(*archive, s, cb, outputRoot);
}

Result<PassSummary> extractOpenArchive(Archive& opened, const Selection& s, const PassCallbacks& cb,
                                       const std::string& outputRoot) {
    if (s.targetfile.empty()) return Error::make(kBadFileName, {}, "no archive is selected");
    Archive* archive = &opened;
    // Everything that can be checked is checked before the folder and the log
    // are made: an archive that cannot be read leaves nothing that looks done.
    if (auto r = archive->checkTables(); !r) return r.error();
    if (s.nbfile > archive->entryCount()) {
        return Error::make(kInputPastEnd, displayPath(archive->path()),
                           "it holds " + std::to_string(archive->entryCount()) +
                               " entries, not the " + std::to_string(s.nbfile) + " chosen");
    }
    KeyNameScan scan;
    if (auto r = startKeyScan(scan, s); !r) return r.error();

    const std::string base = outputRoot + safeComponent(s.targetfile);
    PassSummary summary;
    summary.folder = mapToHost(base);
    // The folder is named after game data: a link in its place is refused,
    // so nothing is written, or removed, in the folder it leads to.
    if (auto r = ensureFolder(summary.folder, true); !r) return r.error();
    removeStaleTemps(summary.folder);
    summary.log = mapToHost(base + ".log");
    // The old log goes first, so a pass that is stopped leaves none that
    // lists files of another pass; the new one is replaced as every output
    // is, never opened through whatever stands at its name.
    if (auto r = removeName(summary.log); !r) return r.error();
    auto log = OutputFile::begin(summary.log);
    if (!log) return log.error();
    std::string logText;

    // Read once per pass, so that each file resolves its letter case without a
    // folder scan, by the same rule as every other path.
    FolderNames folder(summary.folder);
    PassNames names;
    std::vector<std::uint8_t> buffer;
    const std::int64_t first = s.begin_i > 0 ? s.begin_i - 1 : 0;
    const std::int64_t tiles = archive->tilesetCount();
    const double total = static_cast<double>(s.nbfile) + static_cast<double>(tiles);
    // The tilesets of an archive the key does not name carry its position themselves.
    auto write = [&](std::int64_t k, const std::string& file, std::int64_t offset,
                     std::int64_t size, const std::vector<std::uint8_t>& header) -> Result<void> {
        HostPath target = folder.resolve(file);
        if (!rangeInside(offset, size, archive->size())) {
            return Error::make(kInputPastEnd, displayPath(archive->path()),
                               "entry " + std::to_string(k) + " (offset " + std::to_string(offset) +
                                   ", size " + std::to_string(size) + ") reaches outside the " +
                                   std::to_string(archive->size()) + "-byte archive");
        }
        auto out = OutputFile::begin(target);
        if (!out) return out.error();
        if (!header.empty()) {
            if (auto r = out->write(header); !r) return r;
        }
        if (auto r =
                copyArchiveRange(*archive, offset, size, *out, buffer, {}, cb.copied, cb.fastCopy);
            !r)
            return r;
        if (auto r = out->commit(); !r) return r;
        // The log lists a file once it is whole, in the game's own
        // Windows-1252 as the classic tool wrote it.
        logText += utf8ToCp1252(file) + "\r\n";
        if (logText.size() >= 65535) {
            if (auto r = log->write(std::span(reinterpret_cast<const std::uint8_t*>(logText.data()),
                                              logText.size()));
                !r)
                return r;
            logText.clear();
        }
        ++summary.entries;
        summary.bytes += size + static_cast<std::int64_t>(header.size());
        if (cb.written) cb.written(file, size + static_cast<std::int64_t>(header.size()));
        if (cb.progress) {
            double q = static_cast<double>(k - s.begin_i + 1) / total;
            cb.progress(static_cast<float>(q * 100.0));
        }
        if (cb.repaint) cb.repaint();
        return {};
    };

    // The tables first, so that the bytes can be read ahead in the order the
    // files are written. A table that cannot be read stops the pass where it
    // would have stopped reading it entry by entry.
    std::vector<BifFileEntry> entries;
    std::vector<BifTileset> tilesets;
    std::optional<Error> tableFailure;
    // The file entries in one read; entry by entry only when that read fails,
    // to find the entry where it does.
    std::vector<std::uint8_t> table(
        static_cast<std::size_t>(kEntrySize * std::max<std::int64_t>(s.nbfile - first, 0)));
    if (archive->readExact(archive->entryOffset(first), table, "the file-entry table")) {
        for (std::size_t at = 0; at < table.size(); at += kEntrySize)
            entries.push_back(
                parseEntry(std::span<const std::uint8_t>(table).subspan(at, kEntrySize)));
    } else {
        for (std::int64_t k = first; k < s.nbfile && !tableFailure; ++k) {
            if (auto entry = archive->entry(k))
                entries.push_back(*entry);
            else
                tableFailure = entry.error();
        }
    }
    for (std::int64_t t = 0; t < tiles && !tableFailure; ++t) {
        if (auto tileset = archive->tileset(t))
            tilesets.push_back(*tileset);
        else
            tableFailure = tileset.error();
    }
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
        for (const auto& e : entries)
            ranges.emplace_back(e.offset, e.size);
        for (const auto& t : tilesets)
            ranges.emplace_back(t.offset, t.tisSize() - kTisHeader);
        archive->readAhead(ranges, cb.inflateThreads < 0 ? coreCount() : cb.inflateThreads);
    }
    struct EndReadAhead {
        Archive* a;
        ~EndReadAhead() { a->endReadAhead(); }
    } endReadAhead{archive};

    std::optional<Error> failure;
    for (std::size_t i = 0; i < entries.size() && !failure; ++i) {
        const std::int64_t k = first + static_cast<std::int64_t>(i);
        const BifFileEntry& entry = entries[i];
        std::string name = scan.findname(entry, s.biffid, static_cast<std::int32_t>(k));
        std::string file = names.take(name, typeextension(entry.restype), k);
        if (auto r = write(k, file, entry.offset, entry.size, {}); !r) failure = r.error();
    }
    for (std::size_t t = 0; t < tilesets.size() && !failure; ++t) {
        const BifTileset& tileset = tilesets[t];
        const std::int64_t k = s.nbfile + static_cast<std::int64_t>(t);
        int where = s.keyPosition >= 0 ? s.keyPosition : static_cast<int>(tileset.locator >> 20);
        std::string name = scan.findTileset(tileset, where, static_cast<std::int32_t>(k));
        std::string file = names.take(name, "TIS", k);
        if (auto r =
                write(k, file, tileset.offset, tileset.tisSize() - kTisHeader, tisHeader(tileset));
            !r)
            failure = r.error();
    }
    if (!failure) failure = tableFailure;
    if (cb.progress) cb.progress(0.0f);

    // The log lists the files written, also when a failure stopped the pass.
    Result<void> closed = log->write(
        std::span(reinterpret_cast<const std::uint8_t*>(logText.data()), logText.size()));
    if (closed) closed = log->commit();
    if (failure) return *failure;
    if (!closed) return closed.error();
    return summary;
}

Listing listEntries(const Selection& s, const ProgressFn& progress) {
    Listing listing;
    auto finish = [&](std::optional<Error> e) {
        listing.error = std::move(e);
        if (progress) progress(0.0f);
        return std::move(listing);
    };
    auto archive = openArchive(s);
    if (!archive) return finish(archive.error());
    if (auto r = archive->checkTables(); !r) return finish(r.error());
    if (s.nbfile_2 > archive->entryCount()) {
        return finish(Error::make(kInputPastEnd, displayPath(archive->path()),
                                  "it holds " + std::to_string(archive->entryCount()) +
                                      " entries, not the " + std::to_string(s.nbfile_2) +
                                      " chosen"));
    }
    KeyNameScan scan;
    if (auto r = startKeyScan(scan, s); !r) return finish(r.error());
    for (std::int64_t k = 0; k < s.nbfile_2; ++k) {
        auto entry = archive->entry(k);
        if (!entry) return finish(entry.error());
        ListedEntry e;
        e.position = static_cast<std::int32_t>(k);
        e.entry = *entry;
        e.name = scan.findname(*entry, s.biffid, e.position);
        e.listed = scan.lastFound();
        e.ext = typeextension(entry->restype);
        listing.entries.push_back(std::move(e));
        if (progress)
            progress(static_cast<float>(static_cast<double>(k + 1) /
                                        static_cast<double>(s.nbfile_2) * 100.0));
    }
    for (std::int64_t t = 0; t < archive->tilesetCount(); ++t) {
        auto tiles = archive->tileset(t);
        if (!tiles) return finish(tiles.error());
        ListedEntry e;
        e.position = static_cast<std::int32_t>(s.nbfile_2 + t);
        e.tileset = true;
        e.tiles = *tiles;
        e.entry.locatorlow = static_cast<std::int16_t>(tiles->locator & 0xFFFF);
        e.entry.locatorhigh = static_cast<std::int16_t>(tiles->locator >> 16);
        e.entry.offset = tiles->offset;
        e.entry.restype = tiles->restype;
        int where = s.keyPosition >= 0 ? s.keyPosition : static_cast<int>(tiles->locator >> 20);
        e.name = scan.findTileset(*tiles, where, e.position);
        e.listed = scan.lastFound();
        e.ext = "TIS";
        listing.entries.push_back(std::move(e));
    }
    return finish(std::nullopt);
}

Result<Placement> placementOf(Archive& archive, std::int64_t k, std::int32_t nbfile) {
    if (k < nbfile) {
        // Just the offset and size of the entry, 4 bytes into its record.
        std::uint8_t b[8];
        if (auto r = archive.readExact(archive.entryOffset(k) + 4, b, "the file-entry table"); !r)
            return r.error();
        LeReader rd(b);
        Placement p;
        p.offset = *rd.i32();
        p.size = *rd.i32();
        return p;
    }
    auto t = archive.tileset(k - nbfile);
    if (!t) return t.error();
    return Placement{t->offset, t->tisSize()};
}

Result<void> prepareWorkDir(const std::string& outputRoot) {
    // The program's own name, not game data's: a link the user put there is
    // followed.
    HostPath dir = mapToHost(outputRoot + kWorkDir);
    if (auto r = ensureFolder(dir, false); !r) return r;
    removeStaleTemps(dir);
    return {};
}

Result<LineBytes> lineBytes(Archive& archive, std::int64_t k, std::int32_t nbfile) {
    LineBytes b;
    if (k < nbfile) {
        auto p = placementOf(archive, k, nbfile);
        if (!p) return p.error();
        b.offset = p->offset;
        b.size = p->size;
    } else {
        auto t = archive.tileset(k - nbfile);
        if (!t) return t.error();
        b.header = tisHeader(*t);
        b.offset = t->offset;
        b.size = t->tisSize() - kTisHeader;
    }
    if (!rangeInside(b.offset, b.size, archive.size())) {
        return Error::make(kInputPastEnd, displayPath(archive.path()),
                           "line " + std::to_string(k) + " (offset " + std::to_string(b.offset) +
                               ", size " + std::to_string(b.size) + ") reaches outside the " +
                               std::to_string(archive.size()) + "-byte archive");
    }
    return b;
}

Result<std::int64_t> extractEntry(const Selection& s, std::int32_t k, const std::string& itemText,
                                  const ProgressFn& progress, const std::string& outputRoot) {
    auto run = [&]() -> Result<std::int64_t> {
        auto archive = openArchive(s);
        if (!archive) return archive.error();
        auto line = lineBytes(*archive, k, s.nbfile_2);
        if (!line) return line.error();
        auto out = OutputFile::begin(mapToHost(outputRoot + "workdir\\" + safeComponent(itemText)));
        if (!out) return out.error();
        if (!line->header.empty()) {
            if (auto r = out->write(line->header); !r) return r.error();
        }
        std::vector<std::uint8_t> buffer;
        if (auto r = copyArchiveRange(*archive, line->offset, line->size, *out, buffer, progress);
            !r)
            return r.error();
        if (auto r = out->commit(); !r) return r.error();
        return line->size + static_cast<std::int64_t>(line->header.size());
    };
    auto result = run();
    if (progress) progress(0.0f);
    return result;
}

}  // namespace hd
