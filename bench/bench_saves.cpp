// The benchmarks of saves, the string table's export and the check of an
// install: save extract of a 40 MiB save of 300 areas against inflating the
// same entries in one loop; tlk export of 100,000 strings; check of a game of
// 62,570 records in 191 archives, and check --deep against reading every
// archive once.
#include "bench_saves.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "archive.h"
#include "bif.h"
#include "check.h"
#include "cli.h"
#include "gamewriter.h"
#include "inflate.h"
#include "resindex.h"
#include "sav.h"
#include "saves.h"

namespace hd::bench {
namespace {

namespace fs = std::filesystem;
namespace t = hd::testing;

// Sizes for a full run; registerSaves swaps in tiny ones for smoke, in field order.
struct SaveSizes {
    int areas = 300;
    std::size_t saveBytes = std::size_t{40} << 20;  // deflated
    int strings = 100000;
    int archives = 191;
    int records = 62570;
    // Total resource bytes spread over the check game's records.
    std::size_t gameBytes = std::size_t{128} << 20;
};
SaveSizes ssizes;
// Set by registerSaves before any benchmark runs; every fixture and output folder of this module
// is made under it.
fs::path root;

// Prints the reason and ends the run with status 1.
[[noreturn]] void fail(const char* what, const std::string& why) {
    std::fprintf(stderr, "harrowdig-bench: %s failed: %s\n", what, why.c_str());
    std::exit(1);
}

// ---- save extract against inflating the same entries

const fs::path& bigSave() {
    static fs::path path;
    // Written once on first use; the empty path marks that it is not made yet.
    if (!path.empty()) return path;
    path = root / "save" / "BALDUR.SAV";
    // compressible() deflates to about two thirds: areas of 1.5 times the
    // share of the deflated size each.
    const std::size_t each = ssizes.saveBytes * 3 / 2 / static_cast<std::size_t>(ssizes.areas);
    t::SavSpec layout;
    for (int k = 0; k < ssizes.areas; ++k) {
        // "AR0000.ARE" to "AR0299.ARE" with the defaults; the buffer holds well over their 10
        // characters and terminator.
        char name[24];
        std::snprintf(name, sizeof name, "AR%04d.ARE", k);
        layout.entries.push_back({name, t::compressible(each, static_cast<unsigned>(k))});
    }
    t::writeFile(path, t::savBytes(layout));
    return path;
}

void BM_SaveExtract(benchmark::State& state) {
    const fs::path& sav = bigSave();
    const fs::path out = root / "save-out";
    for (auto _ : state) {
        // Only the removal of the previous output is untimed; the unpacking is timed whole.
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
        auto n = unpackSave(sav, out);
        if (!n) fail("save extract", describe(n.error()));
    }
    fs::remove_all(out);
}

void BM_SaveInflateLoop(benchmark::State& state) {
    const fs::path& sav = bigSave();
    for (auto _ : state) {
        // Opening the save is timed every iteration, as unpackSave, given only a path, opens it
        // too.
        auto f = SavFile::open(sav);
        if (!f) fail("opening the save", describe(f.error()));
        // Both buffers are reused for every entry within an iteration.
        std::vector<std::uint8_t> bytes, packed;
        // Inflates every entry in order into the same buffers, writing nothing out.
        for (std::size_t k = 0; k < f->entries().size(); ++k)
            if (auto r = f->read(k, bytes, packed); !r) fail("inflating", describe(r.error()));
        benchmark::DoNotOptimize(bytes.data());
    }
}

// ---- tlk export

const fs::path& tlkGame() {
    static fs::path dir;
    if (!dir.empty()) return dir;
    dir = root / "tlk-game";
    t::TlkSpec tlk;
    for (int k = 0; k < ssizes.strings; ++k) {
        // Dialogue-like lines of 20 to 200 bytes, some with a delimiter in them.
        std::string s = "String " + std::to_string(k) + ": ";
        // The target is 20 + (k * 7919) % 180, from 20 to 199 bytes; 17-byte pieces are appended
        // until the line reaches it, so it may pass it by up to 16. k = 0: "String 0: " is 10
        // bytes and one piece makes 27.
        while (s.size() < static_cast<std::size_t>(20 + (k * 7919) % 180))
            s += k % 50 == 0 ? "a ~quoted~ word, " : "words of a line, ";
        tlk.strings.push_back(std::move(s));
        // Every third string has a sound name; the others have an empty one.
        tlk.sounds.push_back(k % 3 == 0 ? "SND" + std::to_string(k % 10000) : "");
    }
    t::writeFile(dir / "dialog.tlk", t::tlkBytes(tlk));
    // An empty key: the game has no archives, only the string table.
    t::writeFile(dir / "chitin.key", t::keyBytes({}));
    return dir;
}

void exportTlk(benchmark::State& state, const char* form) {
    const fs::path& game = tlkGame();
    // Each iteration overwrites the same output file.
    const std::string out = (root / "strings.out").string();
    for (auto _ : state) {
        std::ostringstream sink, err;
        // Runs the export through the command-line entry point with its output and errors captured
        // in memory; a non-zero status fails the run with the captured errors.
        const int rc =
            cli::run({"--game", game.string(), "tlk", "export", form, "--out", out}, {sink, err});
        if (rc != 0) fail("tlk export", err.str());
    }
}
void BM_TlkExportJson(benchmark::State& state) {
    exportTlk(state, "--json");
}
void BM_TlkExportTra(benchmark::State& state) {
    exportTlk(state, "--tra");
}

// ---- check and check --deep against reading every archive once

const std::string& checkGame() {
    // Built on first call; the empty string means the game is not written yet.
    static std::string bgpath;
    if (!bgpath.empty()) return bgpath;
    const fs::path dir = root / "check-game";
    const int archives = ssizes.archives, resources = ssizes.records;
    // With the defaults 134217728 / 62570 gives a mean of 2145 bytes.
    const std::size_t mean = ssizes.gameBytes / static_cast<std::size_t>(resources);
    // One shared source of bytes: each resource is a slice of it starting below 4096 and at most
    // 1.5 times mean long, so it always fits; with mean 2145 the furthest end is 4095 + 3217 =
    // 7312, within 8386.
    const t::Bytes block = t::compressible(2 * mean + 4096, 7);
    // Resource types used in turn, by k % 8.
    static const std::int16_t kTypes[] = {1005, 1006, 1009, 1007, 1000, 4, 1011, 1012};
    t::KeySpec key;
    for (int a = 0; a < archives; ++a) {
        t::KeyBif b;
        b.path = "data\\ARC" + std::to_string(a) + ".bif";
        key.bifs.push_back(b);
    }
    for (int k = 0; k < resources; ++k)
        key.resources.push_back(
            t::res("R" + std::to_string(k), kTypes[k % 8], k % archives, k / archives));
    t::writeFile(dir / "chitin.key", t::keyBytes(key));
    for (int a = 0; a < archives; ++a) {
        t::BifSpec bif;
        // Walks archive a's records in ascending k, so the entry index k / archives matches the
        // key.
        for (int k = a; k < resources; k += archives) {
            const std::size_t size = mean / 2 + (static_cast<std::size_t>(k) * 7919) % (mean + 1);
            // Start of the slice, from 0 to 4095.
            const auto from = static_cast<std::ptrdiff_t>((k * 4099) % 4096);
            bif.entries.push_back(
                t::entry(k / archives, kTypes[k % 8],
                         t::Bytes(block.begin() + from,
                                  block.begin() + from + static_cast<std::ptrdiff_t>(size))));
        }
        // One archive in four kept compressed, as the games from CDs have them.
        const t::Bytes plain = t::bifBytes(bif);
        t::writeFile(dir / "data" / ("ARC" + std::to_string(a) + ".bif"),
                     a % 4 == 3 ? t::bifcBytes(plain, 8192) : plain);
    }
    bgpath = t::bgpathOf(dir);
    return bgpath;
}

void runCheck(benchmark::State& state, bool deep) {
    // Built before the timed loop, so creating it is not measured.
    const std::string& game = checkGame();
    for (auto _ : state) {
        CheckOptions options;
        options.deep = deep;
        auto found = checkInstall(game, options);
        if (!found) fail("check", describe(found.error()));
        // Any finding fails the run, so the fixture must check with none; the first finding is
        // reported.
        if (!found->empty()) fail("check", found->front().file + ": " + found->front().detail);
    }
}
void BM_Check(benchmark::State& state) {
    runCheck(state, false);
}
void BM_CheckDeep(benchmark::State& state) {
    runCheck(state, true);
}

void BM_ReadEveryArchive(benchmark::State& state) {
    const std::string& game = checkGame();
    // A 1 MiB read buffer reused for every read.
    std::vector<std::uint8_t> piece(1 << 20);
    for (auto _ : state) {
        // Every file in the data folder is opened as one archive.
        for (const auto& entry : fs::directory_iterator(fs::path(game) / "data")) {
            auto a = Archive::open(entry.path());
            if (!a) fail("opening an archive", describe(a.error()));
            // Reads up to the archive's size; a failed or empty read ends the run, so a short
            // archive cannot loop forever.
            for (std::int64_t pos = 0; pos < a->size();) {
                auto n = a->readAt(pos, piece);
                if (!n || *n == 0) fail("reading an archive", "short");
                pos += static_cast<std::int64_t>(*n);
            }
        }
    }
}

}  // namespace

void registerSaves(bool smoke, const std::string& scratch) {
    // Every save fixture lives under saves in the run's scratch folder.
    root = fs::path(scratch) / "saves";
    // Positional: 6 areas, a 256 KiB save, 500 strings, 5 archives, 300 records and 1 MiB of game
    // data.
    if (smoke) ssizes = SaveSizes{6, std::size_t{1} << 18, 500, 5, 300, std::size_t{1} << 20};
    // Same rules as the core benchmarks: real time in milliseconds, one iteration for smoke,
    // otherwise the given count.
    auto once = [&](benchmark::internal::Benchmark* b, int iterations) {
        b->UseRealTime()->Unit(benchmark::kMillisecond);
        if (smoke)
            b->Iterations(1);
        else if (iterations > 0)
            b->Iterations(iterations);
    };
    once(benchmark::RegisterBenchmark("SaveExtract", BM_SaveExtract), 10);
    once(benchmark::RegisterBenchmark("SaveInflateLoop", BM_SaveInflateLoop), 10);
    once(benchmark::RegisterBenchmark("TlkExportJson", BM_TlkExportJson), 10);
    once(benchmark::RegisterBenchmark("TlkExportTra", BM_TlkExportTra), 10);
    once(benchmark::RegisterBenchmark("Check", BM_Check), 10);
    once(benchmark::RegisterBenchmark("CheckDeep", BM_CheckDeep), 5);
    once(benchmark::RegisterBenchmark("ReadEveryArchive", BM_ReadEveryArchive), 5);
}

void printSaveFigures(const std::function<double(const std::string&)>& get) {
    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    // All seven must have run, since the figures pair them; otherwise one line replaces them all.
    for (const char* name : {"SaveExtract", "SaveInflateLoop", "TlkExportJson", "TlkExportTra",
                             "Check", "CheckDeep", "ReadEveryArchive"})
        if (get(name) < 0) {
            std::printf("  the figures of saves, tlk export and check: not all ran (a filter?)\n");
            return;
        }
    const double extract = get("SaveExtract"), loop = get("SaveInflateLoop");
    // Compares extracting to files against inflating alone: 260 ms against 200 ms gives 1.30,
    // still met.
    std::printf(
        "  save extract of a %.0f MiB save of %d areas: %.1f ms; inflating the same entries "
        "in one loop %.1f ms; ratio %.2f   goal <= 1.3  %s\n",
        static_cast<double>(ssizes.saveBytes) / (1 << 20), ssizes.areas, extract * 1e3, loop * 1e3,
        extract / loop, verdict(extract / loop <= 1.3));
    const double json = get("TlkExportJson"), tra = get("TlkExportTra");
    // Both forms must stay under 0.3 s for the goal to be met.
    std::printf("  tlk export of %d strings: --json %.1f ms, --tra %.1f ms   goal < 300 ms  %s\n",
                ssizes.strings, json * 1e3, tra * 1e3, verdict(json < 0.3 && tra < 0.3));
    const double check = get("Check");
    std::printf("  check of %d records in %d archives: %.1f ms   goal < 200 ms  %s\n",
                ssizes.records, ssizes.archives, check * 1e3, verdict(check < 0.2));
    const double deep = get("CheckDeep"), read = get("ReadEveryArchive");
    // Compares the deep check against one plain read of every archive: 390 ms against 300 ms gives
    // 1.30, still met.
    std::printf(
        "  check --deep of those archives, %.0f MiB, one in four compressed: %.1f ms; "
        "reading every archive once %.1f ms; ratio %.2f   goal <= 1.3  %s\n",
        static_cast<double>(ssizes.gameBytes) / (1 << 20), deep * 1e3, read * 1e3, deep / read,
        verdict(deep / read <= 1.3));
}

}  // namespace hd::bench
