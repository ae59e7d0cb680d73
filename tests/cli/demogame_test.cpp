// make-demo-game, run as a program; what it writes is read back by the core.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "archive.h"
#include "extract.h"
#include "keyfile.h"
#include "reader.h"
#include "run_tool.h"
#include "selection.h"
#include "text.h"
#include "tlk.h"

namespace hd {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

class DemoGame : public ::testing::Test {
  protected:
    // Runs make-demo-game once for the whole suite, in a fresh temporary folder, and every test
    // reads that one result. Each test first asserts the exit status, so a failed run shows up as
    // the tool's error text instead of as missing files. root_ is a raw pointer because a static
    // TempDir member would be set up before the suite starts.
    static void SetUpTestSuite() {
        root_ = new testing::TempDir;
        made_ = testing::runProgram({MAKE_DEMO_GAME, "demo"}, root_->path(), root_->path());
    }
    static void TearDownTestSuite() { delete root_; }
    static fs::path game() { return root_->path() / "demo"; }
    static std::string bgpath() { return testing::bgpathOf(game()); }

    static testing::TempDir* root_;
    static testing::Ran made_;
};
testing::TempDir* DemoGame::root_ = nullptr;
testing::Ran DemoGame::made_;

std::uint32_t u32At(const Bytes& b, std::size_t at) {
    // Returns 0 when four bytes do not fit at that offset, so a short file fails the comparison
    // that follows instead of reading past its end.
    return LeReader(b, at).u32().value_or(0);
}

TEST_F(DemoGame, KeyPutsEachKnownArchiveAtThePositionItsCodeNames) {
    ASSERT_EQ(made_.status, 0) << made_.err;
    Bytes key = testing::readFile(game() / "chitin.key");
    // Offset 8 of the key header holds its archive count. 146 archives covers every position up to
    // 145, the last one used by the later-archive test.
    ASSERT_EQ(u32At(key, 8), 146u);
    // The archives sit where the classic key has them: a code is a position times 16.
    struct Known {
        const char* path;
        std::size_t position;
    } known[] = {{"data\\Default.bif", 0},
                 {"data\\Items.bif", 15},
                 {"data\\SPELLS.bif", 50},
                 {"movies\\MOVIECD1.bif", 110},
                 {"data\\AREA2600.bif", 1}};
    // Each archive is checked two ways: by its position in the key's table, and by the code built
    // from that position. For example, Items.bif at position 15 has code 16 × 15 = 240.
    auto archives = readKeyArchives(game() / "chitin.key");
    ASSERT_TRUE(archives);
    for (const auto& k : known) {
        const KeyArchive* a = findKeyArchive(*archives, k.path);
        ASSERT_NE(a, nullptr) << k.path;
        EXPECT_EQ(a->position, static_cast<int>(k.position)) << k.path;
        EXPECT_EQ(biffidOf(*a), static_cast<std::int16_t>(16 * k.position)) << k.path;
    }

    auto names = listarchives(game() / "chitin.key");
    ASSERT_TRUE(names);
    // Every known archive but RNDENCNT, which the list leaves out, SFXSOUND
    // and the five later ones; the lettered archives are rejected.
    EXPECT_EQ(names->size(), 78u);
    // SFXSOUND has to appear by its upper-case name with a .BIF extension.
    EXPECT_NE(std::find(names->begin(), names->end(), "SFXSOUND.BIF"), names->end());
    for (const auto& n : *names)
        EXPECT_EQ(n.find("0A.bif"), std::string::npos) << n;
}

TEST_F(DemoGame, PresentArchivesAreFullyNamedAndItemsHaveTheirNames) {
    ASSERT_EQ(made_.status, 0) << made_.err;
    auto names = listarchives(game() / "chitin.key");
    ASSERT_TRUE(names);
    std::set<std::string> exts, folders, itemNames;
    int present = 0;
    for (const auto& name : *names) {
        Selection s;
        s.BGpath = bgpath();
        // Skips names the key lists but that chooseArchive turns down, for example because the
        // archive is not in the game folder. Only the archives it accepts are counted as present.
        if (!chooseArchive(s, name)) continue;
        ++present;
        folders.insert(s.targetdir);
        Listing listing = listEntries(s);
        ASSERT_FALSE(listing.error) << name;
        ASSERT_GT(listing.entries.size(), 0u) << name;
        for (const auto& e : listing.entries) {
            EXPECT_TRUE(e.listed) << name << " entry " << e.position;
            exts.insert(e.ext);
        }
        // Only the Items archive's entries have their names read. They are the items whose
        // expected names are checked at the end.
        if (asciiUpper(s.targetfile) != "ITEMS") continue;
        Bytes bif = testing::readFile(mapToHost(s.archivePath()));
        for (const auto& e : listing.entries) {
            // Reads the signed string number 12 bytes into each item's data, then looks it up in
            // the game's string table. The table holds one non-ASCII name, which checks that the
            // text comes back as UTF-8.
            auto number = LeReader(bif, static_cast<std::size_t>(e.entry.offset) + 12).i32();
            ASSERT_TRUE(number);
            itemNames.insert(tlkstring(*number, s.BGpath));
        }
    }
    EXPECT_GE(present, 6);
    // Every present archive lies in one of just these two folders.
    EXPECT_EQ(folders, (std::set<std::string>{"data\\", "movies\\"}));
    for (const char* ext : {"BMP", "WAV", "ITM", "2DA", "IDS", "SPL", "BCS", "MVE", "TIS", "BAM",
                            "MOS", "WED", "PVRZ"})
        EXPECT_TRUE(exts.count(ext)) << ext;
    EXPECT_EQ(itemNames,
              (std::set<std::string>{"Long Sword +1", "Potion of Healing", "Ring of Protection +1",
                                     "Ælfric's Cloak of Displacement"}));
}

TEST_F(DemoGame, LaterArchivesComeAfterTheClassicOnesInTheirOwnForms) {
    ASSERT_EQ(made_.status, 0) << made_.err;
    struct Row {
        const char* name;
        int position;
        ArchiveFormat format;
        bool tableAtEnd;
        std::int32_t entries, tilesets;
    } rows[] = {
        {"EESpells.bif", 141, ArchiveFormat::Plain, true, 2, 0},
        {"Sounds.bif", 142, ArchiveFormat::Bifc, false, 3, 0},
        {"Portrait.bif", 143, ArchiveFormat::BifV1, false, 1, 0},
        {"AREA9900.bif", 144, ArchiveFormat::Plain, true, 0, 2},
        {"Gallery.bif", 145, ArchiveFormat::Plain, false, 12, 1},
    };
    for (const auto& r : rows) {
        Selection s;
        s.BGpath = bgpath();
        ASSERT_TRUE(chooseArchive(s, r.name)) << r.name;
        EXPECT_EQ(s.keyPosition, r.position) << r.name;
        auto a = Archive::open(mapToHost(s.archivePath()));
        ASSERT_TRUE(a) << r.name;
        EXPECT_EQ(a->format(), r.format) << r.name;
        // A table at offset 20 follows straight after the 20-byte header. Any other offset means
        // the table is placed after the data.
        EXPECT_EQ(a->tableOffset() != 20, r.tableAtEnd) << r.name;
        EXPECT_EQ(a->entryCount(), r.entries) << r.name;
        EXPECT_EQ(a->tilesetCount(), r.tilesets) << r.name;
    }
    // The key names Portrait.bif, but the compressed archive sits on disk as Portrait.cbf, and
    // chooseArchive still finds it.
    EXPECT_TRUE(fs::exists(game() / "data" / "Portrait.cbf"));
    EXPECT_FALSE(fs::exists(game() / "data" / "Portrait.bif"));
}

TEST_F(DemoGame, PicturesAndSoundsAreWellFormed) {
    ASSERT_EQ(made_.status, 0) << made_.err;
    testing::TempDir out;
    // Extraction writes into the current folder, so switching into out keeps all output inside the
    // temporary folder.
    testing::CurrentDir in(out.path());
    for (const char* archive : {"GUI.bif", "CHASound.bif", "AREA9900.bif"}) {
        Selection s;
        s.BGpath = bgpath();
        ASSERT_TRUE(chooseArchive(s, archive)) << archive;
        ASSERT_TRUE(extractArchive(s, {})) << archive;
    }
    int checked = 0;
    for (const auto& e : fs::recursive_directory_iterator(out.path())) {
        if (!e.is_regular_file()) continue;
        std::string ext = e.path().extension().string();
        Bytes b = testing::readFile(e.path());
        if (ext == ".BMP") {
            ASSERT_GE(b.size(), 54u);
            EXPECT_EQ(std::string(b.begin(), b.begin() + 2), "BM");
            EXPECT_EQ(u32At(b, 2), b.size());
            std::uint32_t w = u32At(b, 18), h = u32At(b, 22);
            // For example, a picture 3 pixels wide and 2 high has 9 bytes per row, padded to 12,
            // so the file is 54 + 24 = 78 bytes.
            EXPECT_EQ(54 + (w * 3 + 3) / 4 * 4 * h, b.size());  // 24-bit rows, padded to 4
            ++checked;
        } else if (ext == ".WAV") {
            ASSERT_GE(b.size(), 44u);
            EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
            EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
            EXPECT_EQ(u32At(b, 4), b.size() - 8);
            EXPECT_EQ(u32At(b, 40), b.size() - 44);  // the samples fill the file
            ++checked;
        } else if (ext == ".TIS") {
            ASSERT_GE(b.size(), 24u);
            EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "TIS V1  ");
            // A tile is a 1024-byte palette plus 64 × 64 one-byte pixels, which is 5120 bytes.
            EXPECT_EQ(u32At(b, 12), 5120u);  // palette tiles
            EXPECT_EQ(u32At(b, 16), 24u);
            EXPECT_EQ(u32At(b, 20), 64u);
            EXPECT_EQ(24 + u32At(b, 8) * 5120, b.size());
            // Each tile's palette leaves its fourth bytes unused.
            for (std::size_t at = 24 + 3; at < 24 + 1024; at += 4)
                ASSERT_EQ(b[at], 0) << at;
            ++checked;
        }
    }
    // The three archives hold five files of these kinds in total. Any other extension is skipped
    // and not counted.
    EXPECT_EQ(checked, 5);
}

}  // namespace
}  // namespace hd
