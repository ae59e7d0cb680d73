#include "extract.h"

#include <map>
#include <set>

#include "text.h"

namespace hd {
namespace {

// The file name for one entry: NAME.EXT made safe, or with the entry's
// position added when this pass has written that name already.
std::string uniqueName(const std::string& name, const std::string& ext, std::int64_t position,
                       std::set<std::string>& used) {
    std::string file = safeComponent(name + "." + ext);
    for (int n = 0; !used.insert(asciiLower(file)).second; ++n) {
        file = safeComponent(name + "~" + std::to_string(position) +
                             (n ? "_" + std::to_string(n) : "") + "." + ext);
    }
    return file;
}

}  // namespace

Result<PassSummary> extractArchive(const Selection& s, const PassCallbacks& cb,
                                   const std::string& outputRoot) {
    if (s.targetfile.empty()) return Error::make(kBadFileName, {}, "no archive is selected");
    auto archive = File::openRead(mapToHost(s.archivePath()));
    if (!archive) return archive.error();
    if (auto r = checkTable(*archive, s.nbfile); !r) return r.error();

    const std::string base = outputRoot + safeComponent(s.targetfile);
    PassSummary summary;
    summary.folder = mapToHost(base);
    auto exists = probeDir(summary.folder);
    if (!exists) return exists.error();
    if (!*exists) {
        if (auto r = makeDir(summary.folder); !r) return r.error();
    }
    summary.log = mapToHost(base + ".log");
    auto log = OutputFile::begin(summary.log);
    if (!log) return log.error();

    KeyNameScan scan;
    if (auto r = scan.startscan(mapToHost(s.keyPath())); !r) return r.error();

    // Read once per pass, so that each file resolves its letter case without a
    // folder scan, by the same rule as every other path.
    FolderNames folder(summary.folder);
    std::set<std::string> used;
    std::vector<std::uint8_t> buffer;
    std::string logText;
    std::optional<Error> failure;
    const std::int64_t first = s.begin_i > 0 ? s.begin_i - 1 : 0;
    for (std::int64_t k = first; k < s.nbfile; ++k) {
        auto entry = readbifentry(*archive, entryOffset(k));
        if (!entry) {
            failure = entry.error();
            break;
        }
        std::string name = scan.findname(*entry, s.biffid, static_cast<std::int32_t>(k));
        std::string file = uniqueName(name, typeextension(entry->restype), k, used);
        HostPath target = folder.resolve(file);
        auto copied = [&]() -> Result<void> {
            if (auto r = checkInside(*archive, k, entry->offset, entry->size); !r) return r;
            auto out = OutputFile::begin(target);
            if (!out) return out.error();
            if (auto r = copyPieces(*archive, entry->offset, entry->size, *out, buffer); !r)
                return r;
            return out->commit();
        }();
        if (!copied) {
            failure = copied.error();
            break;
        }
        logText += file + "\r\n";
        ++summary.entries;
        summary.bytes += entry->size;
        if (cb.written) cb.written(file, entry->size);
        if (cb.progress) {
            double q = static_cast<double>(k - s.begin_i + 1) / static_cast<double>(s.nbfile);
            cb.progress(static_cast<float>(q * 100.0));
        }
        if (cb.repaint) cb.repaint();
    }
    if (cb.progress) cb.progress(0.0f);

    // The log lists what was written, also when the pass stopped early.
    auto logged =
        log->write({reinterpret_cast<const std::uint8_t*>(logText.data()), logText.size()});
    if (logged) logged = log->commit();
    if (failure) return *failure;
    if (!logged) return logged.error();
    return summary;
}

Listing listEntries(const Selection& s, const ProgressFn& progress) {
    Listing listing;
    auto finish = [&](std::optional<Error> e) {
        listing.error = std::move(e);
        if (progress) progress(0.0f);
        return std::move(listing);
    };
    auto archive = File::openRead(mapToHost(s.archivePath()));
    if (!archive) return finish(archive.error());
    if (auto r = checkTable(*archive, s.nbfile_2); !r) return finish(r.error());
    KeyNameScan scan;
    if (auto r = scan.startscan(mapToHost(s.keyPath())); !r) return finish(r.error());
    for (std::int64_t k = 0; k < s.nbfile_2; ++k) {
        auto entry = readbifentry(*archive, entryOffset(k));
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
    return finish(std::nullopt);
}

Result<void> prepareWorkDir(const std::string& outputRoot) {
    HostPath dir = mapToHost(outputRoot + kWorkDir);
    auto exists = probeDir(dir);
    if (!exists) return exists.error();
    if (*exists) {
        std::error_code ec;
        if (!std::filesystem::is_directory(dir, ec))
            return Error::make(kPathFileAccess, displayPath(dir), "is a file, not a folder");
        return {};
    }
    return makeDir(dir);
}

Result<std::int64_t> extractEntry(const Selection& s, std::int32_t k, const std::string& itemText,
                                  const ProgressFn& progress, const std::string& outputRoot) {
    Placement place;
    {
        auto archive = File::openRead(mapToHost(s.archivePath()));
        if (!archive) {
            if (progress) progress(0.0f);
            return archive.error();
        }
        auto p = readplacement(*archive, k);
        if (!p) {
            if (progress) progress(0.0f);
            return p.error();
        }
        place = *p;
    }
    std::string dest = outputRoot + "workdir\\" + safeComponent(itemText);
    if (auto r = copyrange(s.archivePath(), dest, place.offset, place.size, progress); !r)
        return r.error();
    return static_cast<std::int64_t>(place.size);
}

}  // namespace hd
