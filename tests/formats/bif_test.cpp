/*
 * Tests Archive over three forms of one archive: the plain file, a BIFC file, and a .cbf stream
 * that reports BIF V1.0. The test writers build all three from one sample, with the tables either
 * at the front or at the end. Every form must report the plain size, counts, table offset and
 * tileset fields, and readAt and readExact must return the plain bytes at any position. A second
 * test damages the table fields and checks that open still succeeds but checkTables refuses and
 * names the file.
 */
#include "bif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "gamewriter.h"

namespace hd {
namespace {

using namespace hd::testing;

// Two entries of 300 and 9000 bytes and two tilesets. The second tileset, index 7, holds 24 bytes
// in tiles of 12, so it has 2 tiles.
BifSpec sample(bool tableAtEnd) {
    BifSpec b;
    b.entries = {entry(0, 1010, pattern(300, 1)), entry(1, 1001, pattern(9000, 2))};
    b.tilesets = {tileset(0, 5120, pattern(5120, 3)), tileset(7, 12, pattern(24, 4))};
    b.tableAtEnd = tableAtEnd;
    return b;
}

TEST(ArchiveForms, EachFormReadsAsThePlainArchiveAtAnyPosition) {
    TempDir dir;
    for (bool atEnd : {false, true}) {
        const Bytes plain = bifBytes(sample(atEnd));
        struct Row {
            const char* file;
            Bytes bytes;
            ArchiveFormat format;
            const char* name;
        } rows[] = {
            {"plain.bif", plain, ArchiveFormat::Plain, "plain"},
            {"bifc.bif", bifcBytes(plain, 1000), ArchiveFormat::Bifc, "BIFC"},
            {"stream.cbf", cbfBytes(plain, "data\\stream.bif"), ArchiveFormat::BifV1, "BIF V1.0"},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(r.file) + (atEnd ? ", table at the end" : ""));
            writeFile(dir.path() / r.file, r.bytes);
            auto a = Archive::open(dir.path() / r.file);
            ASSERT_TRUE(a) << describe(a.error());
            EXPECT_EQ(a->format(), r.format);
            EXPECT_STREQ(formatName(a->format()), r.name);
            EXPECT_EQ(a->size(), static_cast<std::int64_t>(plain.size()));
            // Only the plain form exposes its file directly. The compressed forms return nullptr.
            EXPECT_EQ(a->plainFile() != nullptr, r.format == ArchiveFormat::Plain);
            EXPECT_EQ(a->entryCount(), 2);
            EXPECT_EQ(a->tilesetCount(), 2);
            // At the end, the table follows the 20-byte header and all data: 20 + 300 + 9000 +
            // 5120 + 24 = 14464.
            EXPECT_EQ(a->tableOffset(), atEnd ? 20 + 300 + 9000 + 5120 + 24 : 20);
            ASSERT_TRUE(a->checkTables());

            auto t = a->tileset(1);
            ASSERT_TRUE(t);
            EXPECT_EQ(t->index(), 7);
            EXPECT_EQ(t->count, 2);
            EXPECT_EQ(t->size, 12);
            EXPECT_EQ(t->restype, 1003);
            // tisSize is the tile bytes plus 24, here 24 + 24 = 48.
            EXPECT_EQ(t->tisSize(), 24 + 24);
            Bytes tiles(24);
            ASSERT_TRUE(a->readExact(t->offset, tiles, "tiles"));
            EXPECT_EQ(tiles, pattern(24, 4));

            // Reads that go back and forth across blocks, and one past the end.
            for (std::int64_t at : {std::int64_t{4000}, std::int64_t{999}, std::int64_t{0},
                                    std::int64_t{2500}, a->size() - 5}) {
                Bytes got(2001);
                auto n = a->readAt(at, got);
                ASSERT_TRUE(n) << at;
                // want is 2001 for every start except the last, where it is 5.
                const auto want = std::min<std::int64_t>(2001, a->size() - at);
                ASSERT_EQ(static_cast<std::int64_t>(*n), want) << at;
                EXPECT_TRUE(std::equal(got.begin(), got.begin() + want, plain.begin() + at)) << at;
            }
            // 24 bytes from one byte before the end cannot all be read, so readExact fails rather
            // than returning fewer bytes.
            EXPECT_FALSE(a->readExact(a->size() - 1, tiles, "tiles"));
        }
    }
}

TEST(ArchiveForms, TablesThatDoNotFitAreRefused) {
    TempDir dir;
    // The cut at 20 + 300 + 9000 + 5120 + 30 = 14470 leaves only 6 bytes past the table offset
    // 14464.
    struct Row {
        const char* what;
        std::function<void(BifSpec&)> damage;
    } rows[] = {
        {"table offset past the end", [](BifSpec& b) { b.tableOffset = 1u << 20; }},
        {"table at the end, cut", [](BifSpec& b) { b.truncateTo = 20 + 300 + 9000 + 5120 + 30; }},
        {"tileset count too large", [](BifSpec& b) { b.tilesetCount = 1000; }},
        {"negative tileset count", [](BifSpec& b) { b.tilesetCount = -1; }},
        {"offset 0xFFFFFFFF", [](BifSpec& b) { b.tableOffset = 0xFFFFFFFFu; }},
    };
    for (const auto& r : rows) {
        BifSpec b = sample(true);
        r.damage(b);
        // Every damaged spec is written BIFC-compressed. open must still succeed, so the fault is
        // caught only by checkTables.
        writeFile(dir.path() / "a.bif", bifcBytes(bifBytes(b), 4096));
        auto a = Archive::open(dir.path() / "a.bif");
        ASSERT_TRUE(a) << r.what;
        auto checked = a->checkTables();
        ASSERT_FALSE(checked) << r.what;
        EXPECT_NE(checked.error().file.find("a.bif"), std::string::npos) << r.what;
    }
}

}  // namespace
}  // namespace hd
