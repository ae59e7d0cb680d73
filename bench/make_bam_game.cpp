// bench-make-bam-game DIR BAMS FRAMES EDGE: a game whose one archive,
// data\BAMS.bif, holds BAMS animations B0 to B<BAMS-1>, each of FRAMES frames
// of EDGE x EDGE pixels in cycles of ten: a disc that moves from frame to
// frame over a transparent ground, as creature animations look. bench/run
// converts them all with png, on one job and on every core.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "gamewriter.h"
#include "picturewriter.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "Usage: bench-make-bam-game DIR BAMS FRAMES EDGE\n");
        return 2;
    }
    namespace t = hd::testing;
    const long long bams = std::atoll(argv[2]), frames = std::atoll(argv[3]);
    const long long edge = std::atoll(argv[4]);
    if (bams < 1 || bams > 16383 || frames < 1 || frames > 1000 || edge < 8 || edge > 1024) {
        std::fprintf(stderr, "bench-make-bam-game: numbers out of range\n");
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir / "data");
        t::KeySpec key;
        key.bifs.push_back(t::KeyBif{"data\\BAMS.bif"});
        t::BifSpec bif;
        for (long long k = 0; k < bams; ++k) {
            t::BamSpec bam;
            bam.palette = {{0, 255, 0}, {200, 40, 40}, {40, 40, 200}, {250, 250, 250}};
            const long long r = edge / 5;
            for (long long f = 0; f < frames; ++f) {
                t::BamFrameSpec frame{static_cast<int>(edge),
                                      static_cast<int>(edge),
                                      static_cast<int>(edge / 2),
                                      static_cast<int>(edge),
                                      {},
                                      true};
                const long long cx = r + (f * 3 + k) % (edge - 2 * r), cy = edge / 2;
                for (long long y = 0; y < edge; ++y)
                    for (long long x = 0; x < edge; ++x) {
                        const long long d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                        frame.indices.push_back(d > r * r ? 0 : d > r * r / 2 ? 1 : 2 + (x & 1));
                    }
                bam.frames.push_back(std::move(frame));
            }
            for (long long f = 0; f < frames; f += 10) {
                std::vector<std::uint16_t> cycle;
                for (long long g = f; g < frames && g < f + 10; ++g)
                    cycle.push_back(static_cast<std::uint16_t>(g));
                bam.cycles.push_back(std::move(cycle));
            }
            bif.entries.push_back(t::entry(static_cast<int>(k), 1000, t::bamBytes(bam)));
            key.resources.push_back(t::res("B" + std::to_string(k), 1000, 0, static_cast<int>(k)));
        }
        t::writeFile(dir / "chitin.key", t::keyBytes(key));
        t::writeFile(dir / "data" / "BAMS.bif", t::bifBytes(bif));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-make-bam-game: %s\n", e.what());
        return 1;
    }
    return 0;
}
