/*
 * Tests for the passes that read one archive named by the game's key. chooseArchive fills a
 * Selection, and extractArchive, listEntries, prepareWorkDir with extractEntry, and copyrange then
 * read from it. The Game fixture builds a temporary game folder holding chitin.key and data\*.bif
 * files, and makes a second temporary folder the current one, so every relative output lands
 * there. Each test writes the key and archives before it chooses, and chooses before it extracts
 * or lists. prepareWorkDir must run before extractEntry.
 */
#include "extract.h"

#include <gtest/gtest.h>

#include <filesystem>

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

// A game folder with a key naming DEFAULT (position 0) and AREA2600 (position 1,
// code 16), and an output folder that is the current folder.
class Game : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(game.path() / "data");
        // The key gets no resources here. Tests that need names fill key.resources first, because
        // writeKey serialises whatever the key holds at the moment it is called.
        key.bifs = {{"data\\DEFAULT.bif"}, {"data\\AREA2600.bif"}};
    }
    void writeKey() { testing::writeFile(game.path() / "chitin.key", testing::keyBytes(key)); }
    void writeBif(const std::string& name, const BifSpec& layout) {
        testing::writeFile(game.path() / "data" / name, testing::bifBytes(layout));
    }
    // A failed choice is recorded through EXPECT_TRUE, but the partly filled Selection is still
    // returned, so later checks can show which fields the failure left set.
    Selection choose(const std::string& listText) {
        Selection s;
        s.BGpath = testing::bgpathOf(game.path());
        auto r = chooseArchive(s, listText);
        EXPECT_TRUE(r) << (r ? "" : describe(r.error()));
        return s;
    }
    std::string log(const std::string& name) {
        Bytes b = testing::readFile(out.path() / name);
        return std::string(b.begin(), b.end());
    }

    testing::TempDir game;
    testing::TempDir out;
    // Members are built in declaration order, so out exists before the current folder moves into
    // it. They are destroyed in reverse, so the old current folder is restored before out is
    // removed.
    testing::CurrentDir here{out.path()};
    KeySpec key;
};

TEST_F(Game, ChooseArchiveFillsTheSelection) {
    writeKey();
    BifSpec layout;
    layout.entries = {entry(0, 1000, pattern(5)), entry(1, 1000, pattern(5))};
    writeBif("AREA2600.bif", layout);
    // The list text's extension is dropped, but targetfile keeps the text's own case. Both table
    // counts equal the two entries written, and position 1 in the key gives biffid 16.
    Selection s = choose("area2600.BIF");  // the file's case differs: still found
    EXPECT_EQ(s.targetdir, "data\\");
    EXPECT_EQ(s.targetfile, "area2600");
    EXPECT_EQ(s.nbfile, 2);
    EXPECT_EQ(s.nbfile_2, 2);
    EXPECT_EQ(s.begin_i, 1);
    EXPECT_EQ(s.biffid, 16);

    // Only the first five letters are compared, in any case. "Movie" and "MOVIECD1.BIF" go to
    // movies\, while "MOVI" is too short and stays in data\.
    EXPECT_EQ(targetdirFor("MOVIECD1.BIF"), "movies\\");
    EXPECT_EQ(targetdirFor("Movie"), "movies\\");
    EXPECT_EQ(targetdirFor("MOVI"), "data\\");
    // The whole name is compared, so a longer extension is not refused.
    EXPECT_TRUE(isRefusedArchive("sfxsound.bif"));
    EXPECT_FALSE(isRefusedArchive("SFXSOUND.BIFF"));
}

TEST_F(Game, AFailedChoiceLeavesTheStateMixed) {
    BifSpec layout;
    layout.entries = {entry(0, 1000, pattern(5))};
    writeBif("DEFAULT.bif", layout);
    Selection s = choose("DEFAULT.bif");
    ASSERT_EQ(s.nbfile, 1);

    // The choice fails after targetdir and targetfile are already rewritten. The entry count from
    // the earlier choice stays at 1, while biffid takes 999.
    EXPECT_FALSE(chooseArchive(s, "MOVIECD9.bif"));
    EXPECT_EQ(s.targetdir, "movies\\");
    EXPECT_EQ(s.targetfile, "MOVIECD9");
    EXPECT_EQ(s.nbfile, 1);
    EXPECT_EQ(s.biffid, 999);  // the key names no archive here

    EXPECT_FALSE(chooseArchive(s, ""));  // no selection: no name to take
    EXPECT_EQ(s.targetdir, "data\\");
    EXPECT_EQ(s.targetfile, "MOVIECD9");

    testing::writeFile(game.path() / "data" / "TINY.bif", Bytes(10, 0));
    // A 10-byte file cannot hold the entry count, so the choice fails.
    EXPECT_FALSE(chooseArchive(s, "TINY.bif"));  // too short to hold a count
}

TEST_F(Game, WholeArchiveWritesEveryFileAndTheLog) {
    // OTHER lies in archive 0 and so names nothing here. Type 1025 has no known extension and is
    // written as ". 1025".
    key.resources = {res("AR2600", 1010, 1, 0), res("OTHER", 1000, 0, 0), res("AR2600", 1001, 1, 1),
                     res("EMPTY", 4, 1, 2),     res("BIG", 1004, 1, 3),   res("ODD", 1025, 1, 4)};
    writeKey();
    BifSpec layout;
    // The sizes 65535 and 131071 test the 65535-byte pieces: one whole piece, then two pieces plus
    // one byte. The size-0 entry tests a file with no data.
    layout.entries = {entry(0, 1010, pattern(300, 1)), entry(1, 1001, pattern(65535, 2)),
                      entry(2, 4, {}), entry(3, 1004, pattern(131071, 3)),
                      entry(4, 1025, pattern(7))};
    writeBif("AREA2600.bif", layout);
    Selection s = choose("AREA2600.bif");

    std::vector<float> progress;
    int repaints = 0;
    // The three callbacks are progress, repaint and a per-file "written" notice. Only the first
    // two are observed here.
    auto r = extractArchive(s, {[&](float v) { progress.push_back(v); }, [&] { ++repaints; }, {}});
    ASSERT_TRUE(r) << describe(r.error());
    EXPECT_EQ(r->entries, 5);
    // The empty entry counts as an entry but adds no bytes: 300 + 65535 + 131071 + 7 = 196913.
    EXPECT_EQ(r->bytes, 300 + 65535 + 131071 + 7);

    EXPECT_EQ(log("AREA2600.log"),
              "AR2600.ARE\r\nAR2600.WED\r\nEMPTY.WAV\r\nBIG.MOS\r\nODD. 1025\r\n");
    const fs::path folder = out.path() / "AREA2600";
    EXPECT_EQ(testing::readFile(folder / "AR2600.ARE"), pattern(300, 1));
    EXPECT_EQ(testing::readFile(folder / "AR2600.WED"), pattern(65535, 2));
    EXPECT_TRUE(fs::exists(folder / "EMPTY.WAV"));
    EXPECT_EQ(fs::file_size(folder / "EMPTY.WAV"), 0u);
    EXPECT_EQ(testing::readFile(folder / "BIG.MOS"), pattern(131071, 3));
    EXPECT_EQ(testing::readFile(folder / "ODD. 1025"), pattern(7));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 5);

    // After entry k the bar shows k / nbfile * 100, then 0.
    EXPECT_EQ(progress, (std::vector<float>{0.0f, 20.0f, 40.0f, 60.0f, 80.0f, 0.0f}));
    // There is one repaint per entry, and none for the final reset to 0.
    EXPECT_EQ(repaints, 5);

    // A second pass reuses the folder, replaces its files and the log, keeps others.
    testing::writeFile(folder / "mine.txt", Bytes{1});
    fs::remove(folder / "AR2600.ARE");
    // On a folder that ignores case, this is the same file as AR2600.ARE. On others, the pass must
    // still find it regardless of case and write into it.
    testing::writeFile(folder / "ar2600.are", pattern(1000, 9));  // another letter case
    ASSERT_TRUE(extractArchive(s, {}));
    EXPECT_EQ(testing::readFile(folder / "ar2600.are"), pattern(300, 1));
    EXPECT_TRUE(fs::exists(folder / "mine.txt"));
    // No second spelling beside it (asked by name, a Windows folder would not tell).
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 6);
    EXPECT_EQ(log("AREA2600.log"),
              "AR2600.ARE\r\nAR2600.WED\r\nEMPTY.WAV\r\nBIG.MOS\r\nODD. 1025\r\n");
}

TEST_F(Game, AKilledPassLeavesOnlyWholeFilesAndTheLogListsThem) {
    key.resources = {res("A", 1000, 1, 0), res("B", 1000, 1, 1), res("C", 1000, 1, 2)};
    writeKey();
    BifSpec layout;
    layout.entries = {entry(0, 1000, pattern(70000, 1)), entry(1, 1000, pattern(10, 2)),
                      entry(2, 1000, {})};
    // Pointing far past the file's end shows that an empty entry is never read.
    layout.entries[2].offset = 1 << 30;  // a size-0 entry reads nothing, wherever it points
    writeBif("AREA2600.bif", layout);
    Selection s = choose("AREA2600.bif");

    // What a killed pass leaves: a temporary file beside the outputs, named
    // with its process (one past any system's process numbers); and one of a
    // pass still running, in this process, which must stay. The old log lists
    // another pass.
    const fs::path folder = out.path() / "AREA2600";
    fs::create_directory(folder);
    // Process number 99999999 matches no live process, so this leftover must be gone by the first
    // written callback.
    testing::writeFile(folder / ".A.BAM.99999999-1234.hdpart", pattern(5));
    const std::string running = ".B.BAM." + std::to_string(currentProcessId()) + "-7.hdpart";
    testing::writeFile(folder / running, pattern(5));
    testing::writeFile(out.path() / "AREA2600.log", Bytes{'O', 'L', 'D', '\r', '\n'});

    // While the pass runs, every file under its final name is whole and no
    // log stands: a pass stopped here leaves none that looks complete.
    int seen = 0;
    PassCallbacks cb;
    // The callback fires only once a file has its final name at full size. Until every file is
    // done, no log exists and no part-file remains except the running one.
    cb.written = [&](const std::string& file, std::int64_t bytes) {
        EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(folder / file)), bytes);
        EXPECT_FALSE(fs::exists(out.path() / "AREA2600.log"));
        for (auto& e : fs::directory_iterator(folder)) {
            if (e.path().filename() != running) {
                EXPECT_EQ(e.path().filename().string().find(".hdpart"), std::string::npos)
                    << e.path();
            }
        }
        ++seen;
    };
    ASSERT_TRUE(extractArchive(s, cb));
    EXPECT_EQ(seen, 3);
    // The old "OLD" log is replaced, not extended.
    EXPECT_EQ(log("AREA2600.log"), "A.BAM\r\nB.BAM\r\nC.BAM\r\n");
    EXPECT_EQ(fs::file_size(folder / "C.BAM"), 0u);
    EXPECT_TRUE(fs::exists(folder / running));
    // What remains is A, B and C plus the other process's part-file. The stale one is removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 4);
}

TEST_F(Game, EmptyArchiveGivesTheFolderAndAnEmptyLog) {
    writeKey();
    writeBif("DEFAULT.bif", BifSpec{});
    Selection s = choose("DEFAULT.bif");
    std::vector<float> progress;
    // An empty table still creates the folder and the log. Progress shows only the closing reset.
    ASSERT_TRUE(extractArchive(s, {[&](float v) { progress.push_back(v); }, {}, {}}));
    EXPECT_TRUE(fs::is_directory(out.path() / "DEFAULT"));
    EXPECT_EQ(log("DEFAULT.log"), "");
    EXPECT_EQ(progress, std::vector<float>{0.0f});
}

TEST_F(Game, NoResourceIsLostToAnothersFileName) {
    // Entry 1 is not in the key; entries 2 and 3 share a name and type in a
    // damaged key; entry 4 differs from entry 0 only in letter case.
    key.resources = {res("SAME", 1000, 0, 0), res("DUP", 1000, 0, 2), res("DUP", 1000, 0, 3),
                     res("same", 1000, 0, 4)};
    writeKey();
    BifSpec layout;
    for (int k = 0; k < 5; ++k)
        layout.entries.push_back(entry(k, 1000, pattern(10, k)));
    writeBif("DEFAULT.bif", layout);
    Selection s = choose("DEFAULT.bif");
    auto r = extractArchive(s, {});
    ASSERT_TRUE(r) << describe(r.error());
    const std::string names = log("DEFAULT.log");
    EXPECT_EQ(names,
              "SAME.BAM\r\n" + unlistedName(1) + ".BAM\r\nDUP.BAM\r\nDUP~3.BAM\r\nsame~4.BAM\r\n");
    for (const char* f : {"SAME.BAM", "UNLISTED_1.BAM", "DUP.BAM", "DUP~3.BAM", "same~4.BAM"})
        EXPECT_TRUE(fs::exists(out.path() / "DEFAULT" / f)) << f;
    // The suffix follows the entry's own data, so index 3 still holds its own bytes.
    EXPECT_EQ(testing::readFile(out.path() / "DEFAULT" / "DUP~3.BAM"), pattern(10, 3));
}

TEST_F(Game, HostileNamesStayInsideTheOutputFolder) {
    key.bifs = {{"data\\..\\..\\evil.bif"}};
    key.resources = {res("..", 1000, 0, 0), res("../../x", 1000, 0, 1), res("C:\\a", 1000, 0, 2)};
    writeKey();
    BifSpec layout;
    for (int k = 0; k < 3; ++k)
        layout.entries.push_back(entry(k, 1000, pattern(4, k)));
    testing::writeFile(game.path() / "evil.bif", testing::bifBytes(layout));
    fs::create_directories(game.path() / "data" / "sub");
    testing::writeFile(game.path() / "data" / "sub" / "evil.bif", testing::bifBytes(layout));

    Selection s;
    s.BGpath = testing::bgpathOf(game.path());
    // The forward slash finds data/sub/evil.bif, and the separator becomes an underscore in the
    // output name sub_evil.
    ASSERT_TRUE(chooseArchive(s, "sub/evil.bif"));
    ASSERT_TRUE(extractArchive(s, {}));
    // ".." gains only ".BAM". Slashes, the backslash and the colon become underscores, so each
    // name stays a single file below sub_evil.
    EXPECT_TRUE(fs::exists(out.path() / "sub_evil" / "...BAM"));
    EXPECT_TRUE(fs::exists(out.path() / "sub_evil" / ".._.._x.BAM"));
    EXPECT_TRUE(fs::exists(out.path() / "sub_evil" / "C__a.BAM"));
    EXPECT_TRUE(fs::exists(out.path() / "sub_evil.log"));
    std::size_t files = 0;
    for (auto& e : fs::recursive_directory_iterator(out.path()))
        files += e.is_regular_file();
    // The three outputs and the log are the only regular files below out.
    EXPECT_EQ(files, 4u);
}

TEST_F(Game, AFailureStopsThePassNamesTheFileAndKeepsWhatWasWritten) {
    key.resources = {res("ONE", 1000, 0, 0), res("TWO", 1000, 0, 1), res("THREE", 1000, 0, 2)};
    writeKey();
    BifSpec layout;
    layout.entries = {entry(0, 1000, pattern(10)), entry(1, 1000, pattern(10)),
                      entry(2, 1000, pattern(10))};
    // Entry 1 reaches past the archive, so the pass stops there. ONE is already complete, and
    // entry 2 is never reached.
    layout.entries[1].size = 1 << 20;  // reaches past the end of the archive
    writeBif("DEFAULT.bif", layout);
    Selection s = choose("DEFAULT.bif");
    std::vector<float> progress;
    auto r = extractArchive(s, {[&](float v) { progress.push_back(v); }, {}, {}});
    ASSERT_FALSE(r);
    EXPECT_NE(describe(r.error()).find("DEFAULT.bif"), std::string::npos);
    EXPECT_NE(describe(r.error()).find("entry 1"), std::string::npos);
    EXPECT_TRUE(fs::exists(out.path() / "DEFAULT" / "ONE.BAM"));
    EXPECT_FALSE(fs::exists(out.path() / "DEFAULT" / "TWO.BAM"));  // no short file
    EXPECT_EQ(log("DEFAULT.log"), "ONE.BAM\r\n");
    // Progress is reset to 0 on failure too.
    EXPECT_EQ(progress.back(), 0.0f);

    // An output name taken by a folder.
    layout.entries[1].size = 10;
    writeBif("DEFAULT.bif", layout);
    fs::create_directory(out.path() / "DEFAULT" / "TWO.BAM");
    // ONE.BAM from the failed run is still present. The error comes from TWO.BAM, whose name is
    // held by a folder.
    r = extractArchive(s, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().number, kPathFileAccess);
    EXPECT_NE(r.error().file.find("TWO.BAM"), std::string::npos);

    // An entry table longer than the archive.
    s.nbfile = 0x7FFFFFFF;
    r = extractArchive(s, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().number, kInputPastEnd);

    // A file where the output folder should be.
    fs::remove_all(out.path() / "DEFAULT");
    testing::writeFile(out.path() / "DEFAULT", Bytes{1});
    s.nbfile = 3;
    // A plain file named DEFAULT blocks the output folder before any entry is written.
    r = extractArchive(s, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().number, kPathFileAccess);
    EXPECT_NE(r.error().detail.find("is a file"), std::string::npos);
}

TEST_F(Game, ListingNamesEveryEntryWithProgress) {
    // Entry 2 has no key resource, and C is given index 3, so it names table entry 3.
    key.resources = {res("A", 1000, 0, 0), res("B", 1002, 0, 1), res("C", 1025, 0, 3)};
    writeKey();
    BifSpec layout;
    layout.entries = {entry(0, 1000, pattern(1)), entry(1, 1002, pattern(2)),
                      entry(2, 1000, pattern(3)), entry(3, 1025, pattern(4))};
    writeBif("DEFAULT.bif", layout);
    Selection s = choose("DEFAULT.bif");
    std::vector<float> progress;
    Listing l = listEntries(s, [&](float v) { progress.push_back(v); });
    EXPECT_FALSE(l.error);
    ASSERT_EQ(l.entries.size(), 4u);
    EXPECT_EQ(l.entries[0].text(), "A.BAM");
    EXPECT_EQ(l.entries[1].text(), "B.CHU");
    EXPECT_EQ(l.entries[2].text(), unlistedName(2) + ".BAM");
    EXPECT_FALSE(l.entries[2].listed);
    EXPECT_EQ(l.entries[3].text(), "C. 1025");
    // Listing reaches 100, which the pass never shows, and then resets to 0.
    EXPECT_EQ(progress, (std::vector<float>{25.0f, 50.0f, 75.0f, 100.0f, 0.0f}));

    // listEntries counts with nbfile_2, not nbfile. Here nothing is listed and an error is
    // returned.
    s.nbfile_2 = 9;  // a table longer than the archive is refused whole
    l = listEntries(s);
    EXPECT_TRUE(l.entries.empty());
    ASSERT_TRUE(l.error);
    EXPECT_EQ(l.error->number, kInputPastEnd);
}

TEST_F(Game, ChosenEntriesGoToWorkDirInPiecesAndReplaceOldFiles) {
    writeKey();
    BifSpec layout;
    layout.entries = {entry(0, 1000, pattern(200000, 4)), entry(1, 1000, pattern(10, 5))};
    writeBif("DEFAULT.bif", layout);
    Selection s = choose("DEFAULT.bif");

    // An existing folder in another case is reused, so the output is read back through "workdir".
    fs::create_directory(out.path() / "workdir");  // another letter case: the same folder
    ASSERT_TRUE(prepareWorkDir());
    std::vector<float> progress;
    auto r = extractEntry(s, 0, "BIG.BAM", [&](float v) { progress.push_back(v); });
    ASSERT_TRUE(r) << describe(r.error());
    EXPECT_EQ(*r, 200000);
    EXPECT_EQ(testing::readFile(out.path() / "workdir" / "BIG.BAM"), pattern(200000, 4));
    // Pieces are 65535 bytes: 65535 / 200000 * 100 = 32.7675, then 131070 gives 65.535, then
    // 196605 gives 98.3025, and the rest of the 200000 bytes reaches 100.
    EXPECT_EQ(progress, (std::vector<float>{32.7675f, 65.535f, 98.3025f, 100.0f, 0.0f}));

    // A longer old file keeps no tail.
    ASSERT_TRUE(extractEntry(s, 1, "BIG.BAM"));
    EXPECT_EQ(testing::readFile(out.path() / "workdir" / "BIG.BAM"), pattern(10, 5));

    // The item text cannot leave the folder.
    ASSERT_TRUE(extractEntry(s, 1, "..\\..\\escape.bam"));
    EXPECT_TRUE(fs::exists(out.path() / "workdir" / ".._.._escape.bam"));
}

#ifndef _WIN32  // a Windows folder cannot hold both spellings
TEST_F(Game, WithWorkDirAndWorkdirBothThereTheProbeAndTheFilesMeetInOne) {
    writeKey();
    BifSpec layout;
    layout.entries = {entry(0, 1000, pattern(10, 5))};
    writeBif("DEFAULT.bif", layout);
    Selection s = choose("DEFAULT.bif");
    fs::create_directory(out.path() / "workdir");
    fs::create_directory(out.path() / "WorkDir");
    ASSERT_TRUE(prepareWorkDir());
    ASSERT_TRUE(extractEntry(s, 0, "ONE.BAM"));
    // When both spellings exist, the output goes to WorkDir and workdir stays empty.
    EXPECT_EQ(testing::readFile(out.path() / "WorkDir" / "ONE.BAM"), pattern(10, 5));
    EXPECT_TRUE(fs::is_empty(out.path() / "workdir"));
}
#endif

TEST_F(Game, CopyrangePiecesAndErrors) {
    struct Row {
        std::int32_t size;
        std::vector<float> progress;
    } rows[] = {
        {0, {0.0f}},
        {65535, {100.0f, 0.0f}},
        {65536, {static_cast<float>(65535.0 / 65536.0 * 100.0), 100.0f, 0.0f}},
        {131070, {50.0f, 100.0f, 0.0f}},
    };
    const Bytes data = pattern(131070, 6);
    testing::writeFile(out.path() / "src.bin", data);
    for (const auto& row : rows) {
        std::vector<float> progress;
        ASSERT_TRUE(
            copyrange("src.bin", "dst.bin", 0, row.size, [&](float v) { progress.push_back(v); }));
        EXPECT_EQ(progress, row.progress) << row.size;
        EXPECT_EQ(testing::readFile(out.path() / "dst.bin"),
                  Bytes(data.begin(), data.begin() + row.size));
    }
    std::vector<float> progress;
    // 131000 + 100 runs past the 131070-byte source. Nothing is copied, and progress only resets.
    auto r = copyrange("src.bin", "dst.bin", 131000, 100, [&](float v) { progress.push_back(v); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().number, kInputPastEnd);
    EXPECT_EQ(progress, std::vector<float>{0.0f});
    EXPECT_FALSE(copyrange("missing.bin", "dst.bin", 0, 1));
    // The backslash is taken as a separator, so a missing folder gives kPathNotFound.
    EXPECT_EQ(copyrange("src.bin", "nofolder\\dst.bin", 0, 1).error().number, kPathNotFound);
}

TEST_F(Game, WorkDirTakenByAFileIsAnError) {
    // A file named WorkDir blocks the folder, so preparation fails with kPathFileAccess.
    testing::writeFile(out.path() / "WorkDir", Bytes{1});
    auto r = prepareWorkDir();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().number, kPathFileAccess);
}

}  // namespace
}  // namespace hd
