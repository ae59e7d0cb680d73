/*
 * Tests the archive layer: how resource type codes map to extensions and descriptions, how names
 * taken from game data become single file-name components, how names that come out alike are kept
 * apart by a tag, and how KeyNameScan names archive entries from a key's resource table. Each Scan
 * test writes a key with testing::keyBytes into a TempDir and calls startscan. It then calls
 * findname with rising record indices and tags, because a search never goes back before the
 * previous match. The last tests open archives with Archive::open and check entry fields,
 * rangeInside, and the errors for short files or files of another kind.
 */
#include "archive.h"

#include <gtest/gtest.h>

#include "bif.h"
#include "gamewriter.h"

namespace hd {
namespace {

using testing::BifSpec;
using testing::KeySpec;
using testing::res;
using testing::TempDir;

// Listed codes give their table extension. Any other code gives its decimal digits with a space
// where a plus sign would be: 3 gives " 3", 1025 gives " 1025", and -3 gives "-3".
TEST(Typeextension, TableCodesAndDigitsForTheRest) {
    struct Row {
        std::int16_t type;
        const char* ext;
    } rows[] = {{1, "BMP"},      {2, "MVE"},    {4, "WAV"},        {5, "WFX"},    {1000, "BAM"},
                {1003, "TIS"},   {1008, "IDS"}, {1012, "2DA"},     {1013, "GAM"}, {1015, "WMP"},
                {1028, "PVRZ"},  {2051, "SRC"}, {3, " 3"},         {0, " 0"},     {1025, " 1025"},
                {1030, " 1030"}, {-3, "-3"},    {-32768, "-32768"}};
    for (const auto& r : rows)
        EXPECT_EQ(typeextension(r.type), r.ext) << r.type;
}

// Only the last three characters count, upper-cased. "x.wav" finds WAV, "ITM" needs no dot, and
// "MOS1000.PVRZ" is found by VRZ.
TEST(Typedescription, KeyIsTheLastThreeCharactersUpperCased) {
    EXPECT_EQ(typedescription("AR0100.ARE"), "Area Definitions files");
    EXPECT_EQ(typedescription("x.wav"), "Sounds Files,\r\nNot yet playable");
    EXPECT_EQ(typedescription("AR.MOS"), "Area Data files ");
    EXPECT_EQ(typedescription("ITM"), "Items Definitions files");
    const std::string unknown = typedescription("GUIMAIN.XYZ");
    // The text for an unknown type is checked by its opening, its two line breaks and its ending,
    // not in full.
    EXPECT_EQ(unknown.rfind("Unknow File Type, Please inform Mervane \r\n", 0), 0u);
    EXPECT_EQ(std::count(unknown.begin(), unknown.end(), '\n'), 2);
    EXPECT_EQ(unknown.substr(unknown.size() - 12), ", thanks :-)");
    // An extension spelled in digits, as typeextension gives for unlisted codes, has no
    // description of its own.
    EXPECT_EQ(typedescription("X. 1025"), unknown);
    EXPECT_EQ(typedescription("RACE.IDS"), "Unidentified");
    EXPECT_EQ(typedescription("AR0100.TIS"), "Area Tilesets files");
    EXPECT_EQ(typedescription("MOS1000.PVRZ"), "Textures files, compressed");
    // A name shorter than three characters also gets the unknown text.
    EXPECT_EQ(typedescription("A"), unknown);
}

// Each output must work as one file name. Separators, colons, control bytes, a bare "." or "..",
// an empty name, trailing dots or spaces, and device names are altered. Other bytes pass
// unchanged, including the run of 0xFF that is not valid UTF-8 and a leading "...".
TEST(SafeComponent, NothingFromGameDataLeavesItsFolder) {
    struct Row {
        std::string in, out;
    } rows[] = {
        {"AR0100.ARE", "AR0100.ARE"},
        {"..", "__"},
        {".", "_"},
        {"", "_"},
        {"..\\..\\x", ".._.._x"},
        {"../etc/passwd", ".._etc_passwd"},
        {"C:\\WINDOWS", "C__WINDOWS"},
        {"/abs", "_abs"},
        {std::string("a\0b\x1F\x7F", 5), "a_b__"},
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
        {"NAME. 5", "NAME. 5"},
        {"...BAM", "...BAM"},
        // Windows drops dots and spaces at the end of a name.
        {"AREA ", "AREA_"},
        {"AR. .", "AR___"},
        // Device names, with any extension and in any letter case.
        {"CON", "_CON"},
        {"con.bmp", "_con.bmp"},
        {"Nul.tar.gz", "_Nul.tar.gz"},
        {"AUX .WAV", "_AUX .WAV"},
        {"prn. 5", "_prn. 5"},
        {"COM1.ITM", "_COM1.ITM"},
        {"lpt9", "_lpt9"},
        {"COM0.BAM", "_COM0.BAM"},
        {"COM\xC2\xB9.BAM", "_COM\xC2\xB9.BAM"},
        {"COM10.BAM", "COM10.BAM"},
        {"CONX.BAM", "CONX.BAM"},
        {"XCON.BAM", "XCON.BAM"},
        {"LPT.BAM", "LPT.BAM"},
        {"conin$.ITM", "_conin$.ITM"},
        {"CONOUT$", "_CONOUT$"},
        {"CONIN$X", "CONIN$X"},
        // Windows-1252 0x81 0x8D 0x8F 0x90 0x9D decode to C1 controls; the
        // characters around them (U+00A0, U+0100) stay.
        {"A\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D.ITM", "A_____.ITM"},
        {"\xC2\xA0\xC4\x80", "\xC2\xA0\xC4\x80"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(safeComponent(r.in), r.out) << r.in;
}

// take cleans the stem, adds the extension, and puts ~tag on a result that is already taken. A
// tagged result that is also taken gets a further _1.
TEST(PassNames, NamesThatComeOutAlikeKeepApartByTheirTag) {
    PassNames names;
    EXPECT_EQ(names.take("A/B", "ITM", 0), "A_B.ITM");
    EXPECT_EQ(names.take("A\\B", "ITM", 1), "A_B~1.ITM");
    // Taken names are compared without regard to letter case, so a_b collides with A_B.
    EXPECT_EQ(names.take("a_b", "ITM", 2), "a_b~2.ITM");
    EXPECT_EQ(names.take("CON", "ITM", 3), "_CON.ITM");
    // con collides with _CON. Once the tag is added, con~4 is no longer a device name, so it gets
    // no leading underscore.
    EXPECT_EQ(names.take("con", "ITM", 4), "con~4.ITM");
    EXPECT_EQ(names.take("A_B~1", "ITM", 5), "A_B~1~5.ITM");  // a tag taken by a real name
    // A_B.ITM and A_B~1.ITM are both already taken, so _1 follows the tag.
    EXPECT_EQ(names.take("A_B", "ITM", 1), "A_B~1_1.ITM");    // the same tag twice
}

// Each key lists two archives, DEFAULT.bif and OTHER.bif. In res, the third argument is the
// record's archive half and the fourth its low half. findname takes the entry, the wanted archive
// half, and a tag used to name a miss.
class Scan : public ::testing::Test {
  protected:
    // A key whose resource table holds `records`, and a scan started on it.
    void start(std::vector<testing::KeyRes> records) {
        KeySpec layout;
        layout.bifs = {{"data\\DEFAULT.bif"}, {"data\\OTHER.bif"}};
        layout.resources = std::move(records);
        testing::writeFile(dir.path() / "chitin.key", testing::keyBytes(layout));
        ASSERT_TRUE(scan.startscan(dir.path() / "chitin.key"));
    }
    // Sets only the locator halves and the type. All other fields keep BifFileEntry's defaults.
    static BifFileEntry entry(std::int16_t low, std::int16_t type, std::int16_t high = 0) {
        BifFileEntry e;
        e.locatorlow = low;
        e.locatorhigh = high;
        e.restype = type;
        return e;
    }
    TempDir dir;
    KeyNameScan scan;
};

// ELSE belongs to the other archive (half 1) and lies between FIRST and SECOND, so the scan must
// step past it.
TEST_F(Scan, NamesEntriesInOneForwardPass) {
    // Records of another archive stand between this archive's records.
    start({res("FIRST", 1000, 0, 0), res("ELSE", 1000, 1, 0), res("SECOND", 1000, 0, 1),
           res(std::string("A\0B\0C", 5), 1005, 0, 2), res("EIGHTCHR", 1, 0, 3)});
    EXPECT_EQ(scan.findname(entry(0, 1000), 0, 0), "FIRST");
    EXPECT_EQ(scan.findname(entry(1, 1000), 0, 1), "SECOND");
    EXPECT_EQ(scan.findname(entry(2, 1005), 0, 2), "ABC");  // zero bytes dropped anywhere
    // A name that fills all eight characters comes back whole.
    EXPECT_EQ(scan.findname(entry(3, 1), 0, 3), "EIGHTCHR");
}

// Each decoy differs from the entry in just one of type, low half or archive half, and all of them
// come before RIGHT. A search that matched fewer fields would stop on a decoy.
TEST_F(Scan, TypeLowHalfAndWantedHighHalfMustAllMatch) {
    start({res("WRONGTYP", 1001, 0, 0), res("WRONGLOW", 1000, 0, 5), res("WRONGHI", 1000, 1, 0),
           res("RIGHT", 1000, 0, 0)});
    EXPECT_EQ(scan.findname(entry(0, 1000), 0, 0), "RIGHT");
}

TEST_F(Scan, WithoutACodeTheEntrysOwnHighHalfIsWanted) {
    start({res("OTHERBIF", 4, 0, 0), res("SFXONE", 4, 1, 0)});
    // With kNoBiffid, the entry's own locator high value 16 selects SFXONE, whose record has
    // archive half 1, over OTHERBIF with half 0.
    EXPECT_EQ(scan.findname(entry(0, 4, 16), kNoBiffid, 0), "SFXONE");
}

TEST_F(Scan, AnUnlistedEntryGetsItsOwnNameAndTheScanGoesOn) {
    start({res("FIRST", 1000, 0, 0), res("THIRD", 1000, 0, 2), res("FOURTH", 1000, 0, 3)});
    EXPECT_EQ(scan.findname(entry(0, 1000), 0, 0), "FIRST");
    EXPECT_TRUE(scan.lastFound());
    // No record has low half 1, so tag 1 names the result.
    EXPECT_EQ(scan.findname(entry(1, 1000), 0, 1), unlistedName(1));
    EXPECT_FALSE(scan.lastFound());
    // The next search goes on from where the failed one began.
    EXPECT_EQ(scan.findname(entry(2, 1000), 0, 2), "THIRD");
    EXPECT_EQ(scan.findname(entry(3, 1000), 0, 3), "FOURTH");
    // A record before the previous match is not found again.
    EXPECT_EQ(scan.findname(entry(0, 1000), 0, 4), unlistedName(4));
    // The two misses get different names from their tags 1 and 4.
    EXPECT_NE(unlistedName(1), unlistedName(4));
    EXPECT_GT(unlistedName(0).size(), 8u);  // longer than any key name
}

// The first record of the new table is found right after the restart. No position or answer from
// the first key carries over.
TEST_F(Scan, ARestartedScanAnswersFromItsNewKeyAlone) {
    // A miss on the first key builds the index of its table.
    start({res("OLDA", 1000, 0, 0)});
    EXPECT_EQ(scan.findname(entry(5, 1000), 0, 0), unlistedName(0));
    start({res("NEWA", 1000, 0, 0), res("NEWB", 1000, 0, 1)});
    EXPECT_EQ(scan.findname(entry(0, 1000), 0, 0), "NEWA");
    EXPECT_EQ(scan.findname(entry(1, 1000), 0, 1), "NEWB");
}

// The first record matches a search for -1 in every field but has an empty name, so it is not
// taken as a match.
TEST_F(Scan, ARecordWithoutANameIsAMiss) {
    // All of type and halves -1: the values a search starts from.
    start({testing::KeyRes{"", -1, -1, -1}, testing::KeyRes{"", 1000, 0, 0},
           res("LATER", 1000, 0, 1)});
    EXPECT_EQ(scan.findname(entry(-1, -1, -1), -1, 0), unlistedName(0));
    EXPECT_FALSE(scan.lastFound());
    // A record with the right fields but an empty name is also a miss, and LATER after it is still
    // found.
    EXPECT_EQ(scan.findname(entry(0, 1000), 0, 1), unlistedName(1));
    EXPECT_EQ(scan.findname(entry(1, 1000), 0, 2), "LATER");
}

// Cutting three bytes leaves TWO's record incomplete. startscan still succeeds, ONE is found, and
// TWO is treated as missing.
TEST_F(Scan, APartialLastRecordIsTheEndOfTheKey) {
    KeySpec layout;
    layout.resources = {res("ONE", 1000, 0, 0), res("TWO", 1000, 0, 1)};
    auto bytes = testing::keyBytes(layout);
    bytes.resize(bytes.size() - 3);  // TWO's record runs short
    testing::writeFile(dir.path() / "chitin.key", bytes);
    ASSERT_TRUE(scan.startscan(dir.path() / "chitin.key"));
    EXPECT_EQ(scan.findname(entry(0, 1000), 0, 0), "ONE");
    EXPECT_EQ(scan.findname(entry(1, 1000), 0, 1), unlistedName(1));
}

// A resource table offset near the 32-bit limit lies past the key. startscan succeeds, but every
// search is a miss.
TEST_F(Scan, ResourceTableOffsetOutsideTheKeyFindsNothing) {
    KeySpec layout;
    layout.resources = {res("ONE", 1000, 0, 0)};
    layout.resourceOffset = 0xFFFFFFF0u;
    testing::writeFile(dir.path() / "chitin.key", testing::keyBytes(layout));
    ASSERT_TRUE(scan.startscan(dir.path() / "chitin.key"));
    EXPECT_EQ(scan.findname(entry(0, 1000), 0, 0), unlistedName(0));

    // A 22-byte key ends inside its header, so startscan itself fails with kInputPastEnd.
    KeySpec shortKey;
    shortKey.truncateTo = 22;
    testing::writeFile(dir.path() / "short.key", testing::keyBytes(shortKey));
    auto r = scan.startscan(dir.path() / "short.key");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().number, kInputPastEnd);
}

TEST(BifEntries, EntriesAndRanges) {
    TempDir dir;
    BifSpec layout;
    layout.entries = {testing::entry(0, 1000, testing::pattern(10)),
                      testing::entry(1, 1005, testing::pattern(20))};
    layout.entries[1].locatorhigh = -2;
    testing::writeFile(dir.path() / "a.bif", testing::bifBytes(layout));

    auto a = Archive::open(dir.path() / "a.bif");
    ASSERT_TRUE(a) << describe(a.error());
    EXPECT_EQ(a->entryCount(), 2);
    EXPECT_EQ(a->tableOffset(), 20);
    auto e = a->entry(1);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->locatorlow, 1);
    EXPECT_EQ(e->locatorhigh, -2);
    // The second entry's data comes after table offset 20, the 32 bytes that follow it, and the
    // first entry's 10 bytes: 62.
    EXPECT_EQ(e->offset, 20 + 32 + 10);
    EXPECT_EQ(e->size, 20);
    EXPECT_EQ(e->restype, 1005);
    // Index 6 is past the two entries, so the result is empty.
    EXPECT_FALSE(a->entry(6));

    // The file ends at 62 + 20 = 82, right after the second entry, which is why offset 82 is the
    // end below.
    const std::int64_t size = a->size();
    EXPECT_TRUE(rangeInside(e->offset, e->size, size));
    EXPECT_TRUE(rangeInside(82, 0, size));       // an empty resource at the very end
    EXPECT_TRUE(rangeInside(1 << 30, 0, size));  // an empty one reads nothing, wherever it points
    // The rows are a negative offset, a negative size, a range one byte longer than the entry, two
    // INT32_MAX values whose sum lies far past the file, and one byte at offset 82.
    struct Bad {
        std::int64_t offset, size;
    } bad[] = {{-1, 1}, {0, -1}, {e->offset, e->size + 1}, {INT32_MAX, INT32_MAX}, {82, 1}};
    for (const auto& b : bad)
        EXPECT_FALSE(rangeInside(b.offset, b.size, size)) << b.offset << " " << b.size;

    // Nine bytes give the signature and one more byte, so reading the header runs past the end.
    testing::writeFile(dir.path() / "short.bif",
                       testing::Bytes{'B', 'I', 'F', 'F', 'V', '1', ' ', ' ', 0});
    auto cut = Archive::open(dir.path() / "short.bif");
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().number, kInputPastEnd);
}

// The refusal names the file and quotes its first eight bytes, with non-printing bytes written as
// \x escapes.
TEST(BifEntries, AFileOfAnotherKindIsRefusedShowingWhatItHolds) {
    TempDir dir;
    testing::writeFile(dir.path() / "x.bif",
                       testing::Bytes{'K', 'E', 'Y', ' ', 'V', '1', 0, 7, 1, 2});
    auto a = Archive::open(dir.path() / "x.bif");
    ASSERT_FALSE(a);
    EXPECT_NE(a.error().file.find("x.bif"), std::string::npos);
    EXPECT_NE(a.error().detail.find("\"KEY V1\\x00\\x07\""), std::string::npos) << a.error().detail;
}

}  // namespace
}  // namespace hd
