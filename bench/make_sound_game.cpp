// bench-make-sound-game DIR SOUNDS SECONDS: a game whose key names SOUNDS
// WAVC sounds (S0.WAV, S1.WAV, ...) of about SECONDS each, 22,050 Hz mono,
// in archives of 1,000; sixteen different streams take turns.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "gamewriter.h"
#include "soundwriter.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "Usage: bench-make-sound-game DIR SOUNDS SECONDS\n");
        return 2;
    }
    namespace t = hd::testing;
    const long long sounds = std::atoll(argv[2]);
    const double seconds = std::atof(argv[3]);
    // atoll and atof give 0 for text that is not a number, so such input fails here too; the cap
    // of 4095 × 1000 sounds keeps the archive count at 4095 or fewer.
    if (sounds < 1 || sounds > 4095LL * 1000 || seconds <= 0 || seconds > 600) {
        std::fprintf(stderr, "bench-make-sound-game: numbers out of range\n");
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir / "data");
        std::vector<t::Bytes> streams;
        // Stream k lasts seconds × (0.9 + 0.0125k): for SECONDS 2, from 1.8 s for k = 0 to 2.175 s
        // for k = 15, each with its own seed k.
        for (unsigned k = 0; k < 16; ++k)
            streams.push_back(t::wavcBytes(
                {1, 22050}, t::acmBytes(t::soundLikeAcm(seconds * (0.9 + 0.0125 * k), 22050, k))));
        constexpr long long kPerArchive = 1000;
        // Rounds up: 2,500 sounds give 3 archives, the last holding 500.
        const long long archives = (sounds + kPerArchive - 1) / kPerArchive;
        t::KeySpec key;
        for (long long a = 0; a < archives; ++a) {
            t::KeyBif b;
            b.path = "data\\SND" + std::to_string(a) + ".bif";
            key.bifs.push_back(b);
            t::BifSpec bif;
            for (long long k = a * kPerArchive; k < std::min(sounds, (a + 1) * kPerArchive); ++k) {
                // Indexes restart at 0 in each archive, and the key locates a sound by archive a
                // and this index, so S1500 is index 500 of SND1.
                const int index = static_cast<int>(k - a * kPerArchive);
                // Sound k reuses stream k mod 16, so every sixteenth sound has the same bytes.
                bif.entries.push_back(t::entry(index, 4, streams[k % 16]));
                key.resources.push_back(
                    t::res("S" + std::to_string(k), 4, static_cast<int>(a), index));
            }
            t::writeFile(dir / "data" / ("SND" + std::to_string(a) + ".bif"), t::bifBytes(bif));
        }
        t::writeFile(dir / "chitin.key", t::keyBytes(key));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-make-sound-game: %s\n", e.what());
        return 1;
    }
    return 0;
}
