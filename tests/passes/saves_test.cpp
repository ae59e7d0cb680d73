// The game's saves: found in the install and the profile folder, named by
// folder, number or name, unpacked into files and packed again.
#include "saves.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "gamewriter.h"
#include "hostfs.h"
#include "sav.h"

namespace hd {
namespace {

namespace fs = std::filesystem;
using namespace hd::testing;

// Two compressible entries, a patterned one and a zero-length one, so packing and unpacking meet
// each kind.
SavSpec quickSave() {
    SavSpec s;
    s.entries = {{"AR2600.ARE", compressible(9000, 1)},
                 {"AR2600.STO", pattern(300, 2)},
                 {"AR0602.ARE", compressible(4000, 3)},
                 {"EMPTY.ARE", {}}};
    return s;
}

// A save folder here holds BALDUR.SAV and BALDUR.gam.
void makeSave(const fs::path& folder, const SavSpec& layout) {
    writeFile(folder / "BALDUR.SAV", savBytes(layout));
    writeFile(folder / "BALDUR.gam", pattern(50, 9));
}

TEST(Saves, AreListedFromTheInstallThenTheProfileFolder) {
    TempDir game, profile;
    // Written out of number order. The listing still puts 000000001-Quick-Save before
    // 000000002-Before-Sarevok.
    makeSave(game.path() / "save" / "000000002-Before-Sarevok", quickSave());
    makeSave(game.path() / "save" / "000000001-Quick-Save", quickSave());
    makeSave(game.path() / "MPSave" / "000000001-Quick-Save", quickSave());
    // A folder with no save files in it is not listed.
    writeFile(game.path() / "save" / "notes" / "readme.txt", pattern(5));  // no save
    makeSave(profile.path() / "sodsave" / "000000007-Bridge", quickSave());
    const auto saves = listSaves(bgpathOf(game.path()), {profile.path()});
    // Four saves: three in the install and one in the profile. The notes folder is not counted.
    ASSERT_EQ(saves.size(), 4u);
    EXPECT_EQ(saves[0].name, "Quick-Save");
    EXPECT_EQ(saves[0].number, 1);
    EXPECT_EQ(saves[0].kind, "save");
    // Two files: the SAV and the gam.
    EXPECT_EQ(saves[0].files, 2);
    EXPECT_EQ(saves[1].name, "Before-Sarevok");
    EXPECT_EQ(saves[2].kind, "MPSave");  // as spelt on disk
    EXPECT_FALSE(saves[2].inProfile);
    EXPECT_EQ(saves[3].name, "Bridge");
    EXPECT_TRUE(saves[3].inProfile);
    EXPECT_GT(saves[3].time, 1600000000);  // written just now
    // Unix seconds, with 0 shown as 1970-01-01 00:00:00, so no local offset is applied.
    EXPECT_EQ(saveTimeText(0), "1970-01-01 00:00:00");
    EXPECT_EQ(saveTimeText(1797146400), "2026-12-13 07:20:00");

    // Named by number, by name or by folder; a number two saves share is refused.
    EXPECT_EQ(findSave(saves, "7")->name, "Bridge");
    // Name matching ignores letter case.
    EXPECT_EQ(findSave(saves, "before-sarevok")->number, 2);
    auto byPath = findSave(saves, (game.path() / "MPSave" / "000000001-Quick-Save").string());
    ASSERT_TRUE(byPath);
    EXPECT_EQ(byPath->kind, "MPSave");
    // Quick-Save is number 1 in both save and MPSave, so "1" is refused. The error names MPSave
    // among the candidates.
    auto shared = findSave(saves, "1");
    ASSERT_FALSE(shared);
    EXPECT_NE(describe(shared.error()).find("MPSave"), std::string::npos);
    EXPECT_FALSE(findSave(saves, "Nowhere"));
    // A folder path that holds no save is not found.
    EXPECT_FALSE(findSave(saves, (game.path() / "save" / "notes").string()));
}

TEST(Saves, ASaveUnpackedAndPackedAgainHoldsTheSameEntries) {
    TempDir dir;
    const fs::path folder = dir.path() / "000000001-Quick-Save";
    makeSave(folder, quickSave());
    const Bytes original = readFile(folder / "BALDUR.SAV");

    std::vector<std::string> written;
    // Entries are unpacked in their order inside the save. The callback gets each name as it is
    // written.
    auto n = unpackSave(saveContainerOf(folder), dir.path() / "out",
                        [&](const std::string& name, std::int64_t) { written.push_back(name); });
    ASSERT_TRUE(n) << describe(n.error());
    // Four entries, the empty one included.
    EXPECT_EQ(*n, 4);
    EXPECT_EQ(written,
              (std::vector<std::string>{"AR2600.ARE", "AR2600.STO", "AR0602.ARE", "EMPTY.ARE"}));
    EXPECT_EQ(readFile(dir.path() / "out" / "AR0602.ARE"), compressible(4000, 3));

    // A changed area and a new file: the old order first, the new file after.
    writeFile(dir.path() / "out" / "AR0602.ARE", pattern(123, 4));
    writeFile(dir.path() / "out" / "AA0001.ARE", pattern(10, 5));
    const fs::path packed = folder / "BALDUR.SAV";  // over the original, like itself
    // The third argument is the save whose entry order is kept. Here it is also the file being
    // replaced, so its order must be read before it is overwritten.
    auto p = packSave(dir.path() / "out", packed, saveContainerOf(folder));
    ASSERT_TRUE(p) << describe(p.error());
    // Five entries: the four old ones plus AA0001.ARE.
    EXPECT_EQ(*p, 5);
    auto sav = SavFile::open(packed);
    ASSERT_TRUE(sav) << describe(sav.error());
    std::vector<std::string> names;
    for (const auto& e : sav->entries())
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"AR2600.ARE", "AR2600.STO", "AR0602.ARE",
                                               "EMPTY.ARE", "AA0001.ARE"}));
    // An unchanged entry reads back as it was.
    EXPECT_EQ(*sav->read(0), compressible(9000, 1));
    EXPECT_EQ(*sav->read(2), pattern(123, 4));
    EXPECT_EQ(*sav->read(4), pattern(10, 5));

    // Without changes, the same entries byte for byte once inflated; the
    // original is not touched when another file is written.
    writeFile(folder / "BALDUR.SAV", original);
    TempDir again;
    ASSERT_TRUE(unpackSave(folder / "BALDUR.SAV", again.path()));
    // The original serves only as the order template; the next line checks that its bytes are
    // unchanged.
    ASSERT_TRUE(packSave(again.path(), dir.path() / "NEW.SAV", folder / "BALDUR.SAV"));
    EXPECT_EQ(readFile(folder / "BALDUR.SAV"), original);
    auto fresh = SavFile::open(dir.path() / "NEW.SAV");
    auto old = SavFile::open(folder / "BALDUR.SAV");
    ASSERT_TRUE(fresh && old);
    ASSERT_EQ(fresh->entries().size(), old->entries().size());
    for (std::size_t k = 0; k < old->entries().size(); ++k) {
        EXPECT_EQ(fresh->entries()[k].name, old->entries()[k].name);
        auto a = fresh->read(k), b = old->read(k);
        ASSERT_TRUE(a && b) << describe(a ? b.error() : a.error());
        // Contents are compared after inflating, not as compressed bytes.
        EXPECT_EQ(*a, *b);
    }
}

TEST(Saves, UnpackingWritesNothingWhenTheSaveIsDamagedOrItsNamesClash) {
    TempDir dir;
    SavSpec clash = quickSave();
    // Same name in other letter case, so on a case-insensitive folder it would overwrite
    // AR2600.ARE.
    clash.entries.push_back({"ar2600.are", pattern(5, 1)});
    writeFile(dir.path() / "clash.sav", savBytes(clash));
    auto r = unpackSave(dir.path() / "clash.sav", dir.path() / "out");
    ASSERT_FALSE(r);
    // The error names the clashing entry by index and name. Entry 4 is the fifth, the one just
    // added.
    EXPECT_NE(describe(r.error()).find("entry 4 (ar2600.are)"), std::string::npos);
    // The clash is found before anything is written, so the output folder is never created.
    EXPECT_FALSE(fs::exists(dir.path() / "out"));

    // A name out of the save stays inside the output folder.
    SavSpec hostile;
    // A name with parent steps in it.
    hostile.entries = {{"..\\..\\EVIL.ARE", pattern(5, 1)}};
    writeFile(dir.path() / "hostile.sav", savBytes(hostile));
    ASSERT_TRUE(unpackSave(dir.path() / "hostile.sav", dir.path() / "out"));
    int found = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        if (e.path().filename().string().find("EVIL") == std::string::npos) continue;
        EXPECT_EQ(e.path().parent_path(), dir.path() / "out");
        ++found;
    }
    // Exactly one EVIL file exists in the whole temp folder, and it sits directly inside out.
    EXPECT_EQ(found, 1);
}

}  // namespace
}  // namespace hd
