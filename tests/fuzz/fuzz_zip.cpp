// The zip reader over any file, as a DLC zip: its directory, every entry read
// whole, and every entry opened as an archive. Nothing may read more than the
// file holds or crash; every failure is an error.
#include <cstdint>

#include "bif.h"
#include "fuzzgame.h"
#include "zip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = hd::fuzz::workFolder() / "dlc.zip";
    hd::fuzz::put(file, {data, size});
    auto zip = hd::ZipFile::open(file);
    if (!zip) return 0;
    auto f = hd::File::openRead(file);
    if (!f) return 0;
    for (const auto& e : zip->entries()) {
        // Deflate packs at most about 1,000 to 1: a larger entry is read no further than this.
        if (auto bytes = zip->readWhole(*f, e, 1 << 20); bytes && bytes->size() != e.size)
            __builtin_trap();
        if (e.size <= (1u << 20)) {
            if (auto a = hd::Archive::openInZip(*zip, e); a && a->checkTables()) {
                std::uint8_t head[20];
                (void)a->readAt(0, head);
            }
        }
    }
    return 0;
}
