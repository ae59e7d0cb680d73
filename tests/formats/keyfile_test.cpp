/*
 * Tests the key reader. listarchives gives the archive file names a key lists, without their first
 * folder and without names it leaves out, read from bytes or from a file. readKeyArchives returns
 * every archive with its position, or an error saying where a short key ends. findKeyArchive and
 * biffidOf look up an archive by name and give its code. Keys are built with testing::keyBytes
 * from a KeySpec, whose fields can be set so that offsets, lengths and counts disagree with the
 * bytes.
 */
#include "keyfile.h"

#include <gtest/gtest.h>

#include "gamewriter.h"

namespace hd {
namespace {

using testing::KeyBif;
using testing::KeySpec;
using Names = std::vector<std::string>;

// Runs listarchives on bytes in memory, so no file is written.
Names walk(const KeySpec& layout) {
    auto bytes = testing::keyBytes(layout);
    return listarchives(std::span<const std::uint8_t>(bytes));
}

KeySpec keyOf(std::initializer_list<const char*> paths) {
    KeySpec layout;
    for (const char* p : paths)
        layout.bifs.push_back(KeyBif{p});
    return layout;
}

// AREA names whose tested characters are not 00 are left out, in either letter case, and so is
// RNDENCNT in either case. Only the first folder is removed, so S\weird.bif keeps its inner
// folder. The kept names stay in key order.
TEST(Listarchives, DropsFoldersAndRejectsTheNamesTheListLeavesOut) {
    KeySpec layout = keyOf({
        "data\\AREA0100.bif",  // kept: its tested characters are 00
        "data\\AREA010A.bif",  // 0A
        "data\\area010a.bif",  // 0a upper-cased
        "data\\AR0B0X0H.bif",  // 0H
        "data\\AREA000X.bif",  // 0X
        "data\\RNDENCNT.bif",
        "data\\rndencnt.BIF",
        "movies\\MOVIECD1.bif",  // listed by its file name alone
        "data\\S\\weird.bif",    // a capital S is not dropped
        "data\\Default.bif",
    });
    EXPECT_EQ(walk(layout), (Names{"AREA0100.bif", "MOVIECD1.bif", "S\\weird.bif", "Default.bif"}));
}

// The walk takes the archive count from the key and reads that many records in order, 191 here, so
// the last is B1190.bif.
TEST(Listarchives, WalksAsManyRecordsAsTheKeysCount) {
    KeySpec many;
    for (int k = 0; k < 191; ++k)
        many.bifs.push_back(KeyBif{"data\\B" + std::to_string(1000 + k) + ".bif"});
    Names names = walk(many);
    ASSERT_EQ(names.size(), 191u);
    EXPECT_EQ(names.back(), "B1190.bif");

    // A table shorter than the walk: its names and resources are not read as records.
    KeySpec few = keyOf({"data\\GUI.bif", "data\\ITEMS.bif"});
    few.resources.push_back(testing::res("SWORD", 1005, 1, 0));
    EXPECT_EQ(walk(few), (Names{"GUI.bif", "ITEMS.bif"}));
    // With the count lowered to 1, only the first record is read, although two are present.
    few.bifCount = 1;
    EXPECT_EQ(walk(few), (Names{"GUI.bif"}));
}

// A record whose name lies outside the key or is too short is skipped. The records after it are
// still listed.
TEST(Listarchives, SkipsRecordsWhoseNameItCannotTake) {
    KeySpec layout = keyOf({"data\\GOOD1.bif", "data\\OUTSIDE.bif", "data\\NEG.bif", "data\\a.bif",
                            "data\\GOOD2.bif"});
    layout.bifs[1].nameOffset = 30000;             // beyond the file
    layout.bifs[2].nameOffset = 0x00010000u + 60;  // its low two bytes would name GOOD1
    layout.bifs[3].nameLength = 11;                // "a.bif": fewer than 6 characters
    EXPECT_EQ(walk(layout), (Names{"GOOD1.bif", "GOOD2.bif"}));
}

TEST(KeyArchives, NamesPastByte32767AndPast65535AreRead) {
    // 3,000 archives: their names run from byte 36,024 to past 80,000, where a
    // 16-bit offset would lose them or read another name.
    KeySpec many;
    for (int k = 0; k < 3000; ++k)
        many.bifs.push_back(KeyBif{"data\\B" + std::to_string(10000 + k) + ".bif"});
    testing::TempDir dir;
    testing::writeFile(dir.path() / "chitin.key", testing::keyBytes(many));
    auto all = readKeyArchives(dir.path() / "chitin.key");
    ASSERT_TRUE(all) << describe(all.error());
    ASSERT_EQ(all->size(), 3000u);
    for (int k : {0, 1400, 2999})
        EXPECT_EQ((*all)[static_cast<std::size_t>(k)].name,
                  "B" + std::to_string(10000 + k) + ".bif");
    // The file form of listarchives also gives all 3000, because none of these names is one it
    // leaves out.
    EXPECT_EQ(listarchives(dir.path() / "chitin.key")->size(), 3000u);
}

// Each cut falls in a different part of the key, and the message names that part. The cut at 60
// lies inside archive 0's 15-byte name, which runs from 48 to 63.
TEST(KeyArchives, AKeyCutShortIsAnErrorNamingWhereItEnds) {
    KeySpec layout = keyOf({"data\\GOOD1.bif", "data\\GOOD2.bif"});
    layout.resources.push_back(testing::res("SWORD", 1005, 1, 0));
    const auto full = testing::keyBytes(layout);
    testing::TempDir dir;
    const auto key = dir.path() / "chitin.key";
    struct Row {
        std::size_t cut;
        const char* holds;
    } rows[] = {{0, "the header"},
                {23, "the header"},
                {40, "the table of 2 archives"},
                {60, "archive 0's name (15 bytes at offset 48)"},
                {70, "archive 1's name"}};
    for (const Row& r : rows) {
        testing::writeFile(key, testing::Bytes(full.begin(), full.begin() + r.cut));
        auto got = readKeyArchives(key);
        ASSERT_FALSE(got) << r.cut;
        EXPECT_EQ(got.error().number, kInputPastEnd);
        EXPECT_NE(describe(got.error()).find(r.holds), std::string::npos)
            << r.cut << ": " << describe(got.error());
    }
    // Cut in the resource table after the names: the archives are all there.
    testing::writeFile(key, testing::Bytes(full.begin(), full.end() - 3));
    // Losing the last 3 bytes touches only the resource table, which the archive list does not
    // need.
    EXPECT_TRUE(readKeyArchives(key));
}

// The span form returns a plain list with no error result. Every prefix of a valid key, down to
// zero bytes, gives at most the two names.
TEST(Listarchives, ShortOrMissingKeys) {
    KeySpec layout = keyOf({"data\\GOOD1.bif", "data\\GOOD2.bif"});
    auto full = testing::keyBytes(layout);
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        std::span<const std::uint8_t> part(full.data(), cut);
        EXPECT_LE(listarchives(part).size(), 2u) << cut;
    }
    testing::TempDir dir;
    // The file form reports a missing key as kFileNotFound.
    auto missing = listarchives(dir.path() / "chitin.key");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().number, kFileNotFound);
}

TEST(KeyArchives, AnArchiveIsFoundByItsPathOrFileNameAndCodedByItsPosition) {
    KeySpec layout = keyOf(
        {"data\\Default.bif", "data\\AREA010A.bif", "movies\\MOVIECD1.bif", "cache/Spells.bif"});
    auto bytes = testing::keyBytes(layout);
    auto all = readKeyArchives(std::span<const std::uint8_t>(bytes));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1].name, "AREA010A.bif");  // named, though the list leaves it out
    // listName is empty for a name that listarchives leaves out.
    EXPECT_EQ(all[1].listName, "");
    struct Row {
        const char* name;
        int position;
    } rows[] = {{"data\\default.BIF", 0},    {"DATA/Default.bif", 0}, {"MovieCD1.bif", 2},
                {"movies\\moviecd1.bif", 2}, {"data\\spells.bif", 3}, {"nowhere.bif", -1}};
    for (const auto& r : rows) {
        const KeyArchive* a = findKeyArchive(all, r.name);
        EXPECT_EQ(a ? a->position : -1, r.position) << r.name;
        if (a) {
            // biffidOf gives 16 times the position: 0, 32 and 48 for the rows found.
            EXPECT_EQ(biffidOf(*a), 16 * r.position) << r.name;
        }
    }
}

}  // namespace
}  // namespace hd
