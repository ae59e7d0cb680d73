// The sound benchmark: an hour of 22,050 Hz mono ACM decoded on one core.
#include "bench_media.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "acm.h"
#include "soundwriter.h"

namespace hd::bench {
namespace {

namespace t = hd::testing;

// Seconds of sound in the fixture; registerMedia sets 2 for smoke, and the printed goal scales
// with it.
double acmSeconds = 3600;

const t::Bytes& hourOfSound() {
    static t::Bytes bytes;
    // Generated once; the value read at first use fixes the fixture's length, so registerMedia
    // must change acmSeconds before any run.
    if (bytes.empty()) bytes = t::acmBytes(t::soundLikeAcm(acmSeconds, 22050, 19));
    return bytes;
}

void BM_AcmDecodeHour(benchmark::State& state) {
    const t::Bytes& acm = hourOfSound();
    for (auto _ : state) {
        // Any decoding error ends the run with status 1.
        auto s = decodeAcm(acm, "HOUR.ACM");
        if (!s) {
            std::fprintf(stderr, "harrowdig-bench: decoding the ACM stream failed: %s\n",
                         describe(s.error()).c_str());
            std::exit(1);
        }
        benchmark::DoNotOptimize(s->samples.data());
    }
    // Reports the size of the compressed input in MiB beside the time.
    state.counters["MiB"] = static_cast<double>(acm.size()) / (1 << 20);
}

}  // namespace

void registerMedia(bool smoke) {
    if (smoke) acmSeconds = 2;
    auto* b = benchmark::RegisterBenchmark("AcmDecodeHour", BM_AcmDecodeHour);
    b->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(smoke ? 1 : 3);
}

void printMediaFigures(const std::function<double(const std::string&)>& get) {
    const double acm = get("AcmDecodeHour");
    if (acm < 0) return;
    // The goal is 5 s per hour of sound, scaled: a 2 s smoke fixture must decode in under about
    // 0.0028 s.
    std::printf(
        "  decoding %.0f s of 22,050 Hz mono ACM: %.2f s (%.0f times real time)   goal < %.2f s  "
        "%s\n",
        acmSeconds, acm, acmSeconds / acm, 5.0 * acmSeconds / 3600,
        acm < 5.0 * acmSeconds / 3600 ? "met" : "MISSED");
}

}  // namespace hd::bench
