// Every archive of the game at once: each as its whole-archive extraction
// (its folder and its log), several archives side by side on a pool of threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "extract.h"
#include "gamesources.h"
#include "keyfile.h"

namespace hd {

struct WholeArchive {
    KeyArchive key;
    std::string file;      // where it is on disk (a program path); empty when it is not
    std::string folder;    // the output folder, and folder + ".log" its log
    bool renamed = false;  // folder is not the archive's own name: another took that
    std::int64_t diskSize = 0;
    // An archive of a DLC (file is then where the user reads it is), and the
    // sources it was found among.
    std::optional<DlcArchive> dlc;
    std::shared_ptr<const GameSources> sources;
};

// Every archive the key at bgpath names, in key order, each with its own
// output folder. The first archive of a base name gets that name; a later one
// whose name is taken, ignoring letter case (data\X.bif after movies\X.bif,
// or x.bif), gets NAME~POSITION, its position in the key's table.
// The DLCs' archives follow, highest DLC first, named by the same rule with
// P their place in this plan.
Result<std::vector<WholeArchive>> planWholeGame(const std::string& bgpath);
Result<std::vector<WholeArchive>> planWholeGame(const GameOptions& options);

// What the threads report while they run; one per planned archive.
struct ArchiveProgress {
    std::atomic<std::int64_t> copied{0};  // bytes written so far
    std::atomic<std::int64_t> total{0};   // the archive's plain bytes, once it is open
    std::atomic<bool> done{false};
};

struct WholeGameRun {
    std::vector<Result<PassSummary>> results;  // one per planned archive; unused when not on disk
};

using ProgressTick = std::function<void(const std::vector<ArchiveProgress>&)>;

// Extracts every planned archive that is on disk into outputRoot (a program
// path ending in a separator, or empty for the current folder), jobs archives
// at a time, largest first. One failure stops only its own archive. tick, on
// the calling thread, sees the progress of each archive every interval while
// the threads work, and once at the end.
WholeGameRun extractWholeGame(const std::string& bgpath, const std::vector<WholeArchive>& plan,
                              const std::string& outputRoot, int jobs,
                              const ProgressTick& tick = {},
                              std::chrono::milliseconds interval = std::chrono::milliseconds(100));

}  // namespace hd
