// bench-make-whole-game DIR ARCHIVES RESOURCES BYTES [LOOSE]: a game of
// ARCHIVES archives in data\ holding RESOURCES resources of BYTES bytes in all
// (sizes spread between half and one and a half times the mean), named by a
// key in the order of the archives' own tables, plus LOOSE files in override\.
// Resource k is R<k> in archive k mod ARCHIVES; bench/run names them so.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "gamewriter.h"

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "Usage: bench-make-whole-game DIR ARCHIVES RESOURCES BYTES [LOOSE]\n");
        return 2;
    }
    namespace t = hd::testing;
    const long long archives = std::atoll(argv[2]), resources = std::atoll(argv[3]);
    const long long bytes = std::atoll(argv[4]), loose = argc == 6 ? std::atoll(argv[5]) : 0;
    if (archives < 1 || archives > 4095 || resources < 0 || resources / archives > 16383 ||
        bytes < 0 || loose < 0) {
        std::fprintf(stderr, "bench-make-whole-game: numbers out of range\n");
        return 2;
    }
    static const std::int16_t kTypes[] = {1005, 1006, 1009, 1007, 1000, 4, 1011, 1012};
    try {
        const std::filesystem::path dir = argv[1];
        std::filesystem::create_directories(dir / "data");
        const long long mean = resources > 0 ? bytes / resources : 0;
        // Slices of one block of varied bytes: writing a gigabyte stays quick.
        const t::Bytes block = t::pattern(static_cast<std::size_t>(2 * mean + 4096), 7);

        auto typeOf = [](long long k) { return kTypes[k % 8]; };
        t::KeySpec key;
        for (long long a = 0; a < archives; ++a) {
            t::KeyBif b;
            b.path = "data\\ARC" + std::to_string(a) + ".bif";
            key.bifs.push_back(b);
        }
        for (long long k = 0; k < resources; ++k)
            key.resources.push_back(t::res("R" + std::to_string(k), typeOf(k),
                                           static_cast<int>(k % archives),
                                           static_cast<int>(k / archives)));
        t::writeFile(dir / "chitin.key", t::keyBytes(key));
        // One archive in memory at a time.
        for (long long a = 0; a < archives; ++a) {
            t::BifSpec bif;
            for (long long k = a; k < resources; k += archives) {
                const std::size_t size =
                    static_cast<std::size_t>(mean / 2 + (k * 7919) % (mean > 0 ? mean + 1 : 1));
                const auto from = static_cast<std::ptrdiff_t>((k * 4099) % 4096);
                bif.entries.push_back(
                    t::entry(static_cast<int>(k / archives), typeOf(k),
                             t::Bytes(block.begin() + from,
                                      block.begin() + from + static_cast<std::ptrdiff_t>(size))));
            }
            t::writeFile(dir / "data" / ("ARC" + std::to_string(a) + ".bif"), t::bifBytes(bif));
        }
        if (loose > 0) std::filesystem::create_directories(dir / "override");
        for (long long k = 0; k < loose; ++k)
            t::writeFile(dir / "override" / ("L" + std::to_string(k) + ".itm"), t::pattern(64));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-make-whole-game: %s\n", e.what());
        return 1;
    }
    return 0;
}
