// extract ARCHIVE, extract ARCHIVE NAME.EXT..., extract --all: the
// whole-archive pass, the chosen entries into WorkDir, and every archive.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

#include "archive.h"
#include "bif.h"
#include "command.h"
#include "extract.h"
#include "extractall.h"
#include "hostfs.h"
#include "selection.h"
#include "text.h"

namespace hd::cli {
namespace {

// The bytes a whole-archive pass copies: the sizes in the entry table. A table
// it cannot read counts as empty; the pass itself then reports why.
std::int64_t tableBytes(const Selection& s) {
    auto archive = openArchive(s);
    if (!archive || !archive->checkTables()) return 0;
    std::int64_t total = 0;
    // k runs over the entries, then over the tilesets: with nbfile 3 and 2 tilesets it takes 0 to
    // 4. The loop stops at the first placement it cannot get.
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(s.nbfile) + archive->tilesetCount();
         ++k) {
        auto place = placementOf(*archive, k, s.nbfile);
        if (!place) break;
        // A negative size counts as 0, so the total never shrinks.
        total += std::max<std::int64_t>(place->size, 0);
    }
    return total;
}

int extractWhole(Context& c, Selection& sel, const std::optional<std::string>& out) {
    const auto start = std::chrono::steady_clock::now();
    HostPath dir;
    std::string root;
    // Without --out, root stays empty and extractArchive uses its own default folder.
    if (out && !c.outputFolder(*out, dir, root)) return kFailed;
    PassCallbacks cb;
    // The system copies a plain archive's bytes itself where it can.
    cb.fastCopy = true;
    if (c.showProgress()) {
        // The total is the table's byte count; each copied chunk advances the bar by its own size.
        c.bar.start(sel.targetfile, tableBytes(sel));
        cb.copied = [&](std::int64_t bytes) { c.bar.add(bytes); };
    }
    auto summary = extractArchive(sel, cb, root);
    c.bar.finish();
    if (!summary) return c.fail(summary.error());
    // The summary goes to the output stream; --quiet silences it but not the errors.
    if (!c.quiet) {
        c.io.out << "Extracted " << resources(summary->entries) << " (" << summary->bytes
                 << " bytes) into " << displayPath(summary->folder) << ", listed in "
                 << displayPath(summary->log) << ", in "
                 << seconds(std::chrono::steady_clock::now() - start) << "\n";
    }
    return kOk;
}

int extractChosen(Context& c, Selection& sel, const std::vector<std::string>& patterns) {
    const auto start = std::chrono::steady_clock::now();
    Listing listing = listEntries(sel);
    if (listing.error) return c.fail(*listing.error);

    // Each entry is tested against every pattern, with no early stop, so every pattern that
    // matches is marked used. The entry is still taken only once: "AR*.BAM" and "*.BAM" both mark
    // AR01.BAM, but it is written a single time.
    const std::vector<std::string>& wanted = patterns;
    std::vector<const ListedEntry*> chosen;
    std::vector<bool> used(wanted.size(), false);
    std::int64_t total = 0;
    for (const auto& e : listing.entries) {
        bool take = false;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            if (matchesPattern(wanted[i], e.text())) take = used[i] = true;
        }
        if (take) {
            chosen.push_back(&e);
            total += e.size();
        }
    }
    // Every name must be there before anything is written.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        // All or nothing: one pattern with no match fails the command before WorkDir is prepared
        // or any entry is written.
        if (!used[i])
            return c.fail(displayPath(mapToHost(sel.archivePath())) + ": holds no resource '" +
                          patterns[i] + "'");
    }

    if (auto r = prepareWorkDir(); !r) return c.fail(r.error());
    // chosen is not empty here: this path has at least one pattern, and each pattern matched an
    // entry.
    if (c.showProgress()) c.bar.start(chosen.front()->text(), total);
    std::int64_t done = 0;
    // As the whole-archive pass names them: names that come out alike ("A/B"
    // and "A_B", "CON" and "con") keep apart as NAME~P.EXT.
    PassNames names;
    // names keeps the output names already handed out, keyed by position, so two entries never
    // write to the same file.
    for (const ListedEntry* e : chosen) {
        const double size = static_cast<double>(e->size());
        ProgressFn part;
        if (c.showProgress()) {
            c.bar.setLabel(e->text());
            part = [&](float p) {
                // p is a percentage: an entry of 2000 bytes at p = 50 moves the bar to the earlier
                // entries' bytes plus 1000.
                if (p <= 0.0f) return;  // the copy's own reset to 0 at its end
                c.bar.update(done + static_cast<std::int64_t>(size * p / 100.0));
            };
        }
        // The first failing entry stops the loop, so the entries before it stay written.
        auto written =
            extractEntry(sel, e->position, names.take(e->name, e->ext, e->position), part);
        if (!written) {
            c.bar.finish();
            return c.fail(written.error());
        }
        // done adds the bytes actually written, not the listed size, and the summary reports that
        // figure.
        done += *written;
    }
    c.bar.finish();
    if (!c.quiet) {
        c.io.out << "Extracted " << resources(static_cast<std::int64_t>(chosen.size())) << " ("
                 << done << " bytes) into " << kWorkDir << ", in "
                 << seconds(std::chrono::steady_clock::now() - start) << "\n";
    }
    return kOk;
}

int extractAll(Context& c, const std::optional<std::string>& out, int jobs) {
    const auto start = std::chrono::steady_clock::now();
    // dir only names the destination in the summary; it is the current folder unless --out
    // replaces it.
    HostPath dir = std::filesystem::current_path();
    std::string root;
    if (out && !c.outputFolder(*out, dir, root)) return kFailed;
    auto plan = planWholeGame(c.game());
    if (!plan) return c.fail(plan.error());
    // 0 means no --jobs. hardware_concurrency() may return 0, so max keeps at least one job.
    if (jobs <= 0) jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

    std::int64_t total = 0;
    std::size_t onDisk = 0;
    // A plan item with an empty file is an archive not on disk; it is left out of the byte total
    // and the archive count.
    for (const auto& w : *plan) {
        if (w.file.empty()) continue;
        total += w.diskSize;
        ++onDisk;
    }
    // Progress in bytes on disk: an archive's share grows with the part of its
    // plain bytes written, so compressed archives count as much as they weigh.
    auto tick = [&](const std::vector<ArchiveProgress>& p) {
        // p runs parallel to the plan. A finished archive counts its whole disk size; one in
        // progress counts its disk size times the share of its plain bytes copied, capped at 1. At
        // 100 MB on disk with 30 of 60 plain MB copied, that is 50 MB.
        double done = 0;
        std::size_t finished = 0;
        for (std::size_t k = 0; k < plan->size(); ++k) {
            const double size = static_cast<double>((*plan)[k].diskSize);
            if (p[k].done) {
                done += size;
                ++finished;
            } else if (std::int64_t t = p[k].total; t > 0) {
                done +=
                    size * std::min(1.0, static_cast<double>(p[k].copied) / static_cast<double>(t));
            }
        }
        // The sums are worked out even when the bar is hidden; only the drawing is skipped.
        if (!c.showProgress()) return;
        c.bar.setLabel(std::to_string(finished) + " of " + std::to_string(onDisk) + " archives");
        c.bar.update(static_cast<std::int64_t>(done));
    };
    if (c.showProgress()) c.bar.start("0 of " + std::to_string(onDisk) + " archives", total);
    WholeGameRun run = extractWholeGame(c.bgpath, *plan, root, jobs, tick);
    c.bar.finish();

    std::int64_t entries = 0, bytes = 0;
    std::size_t done = 0;
    std::vector<std::string> failures;
    std::size_t notOnDisk = 0;
    // results runs parallel to the plan; an archive not on disk is counted, not treated as a
    // failure.
    for (std::size_t k = 0; k < plan->size(); ++k) {
        const WholeArchive& w = (*plan)[k];
        if (w.file.empty()) {
            ++notOnDisk;
            continue;
        }
        const auto& r = run.results[k];
        if (!r) {
            failures.push_back(describe(r.error()));
            continue;
        }
        ++done;
        entries += r->entries;
        bytes += r->bytes;
        // A renamed archive got the X~P folder because an earlier key archive already took its
        // name.
        if (w.renamed && !c.quiet)
            c.io.out << printable(w.key.path, false) << ": into " << w.folder
                     << ", as an archive before it in the key has its name\n";
    }
    if (!c.quiet) {
        c.io.out << "Extracted " << done << (done == 1 ? " archive (" : " archives (")
                 << resources(entries) << ", " << bytes << " bytes) into " << displayPath(dir)
                 << ", " << jobs << " at a time, in "
                 << seconds(std::chrono::steady_clock::now() - start) << "\n";
        if (notOnDisk > 0)
            c.io.out << notOnDisk << " of the key's archives are not on disk (see "
                     << "'harrowdig-cli archives --json')\n";
    }
    // The failures come after the summary, on the error stream, one indented line each, and give
    // status 1.
    if (failures.empty()) return kOk;
    c.io.err << kProgram << ": " << failures.size()
             << (failures.size() == 1 ? " archive failed:\n" : " archives failed:\n");
    for (const auto& f : failures)
        c.io.err << "  " << f << "\n";
    return kFailed;
}

void checkExtract(const Args& a) {
    const bool all = a.has("--all");
    // --all and an archive name exclude each other; one of the two is required.
    if (a.words.empty() && !all) throw UsageError{"extract needs an archive"};
    if (all && !a.words.empty()) throw UsageError{"extract --all takes no archive"};
    if (a.has("--jobs") && !all) throw UsageError{"--jobs goes with extract --all only"};
    // --out is refused only with named entries, because those always go to WorkDir.
    if (a.has("--out") && !all && a.words.size() > 1)
        throw UsageError{"--out goes with get, png and the whole-archive extractions only"};
    // Called here only for its range check, so a bad --jobs is a usage error before the game is
    // looked for.
    if (a.has("--jobs")) numberOption(a, "--jobs", 1, 1024);
}

int runExtract(Context& c, const Args& a) {
    if (a.has("--all"))
        return extractAll(c, a.value("--out"),
                          a.has("--jobs") ? numberOption(a, "--jobs", 1, 1024) : 0);
    Selection sel;
    if (!c.chooseNamed(a.words[0], sel)) return kFailed;
    // One word is the whole archive; more words are patterns for chosen entries.
    if (a.words.size() == 1) return extractWhole(c, sel, a.value("--out"));
    return extractChosen(c, sel, {a.words.begin() + 1, a.words.end()});
}

}  // namespace

extern const Command extractCommand{
    "extract",
    "  extract ARCHIVE [--out DIR]   every entry into the folder ARCHIVE and the log\n"
    "                                ARCHIVE.log, in the current folder or DIR\n"
    "  extract ARCHIVE NAME.EXT...   the named entries into WorkDir; a name may hold\n"
    "                                * and ?, and letter case does not matter\n"
    "  extract --all [--out DIR] [--jobs N]\n"
    "                                every archive on disk, each into its own folder\n"
    "                                and log as above, N at a time (default: one per\n"
    "                                core); an archive whose name another took first\n"
    "                                (data\\X.bif after movies\\X.bif) goes into\n"
    "                                X~P and X~P.log, P its position in the key. Goes\n"
    "                                on past an archive that fails and lists the\n"
    "                                failures at the end\n",
    0,
    SIZE_MAX,
    "an archive",
    {"--out", "--all", "--jobs"},
    checkExtract,
    runExtract};

}  // namespace hd::cli
