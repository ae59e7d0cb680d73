/*
 * Plans and runs the extraction of every archive a game uses. planWholeGame lists chitin.key's
 * archives, then the DLC archives that findGameSources turns up, and gives each one an output
 * folder and log name that no other archive in the plan uses, ignoring letter case.
 * extractWholeGame hands the archives that are on disk to a pool of worker threads, largest first.
 * Each worker opens one archive, fills a Selection for it and runs the whole-archive pass. The
 * workers share the next index, the finished count and the results under one mutex, while
 * per-archive progress is kept in atomics that the calling thread reads through tick.
 */
#include "extractall.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "archive.h"
#include "bif.h"
#include "resindex.h"
#include "selection.h"
#include "text.h"

namespace hd {
namespace {

// A DLC archive is first chosen through chooseDlcArchive, which fills s with its zip, entry and
// key, and is then opened from s. A key archive opens straight from its path on disk. A failed
// open or table check returns before total is set, so that archive's progress stays at zero.
Result<PassSummary> extractOne(const std::string& bgpath, const WholeArchive& w,
                               const std::string& outputRoot, ArchiveProgress& progress,
                               int inflateThreads) {
    Selection s;
    if (w.dlc) {
        if (auto r = chooseDlcArchive(s, *w.sources, *w.dlc); !r) return r.error();
    }
    auto archive = w.dlc ? openArchive(s) : Archive::open(mapToHost(w.file));
    if (!archive) return archive.error();
    if (auto r = archive->checkTables(); !r) return r.error();
    progress.total = archive->size();
    s.BGpath = bgpath;
    s.targetdir = w.key.path.substr(0, w.key.path.size() - fileNameOf(w.key.path).size());
    // The pass names its folder and log after targetfile: the planned folder.
    s.targetfile = w.folder;
    // Only a key archive has a disk path; a DLC's found stays as chooseDlcArchive cleared it.
    if (!w.dlc) s.found = w.file;
    s.nbfile = s.nbfile_2 = archive->entryCount();
    s.nbtiles = archive->tilesetCount();
    s.begin_i = 1;
    s.keyPosition = w.key.position;
    s.biffid = biffidOf(w.key);
    PassCallbacks cb;
    // Runs on the worker thread; copied is atomic so tick can read it from the calling thread
    // while this adds to it.
    cb.copied = [&](std::int64_t n) { progress.copied += n; };
    cb.fastCopy = true;
    cb.inflateThreads = inflateThreads;
    return extractOpenArchive(*archive, s, cb, outputRoot);
}

}  // namespace

Result<std::vector<WholeArchive>> planWholeGame(const std::string& bgpath) {
    GameOptions options;
    options.bgpath = bgpath;
    return planWholeGame(options);
}

Result<std::vector<WholeArchive>> planWholeGame(const GameOptions& options) {
    const std::string& bgpath = options.bgpath;
    auto archives = readKeyArchives(mapToHost(bgpath + "chitin.key"));
    if (!archives) return archives.error();
    std::vector<WholeArchive> plan;
    std::set<std::string> used;  // folder and log names, lower-cased
    // A folder is also taken when an earlier archive's log has that name. An archive whose base is
    // "A.log" would otherwise collide with A's log.
    auto taken = [&](const std::string& folder) {
        return used.count(asciiLower(folder)) || used.count(asciiLower(folder + ".log"));
    };
    for (const auto& a : *archives) {
        WholeArchive w;
        w.key = a;
        w.file = locateKeyArchive(bgpath, a);
        // An archive not on disk still gets a plan slot with an empty file and folder. That keeps
        // plan indices in key order and lines them up with the results.
        if (!w.file.empty()) {
            // diskSize stays 0 when the length cannot be read, so that archive sorts last.
            if (auto n = fileLength(mapToHost(w.file))) w.diskSize = *n;
            std::string base(fileNameOf(a.path.empty() ? a.name : a.path));
            if (base.size() > 4 && iequals(base.substr(base.size() - 4), ".bif"))
                base.resize(base.size() - 4);
            w.folder = safeComponent(base);
            // Tries base~POSITION, then base~POSITION_1, _2 and so on. For example, movies\X.bif
            // keeps X, and data\X.bif at key position 7 becomes X~7, or X~7_1 if X~7 is already
            // used.
            for (int n = 0; taken(w.folder); ++n) {
                w.renamed = true;
                w.folder = safeComponent(base + "~" + std::to_string(a.position) +
                                         (n ? "_" + std::to_string(n) : ""));
            }
            used.insert(asciiLower(w.folder));
            used.insert(asciiLower(w.folder + ".log"));
        }
        plan.push_back(std::move(w));
    }
    auto sources = findGameSources(options);
    if (!sources) return sources.error();
    // Each DLC entry of the plan holds this one GameSources, whose zips its entry pointers point
    // into, so they outlive the call.
    auto shared = std::make_shared<const GameSources>(std::move(*sources));
    for (auto& d : dlcArchives(*shared)) {
        WholeArchive w;
        w.key = d.key;
        // A null entry means the zip lacks the archive: file stays empty and the archive is never
        // extracted.
        if (d.entry) {
            w.file = d.where;
            w.diskSize = static_cast<std::int64_t>(d.entry->packedSize);
            std::string base(fileNameOf(d.key.path.empty() ? d.key.name : d.key.path));
            if (base.size() > 4 && iequals(base.substr(base.size() - 4), ".bif"))
                base.resize(base.size() - 4);
            w.folder = safeComponent(base);
            for (int n = 0; taken(w.folder); ++n) {
                w.renamed = true;
                // Here the number is this archive's index in the plan, not a key position.
                w.folder = safeComponent(base + "~" + std::to_string(plan.size()) +
                                         (n ? "_" + std::to_string(n) : ""));
            }
            used.insert(asciiLower(w.folder));
            used.insert(asciiLower(w.folder + ".log"));
        }
        w.dlc = std::move(d);
        w.sources = shared;
        plan.push_back(std::move(w));
    }
    return plan;
}

WholeGameRun extractWholeGame(const std::string& bgpath, const std::vector<WholeArchive>& plan,
                              const std::string& outputRoot, int jobs, const ProgressTick& tick,
                              std::chrono::milliseconds interval) {
    WholeGameRun run;
    std::vector<ArchiveProgress> progress(plan.size());
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        // Every slot starts as a "not on disk" error. Only the archives that run overwrite theirs.
        run.results.emplace_back(Error::make(kFileNotFound, plan[k].key.path, "not on disk"));
        if (!plan[k].file.empty()) order.push_back(k);
    }
    // The largest first, so that no big archive starts last and runs alone.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return plan[a].diskSize > plan[b].diskSize;
    });

    // The cores are shared among the archives extracted side by side.
    const int inflateThreads = std::max(1, coreCount() / std::max(jobs, 1));
    std::mutex m;
    std::condition_variable allDone;
    std::size_t next = 0, finished = 0;
    auto work = [&]() {
        for (;;) {
            std::size_t k;
            {
                std::lock_guard lock(m);
                if (next == order.size()) return;
                // Workers take the next index in size order under the lock, and each returns once
                // every index has been handed out.
                k = order[next++];
            }
            auto result = extractOne(bgpath, plan[k], outputRoot, progress[k], inflateThreads);
            // done is atomic, so it is set outside the lock.
            progress[k].done = true;
            std::lock_guard lock(m);
            run.results[k] = std::move(result);
            // The last worker to finish wakes the calling thread.
            if (++finished == order.size()) allDone.notify_all();
        }
    };
    // No more threads than archives. With none on disk, no thread starts, the wait's predicate (0
    // == 0) is true at once and only the final tick runs.
    const std::size_t threads =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), order.size());
    std::vector<std::thread> pool;
    for (std::size_t i = 0; i < threads; ++i)
        pool.emplace_back(work);
    {
        std::unique_lock lock(m);
        // wait_for returns false only on a timeout with archives still running. The lock is
        // dropped around tick so workers can store their results meanwhile.
        while (!allDone.wait_for(lock, interval, [&] { return finished == order.size(); })) {
            lock.unlock();
            if (tick) tick(progress);
            lock.lock();
        }
    }
    for (auto& t : pool)
        t.join();
    // After the joins every archive is done, so this last tick sees final counts.
    if (tick) tick(progress);
    return run;
}

}  // namespace hd
