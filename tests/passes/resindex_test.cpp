// The resource index and the extraction of every archive, on game folders that
// the game-file writer makes.
#include "resindex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "extractall.h"
#include "gamewriter.h"

namespace hd {
namespace {

namespace fs = std::filesystem;
using testing::BifSpec;
using testing::Bytes;
using testing::entry;
using testing::KeySpec;
using testing::pattern;
using testing::res;

// Fixture that builds a game folder on disk and reads it back. Each test gets fresh temp folders
// `game` and `out`, and a KeySpec that the test fills before calling writeKey.
class WholeGame : public ::testing::Test {
  protected:
    // Archives in these tests live under data, so that folder exists before any write. Other
    // folders, such as OverRide or movies, are made by the test that needs them.
    void SetUp() override { fs::create_directories(game.path() / "data"); }
    void write(const fs::path& rel, const Bytes& bytes) {
        testing::writeFile(game.path() / rel, bytes);
    }
    // Serialises whatever `key` holds at the moment, so the test must set key.bifs and
    // key.resources before this call.
    void writeKey() { write("chitin.key", testing::keyBytes(key)); }
    std::string bgpath() const { return testing::bgpathOf(game.path()); }

    // A failed build records a test failure with the described error and hands back an empty
    // index, so the test goes on without dereferencing a failed result.
    ResourceIndex index(bool withOverride = true) {
        auto i = ResourceIndex::build(bgpath(), withOverride);
        EXPECT_TRUE(i) << (i ? "" : describe(i.error()));
        return i ? std::move(*i) : ResourceIndex{};
    }
    // The bytes the reader writes for NAME and type.
    Bytes read(const ResourceIndex& idx, std::string_view name, std::int16_t type,
               bool useOverride = true) {
        // A missing resource gives the bytes "none" and a failed write gives "err". An EXPECT_EQ
        // against the wanted bytes then fails with a readable value instead of crashing.
        const IndexedResource* r = idx.find(name, type);
        if (!r) return Bytes{'n', 'o', 'n', 'e'};
        ResourceReader reader(idx);
        fs::path file = out.path() / "res";
        // The output is committed only after write succeeds. The size check then ties the byte
        // count that write returned to the file's real length.
        auto f = OutputFile::begin(file);
        EXPECT_TRUE(f);
        auto n = reader.write(*r, *f, useOverride);
        if (!n) return Bytes{'e', 'r', 'r'};
        EXPECT_TRUE(f->commit());
        Bytes b = testing::readFile(file);
        EXPECT_EQ(static_cast<std::int64_t>(b.size()), *n);
        return b;
    }

    // Root of the fake install that bgpath() points at.
    testing::TempDir game;
    // Holds the single file that read() rewrites on each call.
    testing::TempDir out;
    // Archives and resource records that writeKey turns into chitin.key.
    KeySpec key;
};

TEST_F(WholeGame, OverrideComesFirstWhateverItsLetterCase) {
    key.bifs = {{"data\\Default.bif"}, {"data\\Items.bif"}};
    // Both records point at archive 1, Items.bif, taking entries 0 and 1. Default.bif is listed
    // but never written, because no resource needs it.
    key.resources = {res("SW1H01", 1005, 1, 0), res("RING01", 1005, 1, 1)};
    writeKey();
    BifSpec items;
    items.entries = {entry(0, 1005, pattern(30, 1)), entry(1, 1005, pattern(40, 2))};
    write("data/Items.bif", testing::bifBytes(items));
    fs::create_directories(game.path() / "OverRide");
    write("OverRide/sw1H01.itm", pattern(7, 9));    // the key's resource, in other letters
    write("OverRide/NEWONE.Spl", pattern(5, 8));    // only here
    write("OverRide/TOOLONGNAME.ITM", pattern(3));  // no resource name has 11 letters
    write("OverRide/README.txt", pattern(3));       // no type of the game

    ResourceIndex idx = index();
    EXPECT_EQ(read(idx, "SW1H01", 1005), pattern(7, 9));
    // With useOverride false, the reader takes the archive's copy even though the folder holds one
    // for the same name.
    EXPECT_EQ(read(idx, "sw1h01", 1005, false), pattern(30, 1)) << "the archive's, when asked";
    EXPECT_EQ(read(idx, "Ring01", 1005), pattern(40, 2));
    // The extension Spl comes out as type 1006. Names are matched without letter case.
    EXPECT_EQ(read(idx, "newone", 1006), pattern(5, 8));
    EXPECT_EQ(idx.find("TOOLONGNAME", 1005), nullptr);
    // Three entries: the two key resources, where sw1H01.itm merges with the key's SW1H01, plus
    // NEWONE. TOOLONGNAME and README add nothing.
    EXPECT_EQ(idx.resources().size(), 3u);
    // Key order, then what only the folder holds.
    EXPECT_EQ(idx.resources()[0].text(), "SW1H01.ITM");
    EXPECT_EQ(idx.resources()[2].text(), "NEWONE.SPL");

    // Without override the folder is not read at all.
    ResourceIndex bare = index(false);
    EXPECT_EQ(bare.find("NEWONE", 1006), nullptr);
    EXPECT_EQ(read(bare, "SW1H01", 1005), pattern(30, 1));
}

TEST_F(WholeGame, LaterKeyRecordWinsAndEntriesAreFoundByTheirIndex) {
    key.bifs = {{"data\\A.bif"}, {"data\\B.bif"}};
    // TWICE appears in archive 0 and again in archive 1, entry 1. GHOST names entry 7 of B, which
    // holds only entries 0 and 1.
    key.resources = {res("TWICE", 1005, 0, 0), res("OTHER", 1005, 1, 0), res("TWICE", 1005, 1, 1),
                     res("GHOST", 1005, 1, 7)};
    writeKey();
    BifSpec a, b;
    a.entries = {entry(0, 1005, pattern(10, 1))};
    // Entry numbers out of table order: the locator, not the position, finds them.
    b.entries = {entry(1, 1005, pattern(11, 2)), entry(0, 1005, pattern(12, 3))};
    write("data/A.bif", testing::bifBytes(a));
    write("data/B.bif", testing::bifBytes(b));

    ResourceIndex idx = index();
    // Three entries, not four, because the two TWICE records collapse into one.
    ASSERT_EQ(idx.resources().size(), 3u);
    // The slot is kept from TWICE's first record, but the archive comes from the later one.
    EXPECT_EQ(idx.resources()[0].archive, 1) << "in the place of its first record";
    EXPECT_EQ(read(idx, "TWICE", 1005), pattern(11, 2));
    EXPECT_EQ(read(idx, "OTHER", 1005), pattern(12, 3));

    ResourceReader reader(idx);
    // place resolves a resource to its row in the archive's table and the offset of its data.
    auto place = reader.place(*idx.find("TWICE", 1005));
    ASSERT_TRUE(place);
    // Entry 1 is written first in B's table, so its row is 0 even though its locator says 1.
    EXPECT_EQ(place->position, 0);
    // The data offset expected here is 20 + 2 * 16 = 52 bytes into B.
    EXPECT_EQ(place->offset, 20 + 2 * 16);
    auto ghost = reader.place(*idx.find("GHOST", 1005));
    ASSERT_FALSE(ghost);
    EXPECT_NE(ghost.error().detail.find("holds no resource 7"), std::string::npos);
}

TEST_F(WholeGame, TilesetsByTheirIndexAndMissingArchives) {
    key.bifs = {{"data\\AREA.bif"}, {"data\\GONE.bif"}};
    // The tileset index sits in bits 14 and up, so 2 << 14 = 0x8000 names tileset 2. LOST is in
    // GONE.bif, which is never written.
    testing::KeyRes tis{"AR0100", kTisType, static_cast<std::int16_t>(2 << 14), 0};
    key.resources = {tis, res("LOST", 1005, 1, 0)};
    writeKey();
    // A plain archive holding no file entries and one tileset (index 2) of two
    // 12-byte tiles.
    Bytes bif = testing::bifBytes({});
    // Set after bifBytes builds an empty archive, so the count covers the record appended below.
    bif[12] = 1;                        // tilesets
    // The tiles are appended straight after this 20-byte record. An offset of 40 therefore equals
    // the header's length plus this record.
    Bytes record = {0x00, 0x80, 0, 0,   // locator: index 2 in bits 14 to 19
                    40,   0,    0, 0,   // offset of the tiles
                    2,    0,    0, 0,   // tiles
                    12,   0,    0, 0,   // bytes per tile
                    0xEB, 0x03, 0, 0};  // type 1003, unused
    bif.insert(bif.end(), record.begin(), record.end());
    // 24 bytes: two tiles of 12 bytes each, matching the record.
    Bytes tiles = pattern(24, 5);
    bif.insert(bif.end(), tiles.begin(), tiles.end());
    write("data/AREA.bif", bif);

    ResourceIndex idx = index();
    const IndexedResource* r = idx.find("ar0100", kTisType);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->tileset());
    EXPECT_EQ(r->index(), 2u);
    Bytes got = read(idx, "AR0100", kTisType);
    // The reader puts a header of kTisHeader bytes before the 24 tile bytes it copies.
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kTisHeader + 24));
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 8),
              testing::Bytes({'T', 'I', 'S', ' ', 'V', '1', ' ', ' '}));
    EXPECT_EQ(Bytes(got.begin() + kTisHeader, got.end()), tiles);

    ResourceReader reader(idx);
    auto lost = reader.place(*idx.find("LOST", 1005));
    ASSERT_FALSE(lost);
    // A listed archive that is absent from disk fails in place with kFileNotFound, not at index
    // build.
    EXPECT_EQ(lost.error().number, kFileNotFound);
}

// Every file below dir, relative to it.
std::map<std::string, Bytes> tree(const fs::path& dir) {
    // Keys use generic_string, so separators are forward slashes. The map sorts them, which makes
    // the comparison independent of directory iteration order.
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[fs::relative(e.path(), dir).generic_string()] = testing::readFile(e.path());
    return files;
}

TEST_F(WholeGame, EveryArchiveGoesOnPastAFailureAndNoTwoShareAFolder) {
    // movies\X.bif and data\x.bif share a name that a folder ignoring case
    // would merge; X~2.bif is the name the second would take.
    key.bifs = {{"movies\\X.bif"},
                {"data\\BAD.bif"},
                {"data\\x.bif"},
                {"data\\X~2.bif"},
                {"data\\Gone.bif"}};
    // MOVIE is in archive 0, DATA in 2 and TILDE in 3. BAD.bif and Gone.bif hold no key resources.
    key.resources = {res("MOVIE", 2, 0, 0), res("DATA", 1005, 2, 0), res("TILDE", 1005, 3, 0)};
    writeKey();
    fs::create_directories(game.path() / "movies");
    BifSpec m, d, t;
    m.entries = {entry(0, 2, pattern(100, 1))};
    d.entries = {entry(0, 1005, pattern(50, 2))};
    t.entries = {entry(0, 1005, pattern(20, 3))};
    write("movies/X.bif", testing::bifBytes(m));
    write("data/x.bif", testing::bifBytes(d));
    write("data/X~2.bif", testing::bifBytes(t));
    // A short text, not an archive, so its extraction must fail with kBadFormat.
    write("data/BAD.bif", testing::Bytes{'N', 'O', 'T', ' ', 'A', ' ', 'B', 'I', 'F'});

    // One plan entry per key archive, in key order, each with the folder it extracts into.
    auto plan = planWholeGame(bgpath());
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->size(), 5u);
    // The first X keeps its own name.
    EXPECT_EQ((*plan)[0].folder, "X");
    // data\x.bif would merge with X in a folder that ignores case, so it takes x~2 and is marked
    // renamed.
    EXPECT_EQ((*plan)[2].folder, "x~2");
    EXPECT_TRUE((*plan)[2].renamed);
    EXPECT_EQ((*plan)[3].folder, "X~2~3") << "x~2 is taken already";
    // Gone.bif is absent, so its plan entry has no file.
    EXPECT_TRUE((*plan)[4].file.empty());

    // The run is repeated with one and with four jobs, each into a fresh destination. Both must
    // give the same results and the same tree.
    for (int jobs : {1, 4}) {
        testing::TempDir dest;
        int ticks = 0;
        // The callback counts progress reports; at least one must arrive.
        auto run = extractWholeGame(bgpath(), *plan, testing::bgpathOf(dest.path()), jobs,
                                    [&](const std::vector<ArchiveProgress>&) { ++ticks; });
        EXPECT_GE(ticks, 1);
        ASSERT_EQ(run.results.size(), 5u);
        EXPECT_TRUE(run.results[0]) << jobs;
        // BAD.bif fails with kBadFormat while the archives after it still extract.
        EXPECT_FALSE(run.results[1]);
        EXPECT_EQ(run.results[1].error().number, kBadFormat);
        EXPECT_TRUE(run.results[2]);
        EXPECT_TRUE(run.results[3]);
        EXPECT_FALSE(run.results[4]);
        // Each good archive gives a folder of its resources and a .log of their names, each ending
        // in CRLF. Failed archives leave nothing, because the tree must match exactly.
        const std::map<std::string, Bytes> expected = {
            {"X/MOVIE.MVE", pattern(100, 1)},
            {"X.log", Bytes{'M', 'O', 'V', 'I', 'E', '.', 'M', 'V', 'E', '\r', '\n'}},
            {"x~2/DATA.ITM", pattern(50, 2)},
            {"x~2.log", Bytes{'D', 'A', 'T', 'A', '.', 'I', 'T', 'M', '\r', '\n'}},
            {"X~2~3/TILDE.ITM", pattern(20, 3)},
            {"X~2~3.log", Bytes{'T', 'I', 'L', 'D', 'E', '.', 'I', 'T', 'M', '\r', '\n'}},
        };
        EXPECT_EQ(tree(dest.path()), expected) << jobs << " jobs";
    }
}

}  // namespace
}  // namespace hd
