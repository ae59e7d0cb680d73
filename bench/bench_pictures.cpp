// The picture benchmarks: a 400-tile palette tileset decoded and written as
// PNG, and a 1024 x 1024 DXT5 texture page decoded.
#include "bench_pictures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "picturewriter.h"
#include "png.h"
#include "pvrz.h"
#include "tis.h"

namespace hd::bench {
namespace {

namespace t = hd::testing;

// Sizes for a full run; registerPictures swaps in tiny ones for smoke.
struct PictureSizes {
    int tiles = 400;
    // Columns of the WED map; its rows are tiles / wedColumns, 20 by 20 with the defaults and 2 by
    // 2 for smoke.
    int wedColumns = 20;
    // Width and height of the texture page in pixels.
    int page = 1024;
};
PictureSizes psizes;

// Reports the error's description and ends the run with status 1.
void fail(const char* what, const Error& e) {
    std::fprintf(stderr, "harrowdig-bench: %s failed: %s\n", what, describe(e).c_str());
    std::exit(1);
}

// Tiles like area art: a palette ramp each, indices a gradient with noise,
// so that both the decoder and the PNG deflater meet realistic work.
const t::Bytes& tileset() {
    static t::Bytes bytes;
    if (!bytes.empty()) return bytes;
    // Generated once on first use and kept for later runs.
    std::vector<t::TisTileSpec> tiles(static_cast<std::size_t>(psizes.tiles));
    t::Bytes noise = t::pattern(4096, 3);
    for (std::size_t k = 0; k < tiles.size(); ++k) {
        // 256 colours per tile; the second component shifts by 13 per tile, so the tiles' palettes
        // differ.
        for (int i = 0; i < 256; ++i)
            tiles[k].palette.push_back({static_cast<std::uint8_t>(i),
                                        static_cast<std::uint8_t>((i + k * 13) % 256),
                                        static_cast<std::uint8_t>(255 - i)});
        tiles[k].indices.resize(4096);
        // The index is (column + row) * 2 of a 64-wide tile plus three bits of noise, wrapped to a
        // byte: i = 65 gives (1 + 1) * 2 = 4 plus noise, and the far corner's 252 plus up to 7
        // wraps past 255. The noise offset moves by one per tile.
        for (int i = 0; i < 4096; ++i)
            tiles[k].indices[i] =
                static_cast<std::uint8_t>((i % 64 + i / 64) * 2 + (noise[(i + k) % 4096] & 7));
    }
    bytes = t::tisBytes(tiles);
    return bytes;
}

void BM_TisToPng(benchmark::State& state) {
    const t::Bytes& tis = tileset();
    const t::Bytes wed = t::wedBytes(psizes.wedColumns, psizes.tiles / psizes.wedColumns);
    // The decoder gets the WED when it asks for that type and nothing for any other; the lambda
    // holds wed by reference, which lives until the benchmark ends.
    Resolver resolve = [&](std::string_view, std::uint16_t type) -> std::optional<t::Bytes> {
        if (type == kTypeWed) return wed;
        return std::nullopt;
    };
    std::size_t pngBytes = 0;
    for (auto _ : state) {
        auto decoded = decodeTis(tis, "AR0100", resolve);
        if (!decoded) fail("decoding the tileset", decoded.error());
        auto png = encodePng(decoded->image);
        if (!png) fail("writing the tileset's PNG", png.error());
        // Only the last iteration's size is kept for the counter.
        pngBytes = png->size();
        benchmark::DoNotOptimize(png->data());
    }
    state.counters["png_KiB"] = static_cast<double>(pngBytes) / 1024;
}

void BM_PvrzDxt5Page(benchmark::State& state) {
    static t::Bytes page;
    if (page.empty()) {
        // Block bytes of no pattern: the decoder's worst case, and zlib's.
        const std::size_t blocks = static_cast<std::size_t>(psizes.page / 4) * (psizes.page / 4);
        page = t::pvrzFromBlocks(psizes.page, psizes.page, 11, t::pattern(blocks * 16, 5));
    }
    for (auto _ : state) {
        auto img = decodePvrz(page, "MOS0000.PVRZ");
        if (!img) fail("decoding the page", img.error());
        benchmark::DoNotOptimize(img->rgba.data());
    }
}

}  // namespace

void registerPictures(bool smoke) {
    // Positional: 4 tiles in 2 columns, and a 64 by 64 page.
    if (smoke) psizes = PictureSizes{4, 2, 64};
    // Outside smoke no iteration count is fixed, so the library chooses.
    for (auto* b : {benchmark::RegisterBenchmark("TisToPng", BM_TisToPng),
                    benchmark::RegisterBenchmark("PvrzDxt5Page", BM_PvrzDxt5Page)}) {
        b->UseRealTime()->Unit(benchmark::kMillisecond);
        if (smoke) b->Iterations(1);
    }
}

void printPictureFigures(const std::function<double(const std::string&)>& get) {
    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    const double tis = get("TisToPng"), page = get("PvrzDxt5Page");
    // Each line is printed only when its benchmark ran.
    if (tis >= 0)
        std::printf(
            "  decoding and PNG-writing a %d-tile palette TIS: %.1f ms   goal < 150 ms  %s\n",
            psizes.tiles, tis * 1e3, verdict(tis < 0.150));
    if (page >= 0)
        std::printf("  decoding a %d x %d DXT5 PVRZ page: %.1f ms   goal < 20 ms  %s\n",
                    psizes.page, psizes.page, page * 1e3, verdict(page < 0.020));
}

}  // namespace hd::bench
