// An archive's entry table, naming and both extractions over any key and
// archive: the input is a 2-byte key length, the key, then the archive. Every
// pass must stay inside its output folder.
#include <cstdint>

#include "extract.h"
#include "fuzzgame.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t keyLen = data[0] | data[1] << 8;
    if (keyLen > size - 2) keyLen = size - 2;
    const fs::path root = hd::fuzz::workFolder();
    const fs::path game = root / "game";
    const fs::path out = root / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    hd::fuzz::put(game / "chitin.key", {data + 2, keyLen});
    hd::fuzz::put(game / "data" / "AREA0100.bif", {data + 2 + keyLen, size - 2 - keyLen});

    hd::Selection s;
    s.BGpath = game.string() + "/";
    if (!hd::chooseArchive(s, "AREA0100.bif")) return 0;
    // Outputs are addressed relative to the current folder.
    const fs::path old = fs::current_path();
    fs::current_path(out);
    hd::Listing listing = hd::listEntries(s);
    (void)hd::extractArchive(s, {});
    if (!listing.entries.empty() && hd::prepareWorkDir())
        (void)hd::extractEntry(s, 0, listing.entries[0].text());
    fs::current_path(old);

    // Nothing outside the output folder: the game folder still holds its
    // three entries (the key, data and the archive) and the root only two.
    if (hd::fuzz::entriesBelow(game) != 3 ||
        hd::fuzz::entriesBelow(root) != 3 + 2 + hd::fuzz::entriesBelow(out))
        __builtin_trap();
    return 0;
}
