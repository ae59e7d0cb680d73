// The editor's selection details, read without the window: tileset lines
// show their data offset and the size of their .TIS, in any archive form.
#include "details.h"

#include <gtest/gtest.h>

#include "gamewriter.h"

namespace hd {
namespace {

using namespace hd::testing;

TEST(EntryDetails, TilesetLinesShowTheirOffsetAndTisSize) {
    TempDir game;
    KeySpec key;
    key.bifs = {{"data\\DEFAULT.bif"}, {"data\\AREA0100.bif"}};
    key.resources = {res("AR0100", 1010, 1, 0), tilesetRes("AR0100", 1, 4)};
    writeFile(game.path() / "chitin.key", keyBytes(key));
    BifSpec area;
    area.tableAtEnd = true;
    // With the table at the end, data still starts at 20: the 300-byte entry fills 20 to 320 and
    // the first tileset follows it at 320.
    area.entries = {entry(0, 1010, pattern(300))};
    area.tilesets = {tileset(4, 5120, pattern(3 * 5120)), tileset(9, 12, pattern(24))};
    // The same offsets and sizes are expected for the plain archive and its BIFC form, so
    // placements are positions in the uncompressed archive.
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "BIFC" : "plain");
        const Bytes plain = bifBytes(area);
        writeFile(game.path() / "data" / "AREA0100.bif",
                  compressed ? bifcBytes(plain, 4096) : plain);
        Selection s;
        s.BGpath = bgpathOf(game.path());
        ASSERT_TRUE(chooseArchive(s, "AREA0100.bif"));
        struct Row {
            std::int64_t line, offset, size;
        } rows[] = {{0, 20, 300}, {1, 320, 24 + 3 * 5120}, {2, 320 + 3 * 5120, 24 + 2 * 12}};
        for (const auto& r : rows) {
            EntryDetails d = readEntryDetails(s, r.line, false);
            ASSERT_TRUE(d.placement) << r.line;
            EXPECT_EQ(d.placement->offset, r.offset) << r.line;
            EXPECT_EQ(d.placement->size, r.size) << r.line;
            EXPECT_FALSE(d.nameNumber) << r.line;
        }
        EXPECT_FALSE(readEntryDetails(s, 3, false).placement);  // past the tilesets
    }
}

}  // namespace
}  // namespace hd
