// The save container over any file: its entries walked and each inflated, then
// unpacked into a folder. No entry allocates more than its data can hold, and
// nothing is written outside the output folder.
#include <cstdint>

#include "fuzzgame.h"
#include "sav.h"
#include "saves.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = hd::fuzz::workFolder() / "BALDUR.SAV";
    hd::fuzz::put(file, {data, size});
    auto sav = hd::SavFile::open(file);
    if (sav) {
        for (std::size_t k = 0; k < sav->entries().size(); ++k) {
            auto bytes = sav->read(k);
            // zlib packs at most 1032 bytes into one.
            if (bytes && bytes->size() > 1032 * size + 64) __builtin_trap();
        }
    }
    const auto out = hd::fuzz::workFolder() / "out";
    std::error_code ec;
    std::filesystem::remove_all(out, ec);
    (void)hd::unpackSave(file, out);
    for (const auto& e : std::filesystem::directory_iterator(hd::fuzz::workFolder()))
        if (e.path() != file && e.path() != out) __builtin_trap();
    return 0;
}
