// The benchmarks of the core passes, each printed with its goal at the end.
// --smoke runs every benchmark once on tiny inputs, to check that they run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_pictures.h"
#include "bench_saves.h"
#ifdef HARROWDIG_MEDIA
#include "bench_media.h"
#endif
#include "extract.h"
#include "gamewriter.h"
#include "heap.h"
#include "inflate.h"
#include "reader.h"
#include "selection.h"
#include "tlk.h"

namespace {

namespace fs = std::filesystem;
namespace t = hd::testing;

// Sizes of the core fixtures for a full run; main replaces the whole struct with tiny ones for
// --smoke before any benchmark is registered or any fixture built.
struct Sizes {
    int resources = 2000;
    // 256 MiB of resource data in total, split evenly over the resources to get each one's mean
    // size.
    std::size_t archiveBytes = std::size_t{256} << 20;
    int entries = 10000;
    // One NameEveryEntry run per value; kept ascending, since printCoreFigures takes the front as
    // the smallest key and the back as the largest.
    std::vector<int> keyRecords = {25000, 50000, 100000};
    int strings = 32768;
    // Total size of the resources placed in Plain.bif and, compressed, in Packed.bif.
    std::size_t bifcArchiveBytes = std::size_t{256} << 20;
    // Bytes of compressible data cut into kBlock blocks for the inflater benchmarks; the
    // compressed pass's floor scales the measured time from this size up to bifcArchiveBytes.
    std::size_t inflateBytes = std::size_t{64} << 20;
};
// Blocks of the compressed archives: small enough that a resource spans many.
constexpr std::size_t kBlock = 8192;
// Read by the fixtures when they are first built, so it must be final before the first benchmark
// runs.
Sizes sizes;
// Set by main from --smoke; forces one iteration per benchmark and changes the figures' heading.
bool smoke = false;

// One folder for every fixture of the run, removed at the end.
t::TempDir& scratch() {
    // A function-local static, built on first use and shared by every fixture and output folder of
    // the run.
    static t::TempDir dir;
    return dir;
}

// A key's archive record with only its path filled in.
t::KeyBif bifNamed(const char* path) {
    t::KeyBif b;
    b.path = path;
    return b;
}

// Any failure ends the whole process with status 1, so no figures are printed for a run that went
// wrong.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "harrowdig-bench: %s failed\n", what);
        std::exit(1);
    }
}

// ---- whole-archive extraction against the standard library's copy

struct BigArchive {
    // Folder of the generated game: chitin.key at its root, the archive under data.
    fs::path game;
    // Chosen on Default.bif once the files exist; both whole-archive benchmarks read it.
    hd::Selection sel;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;  // offset, size per entry
};

const BigArchive& bigArchive() {
    // Built once on first call; whether the unique_ptr is empty tells whether the fixture exists
    // yet.
    static std::unique_ptr<BigArchive> a;
    if (a) return *a;
    a = std::make_unique<BigArchive>();
    a->game = scratch().path() / "extract-game";
    t::KeySpec key;
    key.bifs.push_back(bifNamed("data\\Default.bif"));  // code 0: position 0
    t::BifSpec bif;
    // Mean resource size; with the defaults 268435456 / 2000 gives 134217 bytes.
    const std::size_t each = sizes.archiveBytes / static_cast<std::size_t>(sizes.resources);
    for (int k = 0; k < sizes.resources; ++k) {
        // Sizes from 0.5 to 1.5 times the mean, so pieces end at many places.
        std::size_t n = each / 2 + (static_cast<std::size_t>(k) * 7919u) % (each + 1);
        // Worked: with each = 134217, k = 1 gives 67108 + 7919 = 75027 bytes; the modulus keeps
        // the extra part between 0 and each, so no resource is empty.
        bif.entries.push_back(t::entry(k, 1005, t::pattern(n, static_cast<unsigned>(k))));
        // Each resource names archive position 0 and entry k, so key and archive agree entry by
        // entry.
        key.resources.push_back(t::res("R" + std::to_string(k), 1005, 0, k));
    }
    t::writeFile(a->game / "chitin.key", t::keyBytes(key));
    t::Bytes bytes = t::bifBytes(bif);
    t::writeFile(a->game / "data" / "Default.bif", bytes);
    // Sizes are recorded first, then turned into offsets by the loop below.
    for (const auto& e : bif.entries)
        a->ranges.emplace_back(0, static_cast<std::int64_t>(e.data.size()));
    // The offsets assume the data follows a 20-byte header and 16 bytes per entry record, back to
    // back in entry order; with 2000 entries the first resource starts at 32020.
    std::int64_t at = 20 + 16 * static_cast<std::int64_t>(bif.entries.size());
    for (auto& r : a->ranges) {
        r.first = at;
        at += r.second;
    }
    a->sel.BGpath = t::bgpathOf(a->game);
    // Fails the run if the selection cannot find the archive named by the key.
    check(static_cast<bool>(hd::chooseArchive(a->sel, "Default.bif")), "choosing the archive");
    return *a;
}

// Total resource bytes, for throughput; equal to the sum of the sizes drawn in bigArchive.
std::int64_t archiveBytes(const BigArchive& a) {
    std::int64_t n = 0;
    for (const auto& r : a.ranges)
        n += r.second;
    return n;
}

void BM_ExtractWholeArchive(benchmark::State& state) {
    // Built before the timed loop starts, so creating the fixture on the first run is not
    // measured.
    const BigArchive& a = bigArchive();
    fs::path out = scratch().path() / "out-core";
    for (auto _ : state) {
        // Removing and recreating the output folder and entering it stay out of the timing; each
        // timed pass writes into an empty folder.
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        // The extraction writes relative to the current folder, so its files land under out.
        t::CurrentDir in(out);
        state.ResumeTiming();
        auto r = hd::extractArchive(a.sel, {});
        check(static_cast<bool>(r), "the whole-archive pass");
    }
    // Throughput counts only the resource bytes, not the archive's header and table.
    state.SetBytesProcessed(state.iterations() * archiveBytes(a));
    fs::remove_all(out);
}

// The floor: the same bytes read once and written once into the same files
// with the standard library, through one 64 KiB buffer.
void BM_StdCopyFloor(benchmark::State& state) {
    const BigArchive& a = bigArchive();
    fs::path out = scratch().path() / "out-std";
    // One buffer reused for every resource; a resource larger than it is copied in several pieces.
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out / "Default");
        state.ResumeTiming();
        std::ifstream in(a.game / "data" / "Default.bif", std::ios::binary);
        // The ranges lie back to back, so one seek to the first is enough and the reads that
        // follow run through every resource in order.
        in.seekg(a.ranges.front().first);
        int k = 0;
        for (const auto& r : a.ranges) {
            // One output file per resource, under the same names the extraction writes.
            std::ofstream o(out / "Default" / ("R" + std::to_string(k++) + ".ITM"),
                            std::ios::binary);
            // Copies in pieces of at most 64 KiB; e.g. 75027 bytes go as 65536 and then 9491.
            for (std::int64_t left = r.second; left > 0;) {
                auto n = static_cast<std::streamsize>(
                    std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size())));
                in.read(buffer.data(), n);
                o.write(buffer.data(), n);
                left -= n;
            }
            // Checks the output stream after its last write; the input stream is not checked.
            check(static_cast<bool>(o), "the standard copy");
        }
    }
    state.SetBytesProcessed(state.iterations() * archiveBytes(a));
    fs::remove_all(out);
}

// ---- whole-archive extraction of a BIFCV1.0 archive against the same archive plain

// Packed.bif is BIFCV1.0, Plain.bif the archive it holds; both named by the key.
struct PackedGame {
    std::int64_t bytes = 0;  // of the resources
    // Two selections over the same folder, one chosen on each archive.
    hd::Selection plain, packed;
};

const PackedGame& packedGame() {
    static std::unique_ptr<PackedGame> g;
    if (g) return *g;
    g = std::make_unique<PackedGame>();
    const fs::path dir = scratch().path() / "packed-game";
    t::KeySpec key;
    key.bifs = {bifNamed("data\\Plain.bif"), bifNamed("data\\Packed.bif")};
    t::BifSpec bif;
    bif.tableAtEnd = true;
    // With the defaults, 256 MiB over 2000 resources, the same mean of 134217 bytes as the plain
    // fixture.
    const std::size_t each = sizes.bifcArchiveBytes / static_cast<std::size_t>(sizes.resources);
    for (int k = 0; k < sizes.resources; ++k) {
        std::size_t n = each / 2 + (static_cast<std::size_t>(k) * 7919u) % (each + 1);
        // Compressible data, unlike the pattern of the other fixture, so that the blocks of
        // Packed.bif shrink.
        bif.entries.push_back(t::entry(k, 1005, t::compressible(n, static_cast<unsigned>(k))));
        g->bytes += static_cast<std::int64_t>(n);
        // Each resource is listed twice, at key positions 0 and 1, so both archives hold the same
        // entry k under the same name.
        for (int pos : {0, 1})
            key.resources.push_back(t::res("R" + std::to_string(k), 1005, pos, k));
    }
    t::writeFile(dir / "chitin.key", t::keyBytes(key));
    {
        // Built once and written twice: as Plain.bif, and wrapped into kBlock-byte blocks as
        // Packed.bif.
        const t::Bytes plain = t::bifBytes(bif);
        // Dropping the entries before the compressed copy is made frees their data, and the
        // block's end frees the plain bytes once both files are written.
        bif.entries.clear();
        t::writeFile(dir / "data" / "Plain.bif", plain);
        t::writeFile(dir / "data" / "Packed.bif", t::bifcBytes(plain, kBlock));
    }
    // Points each selection at the same game folder and chooses its own archive there.
    for (auto [sel, name] :
         {std::pair{&g->plain, "Plain.bif"}, std::pair{&g->packed, "Packed.bif"}}) {
        sel->BGpath = t::bgpathOf(dir);
        check(static_cast<bool>(hd::chooseArchive(*sel, name)), "choosing the archive");
    }
    return *g;
}

// Shared by the plain and compressed benchmarks so both time exactly the same steps: untimed setup
// in an emptied out folder, then one timed pass.
void extractInto(const hd::Selection& sel, const fs::path& out, benchmark::State& state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    t::CurrentDir in(out);
    state.ResumeTiming();
    auto r = hd::extractArchive(sel, {});
    check(static_cast<bool>(r), "the whole-archive pass");
}

void BM_ExtractPlainArchive(benchmark::State& state) {
    const PackedGame& g = packedGame();
    for (auto _ : state)
        extractInto(g.plain, scratch().path() / "out-plain", state);
    // Both benchmarks count the uncompressed resource bytes, so their throughputs compare
    // directly.
    state.SetBytesProcessed(state.iterations() * g.bytes);
    fs::remove_all(scratch().path() / "out-plain");
}

void BM_ExtractBifcArchive(benchmark::State& state) {
    const PackedGame& g = packedGame();
    for (auto _ : state)
        extractInto(g.packed, scratch().path() / "out-packed", state);
    state.SetBytesProcessed(state.iterations() * g.bytes);
    fs::remove_all(scratch().path() / "out-packed");
}

// ---- the inflater against zlib on the same blocks

struct Blocks {
    // One zlib stream per block of the source data.
    std::vector<t::Bytes> packed;
    // The unpacked size of each block, used to cut the output span to fit.
    std::vector<std::size_t> sizes;
    // Total unpacked bytes, for throughput.
    std::int64_t bytes = 0;
};

const Blocks& blocks() {
    static std::unique_ptr<Blocks> b;
    if (b) return *b;
    b = std::make_unique<Blocks>();
    // Built once; with the defaults 64 MiB gives 8192 blocks of 8192 bytes.
    const t::Bytes data = t::compressible(sizes.inflateBytes, 7);
    for (std::size_t at = 0; at < data.size(); at += kBlock) {
        // The last block is shorter when the data's size is not a multiple of kBlock.
        const std::size_t n = std::min(kBlock, data.size() - at);
        b->packed.push_back(
            t::zlibBytes(t::Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                                  data.begin() + static_cast<std::ptrdiff_t>(at + n))));
        b->sizes.push_back(n);
        b->bytes += static_cast<std::int64_t>(n);
    }
    return *b;
}

// Inflate is a function taking the packed bytes, the output span, a name and a number; both
// inflaters below share that form, so each is timed through the same loop.
template <auto Inflate>
void inflateAll(benchmark::State& state) {
    const Blocks& b = blocks();
    // Reused for every block; kBlock is the largest size any block unpacks to.
    std::vector<std::uint8_t> out(kBlock);
    for (auto _ : state) {
        for (std::size_t k = 0; k < b.packed.size(); ++k) {
            // The span is cut to the block's own unpacked size.
            auto r = Inflate(b.packed[k], std::span(out.data(), b.sizes[k]), "bench", 0);
            check(static_cast<bool>(r), "inflating a block");
        }
        // Keeps the compiler from dropping the writes into out.
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput counts unpacked bytes.
    state.SetBytesProcessed(state.iterations() * b.bytes);
}

void BM_InflateBlocks(benchmark::State& state) {
    inflateAll<hd::inflateExact>(state);
}
void BM_InflateBlocksZlib(benchmark::State& state) {
    inflateAll<hd::inflateExactZlib>(state);
}

// ---- naming every entry of an archive through a large key

struct NamingGame {
    hd::Selection sel;
};

const NamingGame& namingGame(int keyRecords) {
    // One game per key size, kept for the whole run, since each Arg of the benchmark asks for its
    // own.
    static std::map<int, NamingGame> games;
    auto found = games.find(keyRecords);
    if (found != games.end()) return found->second;
    fs::path dir = scratch().path() / ("naming-" + std::to_string(keyRecords));
    t::KeySpec key;
    for (const char* p : {"data\\Default.bif", "data\\AREA2600.bif"})
        key.bifs.push_back(bifNamed(p));
    t::BifSpec bif;
    // The count of this archive's entries; the other archive's records make up the rest of the
    // key.
    const int entries = sizes.entries;
    // The archive's records spread evenly among the other archive's.
    const int others = keyRecords - entries;
    for (int k = 0, placed = 0; k < entries; ++k) {
        // Running total of other records to place before entry k; long long keeps others * (k + 1)
        // from overflowing. With 15000 others over 10000 entries, k = 0 gives 1 and k = 1 gives 3,
        // so one or two precede each entry and the last k places them all.
        int upTo = static_cast<int>(static_cast<long long>(others) * (k + 1) / entries);
        for (; placed < upTo; ++placed)
            key.resources.push_back(t::res("OTHER", 1005, 1, placed));
        // This archive's entries are named E0, E1 and on at position 0, interleaved among the
        // others.
        key.resources.push_back(t::res("E" + std::to_string(k), 1008, 0, k));
        // Entries carry no data; only their naming is measured.
        bif.entries.push_back(t::entry(k, 1008, {}));
    }
    t::writeFile(dir / "chitin.key", t::keyBytes(key));
    t::writeFile(dir / "data" / "Default.bif", t::bifBytes(bif));
    NamingGame g;
    g.sel.BGpath = t::bgpathOf(dir);
    check(static_cast<bool>(hd::chooseArchive(g.sel, "Default.bif")), "choosing the archive");
    // std::map never moves its nodes, so the returned reference stays valid as later sizes are
    // added.
    return games.emplace(keyRecords, g).first->second;
}

void BM_NameEveryEntry(benchmark::State& state) {
    const NamingGame& g = namingGame(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        hd::Listing l = hd::listEntries(g.sel);
        // The listing must be free of errors, hold every entry, and have its last entry found in
        // the key.
        check(!l.error && l.entries.size() == static_cast<std::size_t>(sizes.entries) &&
                  l.entries.back().listed,
              "naming the entries");
        benchmark::DoNotOptimize(l);
    }
    // Records the key size as the run's N.
    state.SetComplexityN(state.range(0));
}

// ---- one string of a full string table

void BM_TlkstringLast(benchmark::State& state) {
    // Built on the first run only; an empty path means the table is not written yet.
    static fs::path tlk;
    if (tlk.empty()) {
        t::TlkSpec layout;
        for (int k = 0; k < sizes.strings; ++k)
            layout.strings.push_back("String " + std::to_string(k));
        tlk = scratch().path() / "Dialog.tlk";
        t::writeFile(tlk, t::tlkBytes(layout));
    }
    // The last index; 32768 strings make it 32767, the largest std::int16_t, so the table's size
    // must stay within that range.
    const auto last = static_cast<std::int16_t>(sizes.strings - 1);
    for (auto _ : state) {
        std::string s = hd::tlkstringAt(last, hd::TlkFile{tlk, false});
        // Compares against the text the table was built with.
        check(s == "String " + std::to_string(sizes.strings - 1), "the string lookup");
        benchmark::DoNotOptimize(s);
    }
}

// Keeps the real time per iteration of every run, by name.
class Recorder : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, so that a log of the run reads cleanly.
    Recorder() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    // Only iteration runs with at least one iteration are kept, not aggregates; the adjusted real
    // time is per iteration in the run's unit, so dividing by the unit's multiplier gives seconds,
    // e.g. 12.5 ms / 1000 = 0.0125 s. A later run of the same name overwrites an earlier one.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds[r.benchmark_name()] =
                    r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        // Still prints the runs as the console reporter would.
        ConsoleReporter::ReportRuns(runs);
    }
    // Seconds per iteration, keyed by the full run name.
    std::map<std::string, double> seconds;
};

void registerAll() {
    // Every benchmark runs in real time in milliseconds; smoke forces one iteration, a positive
    // count fixes the iterations, and 0 leaves the count to the library.
    auto once = [](benchmark::internal::Benchmark* b, int iterations) {
        b->UseRealTime()->Unit(benchmark::kMillisecond);
        if (smoke)
            b->Iterations(1);
        else if (iterations > 0)
            b->Iterations(iterations);
        return b;
    };
    once(benchmark::RegisterBenchmark("ExtractWholeArchive", BM_ExtractWholeArchive), 5);
    once(benchmark::RegisterBenchmark("StdCopyFloor", BM_StdCopyFloor), 5);
    once(benchmark::RegisterBenchmark("ExtractPlainArchive", BM_ExtractPlainArchive), 5);
    once(benchmark::RegisterBenchmark("ExtractBifcArchive", BM_ExtractBifcArchive), 5);
    once(benchmark::RegisterBenchmark("InflateBlocks", BM_InflateBlocks), 0);
    once(benchmark::RegisterBenchmark("InflateBlocksZlib", BM_InflateBlocksZlib), 0);
    auto* naming = once(benchmark::RegisterBenchmark("NameEveryEntry", BM_NameEveryEntry), 0);
    // One run per key size, in the order of keyRecords.
    for (int n : sizes.keyRecords)
        naming->Arg(n);
    // Overrides the lambda's milliseconds; the recorder's conversion to seconds keeps the figures
    // independent of the unit.
    once(benchmark::RegisterBenchmark("TlkstringLast", BM_TlkstringLast), 0)
        ->Unit(benchmark::kMicrosecond);
    hd::bench::registerPictures(smoke);
    // The save fixtures go under the same scratch folder, so they are removed with it.
    hd::bench::registerSaves(smoke, scratch().path().string());
#ifdef HARROWDIG_MEDIA
    hd::bench::registerMedia(smoke);
#endif
}

// A run's name carries its options after the benchmark's own: "NAME/ARG/real_time".
double secondsOf(const std::map<std::string, double>& s, const std::string& name) {
    // Takes the first match in the map's order: the exact name, or a run whose name starts with
    // name and "/"; "NameEveryEntry/25000" matches "NameEveryEntry/25000/real_time" but not
    // "NameEveryEntry/250000/real_time". -1 means no such run.
    for (const auto& [run, secs] : s)
        if (run == name || run.rfind(name + "/", 0) == 0) return secs;
    return -1.0;
}

void printCoreFigures(const std::map<std::string, double>& s) {
    auto get = [&](const std::string& name) { return secondsOf(s, name); };
    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    // If any core benchmark did not run, none of the core figures is printed, since their ratios
    // need both sides; NameEveryEntry also counts when found under its largest key size.
    for (const char* name :
         {"ExtractWholeArchive", "StdCopyFloor", "ExtractPlainArchive", "ExtractBifcArchive",
          "InflateBlocks", "InflateBlocksZlib", "NameEveryEntry", "TlkstringLast"})
        if (get(name) < 0 &&
            get(std::string(name) + "/" + std::to_string(sizes.keyRecords.back())) < 0) {
            std::printf("  the core's figures: not all their benchmarks ran (a filter?)\n");
            return;
        }

    double ex = get("ExtractWholeArchive"), floor = get("StdCopyFloor");
    // E.g. 300 ms against 250 ms gives 1.20, which meets the goal.
    double ratio = ex / floor;
    std::printf(
        "  whole-archive extraction, %d resources, %.0f MiB: %.1f ms; standard copy "
        "%.1f ms; ratio %.2f   goal <= 1.25  %s\n",
        sizes.resources, static_cast<double>(sizes.archiveBytes) / (1 << 20), ex * 1e3, floor * 1e3,
        ratio, verdict(ratio <= 1.25));

    double packed = get("ExtractBifcArchive"), plain = get("ExtractPlainArchive");
    std::printf(
        "  whole-archive extraction, %d resources, %.0f MiB, from BIFCV1.0 in %zu-byte blocks: "
        "%.1f ms; the same archive plain %.1f ms; ratio %.2f (%d cores)   goal <= 1.5  %s\n",
        sizes.resources, static_cast<double>(sizes.bifcArchiveBytes) / (1 << 20), kBlock,
        packed * 1e3, plain * 1e3, packed / plain, hd::coreCount(), verdict(packed / plain <= 1.5));

    double ours = get("InflateBlocks"), zlib = get("InflateBlocksZlib");
    // What the compressed pass cannot go below: its processor time, the
    // inflation of its bytes (at the speed measured next) and the plain
    // pass's own work, shared out over every core.
    const double inflation = ours * static_cast<double>(sizes.bifcArchiveBytes) /
                             static_cast<double>(sizes.inflateBytes);
    // At least one core, so a count of 0 cannot divide by zero; e.g. 400 ms plus 200 ms over 8
    // cores is 75 ms.
    const double shared = (inflation + plain) / std::max(1, hd::coreCount());
    std::printf(
        "  (the compressed pass's floor: inflating its %.0f MiB takes %.1f ms of processor time; "
        "with the plain pass's %.1f ms, shared by %d cores, %.1f ms, %.2f times the plain pass; "
        "the pass takes %.2f times that floor)\n",
        static_cast<double>(sizes.bifcArchiveBytes) / (1 << 20), inflation * 1e3, plain * 1e3,
        hd::coreCount(), shared * 1e3, shared / plain, packed / shared);
    // zlib / ours is the inflater's speed relative to zlib: 20 ms against 40 ms gives 2.00,
    // meeting the goal.
    std::printf(
        "  inflating %.0f MiB in %zu-byte blocks: %s %.1f ms, zlib %.1f ms; %.2f times zlib's "
        "speed   goal >= 1.5  %s\n",
        static_cast<double>(sizes.inflateBytes) / (1 << 20), kBlock, hd::inflaterName(), ours * 1e3,
        zlib * 1e3, zlib / ours, verdict(zlib / ours >= 1.5));

    // Front and back of keyRecords, so the list must be ascending.
    const int largest = sizes.keyRecords.back(), smallest = sizes.keyRecords.front();
    double big = get("NameEveryEntry/" + std::to_string(largest));
    double small = get("NameEveryEntry/" + std::to_string(smallest));
    std::printf("  naming %d entries through a %d-record key: %.2f ms   goal < 50 ms  %s\n",
                sizes.entries, largest, big * 1e3, verdict(big < 0.050));
    // Linear: as the key grows, the time grows no faster than the key (with a
    // margin of 1.5 for noise); fixed costs per entry make it grow slower.
    double growth = big / small, records = static_cast<double>(largest) / smallest;
    // With the defaults records is 100000 / 25000 = 4, so naming may take at most 6 times as long
    // at the largest key.
    std::printf(
        "  naming time at %d vs %d key records: %.2f times for %.0f times the records   "
        "goal: at most linear (<= %.1f)  %s\n",
        largest, smallest, growth, records, 1.5 * records, verdict(growth <= 1.5 * records));

    // The goal of 0.5 ms is written in seconds as 0.0005.
    double tlk = get("TlkstringLast");
    std::printf("  tlkstring of string %d of %d: %.3f ms   goal < 0.5 ms  %s\n", sizes.strings - 1,
                sizes.strings, tlk * 1e3, verdict(tlk < 0.0005));
}

void printFigures(const std::map<std::string, double>& s) {
    // The heading marks a smoke run, whose figures reflect tiny sizes.
    std::printf("\nFigures%s (time per run, real):\n",
                smoke ? " of the smoke run (tiny sizes)" : "");
    printCoreFigures(s);
    // Each module's figures use the same lookup by name.
    hd::bench::printPictureFigures([&](const std::string& name) { return secondsOf(s, name); });
    hd::bench::printSaveFigures([&](const std::string& name) { return secondsOf(s, name); });
#ifdef HARROWDIG_MEDIA
    hd::bench::printMediaFigures([&](const std::string& name) { return secondsOf(s, name); });
#endif
}

}  // namespace

int main(int argc, char** argv) {
    hd::keepFreedHeap();  // as the programs do
    std::vector<char*> args;
    // --smoke is taken out before the library sees the arguments, since the library reports flags
    // it does not know; argv[0] stays first.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else
            args.push_back(argv[i]);
    }
    // Positional, in Sizes' field order: 20 resources, a 1 MiB archive, 100 entries, keys of 1000
    // to 4000 records, 256 strings, a 1 MiB compressed archive and 1 MiB to inflate.
    if (smoke)
        sizes = Sizes{20,
                      std::size_t{1} << 20,
                      100,
                      {1000, 2000, 4000},
                      256,
                      std::size_t{1} << 20,
                      std::size_t{1} << 20};
    int n = static_cast<int>(args.size());
    // Initialize removes the flags it knows and updates n; anything left over ends the run with
    // status 2.
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
    // Registration reads sizes and smoke, so it must come after both are settled.
    registerAll();
    Recorder recorder;
    // The recorder collects each run's seconds while still printing the usual table.
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    printFigures(recorder.seconds);
    // Missed goals show only as MISSED in the printed figures; they do not change the exit status.
    return 0;
}
