// bench-make-big-game DIR BYTES [--bifc]: a game whose one archive,
// Default.bif, holds one resource of BYTES bytes (at most 2 GiB - 1). The
// resource's bytes are a hole in the file, so the archive takes no room on
// disk until it is read. With --bifc the archive is BIFCV1.0 instead, in
// blocks of 8 KiB that repeat one packed block, so it takes about 1/20 of
// BYTES.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "gamewriter.h"

namespace {

namespace t = hd::testing;
constexpr std::size_t kBlock = 8192;

void putU32(std::ofstream& out, std::uint32_t v) {
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    out.write(b, 4);
}

void putBlock(std::ofstream& out, const t::Bytes& plain, const t::Bytes& packed) {
    putU32(out, static_cast<std::uint32_t>(plain.size()));
    putU32(out, static_cast<std::uint32_t>(packed.size()));
    out.write(reinterpret_cast<const char*>(packed.data()),
              static_cast<std::streamsize>(packed.size()));
}

// The archive `head` (its header and table) followed by `bytes` resource
// bytes, compressed block by block. The resource repeats the bytes of one
// block, lined up with the blocks, so every full block but the first packs
// the same way and is packed once.
void writeBifc(const std::filesystem::path& file, const t::Bytes& head, std::uint64_t bytes) {
    t::Bytes unit(kBlock);
    for (std::size_t i = 0; i < kBlock; ++i)
        unit[i] = static_cast<std::uint8_t>(i % 251);  // packs to a few hundred bytes
    const std::uint64_t total = head.size() + bytes;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write("BIFCV1.0", 8);
    putU32(out, static_cast<std::uint32_t>(total));
    t::Bytes repeated;
    for (std::uint64_t at = 0; at < total; at += kBlock) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, total - at));
        if (at > 0 && n == kBlock) {
            if (repeated.empty()) repeated = t::zlibBytes(unit);
            putBlock(out, unit, repeated);
            continue;
        }
        t::Bytes plain(unit.begin(), unit.begin() + static_cast<std::ptrdiff_t>(n));
        if (at == 0) std::copy(head.begin(), head.end(), plain.begin());
        putBlock(out, plain, t::zlibBytes(plain));
    }
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

int main(int argc, char** argv) {
    const bool bifc = argc == 4 && std::strcmp(argv[3], "--bifc") == 0;
    if (argc != 3 && !bifc) {
        std::fprintf(stderr, "Usage: bench-make-big-game DIR BYTES [--bifc]\n");
        return 2;
    }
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
        if (bifc) {
            std::filesystem::create_directories(archive.parent_path());
            writeBifc(archive, head, static_cast<std::uint64_t>(bytes));
        } else {
            t::writeFile(archive, head);
            std::filesystem::resize_file(archive, head.size() + static_cast<std::uintmax_t>(bytes));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-make-big-game: %s\n", e.what());
        return 1;
    }
    return 0;
}
