// The archive-table walk and the forward name scan over any key file. The
// first byte picks the archive code the scan is asked for; the entries asked
// about are read from the input's tail.
#include <cstdint>
#include <vector>

#include "archive.h"
#include "fuzzgame.h"
#include "keyfile.h"
#include "reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::span<const std::uint8_t> key(data + 1, size - 1);
    for (const auto& name : hd::listarchives(key))
        if (name.size() < 6) __builtin_trap();

    const auto file = hd::fuzz::workFolder() / "chitin.key";
    hd::fuzz::put(file, key);
    // From the file only the header, the table and the names are read: what
    // it finds is what the walk over all the bytes finds, or the key is cut.
    if (auto fromFile = hd::readKeyArchives(file)) {
        const auto all = hd::readKeyArchives(key);
        if (fromFile->size() != all.size()) __builtin_trap();
        for (std::size_t k = 0; k < all.size(); ++k)
            if ((*fromFile)[k].path != all[k].path) __builtin_trap();
    }
    hd::KeyNameScan scan;
    if (!scan.startscan(file)) return 0;
    std::int16_t biffid = data[0] & 1 ? hd::kNoBiffid : static_cast<std::int16_t>(data[0] * 16);
    // Up to 64 entries taken from the last bytes of the input, 6 bytes each.
    hd::LeReader r(key, key.size() > 384 ? key.size() - 384 : 0);
    for (std::int32_t k = 0; k < 64; ++k) {
        hd::BifFileEntry e;
        auto low = r.i16(), high = r.i16(), type = r.i16();
        if (!low || !high || !type) break;
        e.locatorlow = *low;
        e.locatorhigh = *high;
        e.restype = *type;
        std::string name = scan.findname(e, biffid, k);
        // A key name is 8 bytes of Windows-1252, at most 24 in UTF-8.
        if (scan.lastFound() ? name.empty() || name.size() > 24 : name != hd::unlistedName(k))
            __builtin_trap();
    }
    return 0;
}
