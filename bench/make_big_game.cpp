// bench-make-big-game DIR BYTES: a game whose one archive, Default.bif, holds
// one resource of BYTES bytes (at most 2 GiB - 1). The resource's bytes are a
// hole in the file, so the archive takes no room on disk until it is read.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "gamewriter.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Usage: bench-make-big-game DIR BYTES\n");
        return 2;
    }
    namespace t = hd::testing;
    const long long bytes = std::atoll(argv[2]);
    if (bytes < 0 || bytes > 0x7FFFFFFF) {
        std::fprintf(stderr, "bench-make-big-game: BYTES must be 0 to 2147483647\n");
        return 2;
    }
    try {
        std::filesystem::path dir = argv[1];
        t::KeySpec key;
        t::KeyBif bifRecord;
        bifRecord.path = "data\\Default.bif";
        key.bifs.push_back(bifRecord);
        key.resources.push_back(t::res("BIG", 1005, 0, 0));
        t::writeFile(dir / "chitin.key", t::keyBytes(key));
        t::BifSpec bif;
        auto e = t::entry(0, 1005, {});
        e.size = static_cast<std::int32_t>(bytes);
        bif.entries.push_back(e);
        t::Bytes head = t::bifBytes(bif);
        auto archive = dir / "data" / "Default.bif";
        t::writeFile(archive, head);
        std::filesystem::resize_file(archive, head.size() + static_cast<std::uintmax_t>(bytes));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-make-big-game: %s\n", e.what());
        return 1;
    }
    return 0;
}
