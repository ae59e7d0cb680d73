// bench-make-dlc-game DIR RECORDS BYTES: adds to the game in DIR a DLC as the
// digital stores ship one, dlc/sod-dlc.zip: entries stored, its mod.key at the
// root naming 40 archives in data/ and RECORDS resources, the zip BYTES long
// in all. Each archive's resources are small; the rest of its length is a
// hole, so the zip takes little room on disk. Resource 0 is R31337.SPL, which
// the base game of bench-make-whole-game also names, so that the DLC's copy
// is the one the game loads; the others are D<k>.ITM.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "gamewriter.h"
#include "zipwriter.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "Usage: bench-make-dlc-game DIR RECORDS BYTES\n");
        return 2;
    }
    namespace t = hd::testing;
    constexpr int kArchives = 40;
    const long long records = std::atoll(argv[2]), bytes = std::atoll(argv[3]);
    if (records < 1 || records / kArchives > 16383 || bytes < 0) {
        std::fprintf(stderr, "bench-make-dlc-game: numbers out of range\n");
        return 2;
    }
    try {
        const std::filesystem::path dir = argv[1];
        t::KeySpec key;
        for (int a = 0; a < kArchives; ++a)
            key.bifs.push_back({"data\\SOD" + std::to_string(a) + ".bif"});
        auto nameOf = [](long long k) { return k == 0 ? std::string("R31337") : "D" + std::to_string(k); };
        auto typeOf = [](long long k) { return static_cast<std::int16_t>(k == 0 ? 1006 : 1005); };
        for (long long k = 0; k < records; ++k)
            key.resources.push_back(t::res(nameOf(k), typeOf(k), static_cast<int>(k % kArchives),
                                           static_cast<int>(k / kArchives)));
        t::ZipSpec zip;
        zip.items.push_back(t::stored("mod.key", t::keyBytes(key)));
        const long long share = bytes / kArchives;
        for (int a = 0; a < kArchives; ++a) {
            t::BifSpec bif;
            for (long long k = a; k < records; k += kArchives)
                bif.entries.push_back(
                    t::entry(static_cast<int>(k / kArchives), typeOf(k), t::pattern(64, 3)));
            t::ZipItem item = t::stored("data/SOD" + std::to_string(a) + ".bif", t::bifBytes(bif));
            if (share > static_cast<long long>(item.data.size()))
                item.hole = static_cast<std::uint64_t>(share) - item.data.size();
            zip.items.push_back(std::move(item));
        }
        t::writeZip(dir / "dlc" / "sod-dlc.zip", zip);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-make-dlc-game: %s\n", e.what());
        return 1;
    }
    return 0;
}
