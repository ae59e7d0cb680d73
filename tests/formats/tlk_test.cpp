#include "tlk.h"

#include <gtest/gtest.h>

#include "gamewriter.h"

namespace hd {
namespace {

using testing::TlkSpec;

class Tlk : public ::testing::Test {
  protected:
    std::string lookup(const TlkSpec& layout, std::int64_t number) {
        testing::writeFile(dir.path() / "Dialog.tlk", testing::tlkBytes(layout));
        return tlkstring(number, testing::bgpathOf(dir.path()));
    }
    testing::TempDir dir;
};

TEST_F(Tlk, FindsAStringByTheRunningSumOfLengths) {
    TlkSpec layout{{"Hello", "", "Goodbye", "Sword +1"}};
    EXPECT_EQ(lookup(layout, 0), "Hello");
    EXPECT_EQ(lookup(layout, -1), "Hello");  // FF FF in a 16-bit field
    EXPECT_EQ(lookup(layout, 1), "");
    EXPECT_EQ(lookup(layout, 3), "Sword +1");  // starts 12 bytes into the data
    EXPECT_EQ(lookup(TlkSpec{{std::string("a\0b", 3)}}, 0), std::string("a\0b", 3));
}

TEST_F(Tlk, AStringIsFoundThroughItsOwnRecord) {
    TlkSpec layout{{"AAAA", "BB", "CCC"}};
    auto bytes = testing::tlkBytes(layout);
    bytes[18 + 26 * 2 + 18] = 0;  // string 2's own offset now says 0
    testing::writeFile(dir.path() / "Dialog.tlk", bytes);
    EXPECT_EQ(tlkstring(2, testing::bgpathOf(dir.path())), "AAA");

    // Lengths are 32 bits and an earlier string's length does not move a later one.
    TlkSpec wide{{"AB", "CD"}};
    wide.lengths = {0x00010002, std::nullopt};
    EXPECT_EQ(lookup(wide, 1), "CD");
    EXPECT_EQ(lookup(wide, 0), "");  // 65,538 bytes: past the end of the file
}

TEST_F(Tlk, NumbersOutsideTheTableAreErrorsAndEnhancedEditionTablesAreUtf8) {
    testing::writeFile(dir.path() / "Dialog.tlk", testing::tlkBytes({{"A", "B"}}));
    for (std::int64_t n : {-1LL, 2LL, 0x7FFFFFFFLL, 0xFFFFFFFFLL}) {
        auto r = tlkBytes(n, dir.path() / "Dialog.tlk");
        ASSERT_FALSE(r) << n;
        EXPECT_EQ(r.error().number, kBadRecord) << n;
    }
    std::filesystem::remove(dir.path() / "Dialog.tlk");
    testing::writeFile(dir.path() / "lang" / "de_DE" / "dialog.tlk",
                       testing::tlkBytes({{"Schwert"}}));
    EXPECT_EQ(tlkstring(0, testing::bgpathOf(dir.path())), "Schwert");
    testing::writeFile(dir.path() / "lang" / "en_US" / "dialog.tlk",
                       testing::tlkBytes({{"\xC3\x86lfric's Cloak"}}));  // UTF-8 as it stands
    EXPECT_EQ(tlkstring(0, testing::bgpathOf(dir.path())), "\xC3\x86lfric's Cloak");
    // A classic table is Windows-1252.
    testing::writeFile(dir.path() / "Dialog.tlk", testing::tlkBytes({{"\xC6lfric"}}));
    EXPECT_EQ(tlkstring(0, testing::bgpathOf(dir.path())), "\xC3\x86lfric");
}

TEST_F(Tlk, MissingOrShortTablesGiveAnEmptyText) {
    EXPECT_EQ(tlkstring(0, testing::bgpathOf(dir.path())), "");  // no file
    TlkSpec layout{{"Hello", "World"}};
    EXPECT_EQ(lookup(layout, 2), "");    // past the last entry: runs into the texts, then short
    EXPECT_EQ(lookup(layout, 500), "");  // entries beyond the file
    layout.truncateTo = 18 + 26 * 2 + 7;
    EXPECT_EQ(lookup(layout, 1), "");  // text cut short
    layout.truncateTo = 16;
    EXPECT_EQ(lookup(layout, 0), "");  // header cut short
    TlkSpec negative{{"Hello"}};
    negative.dataOffset = -100;
    EXPECT_EQ(lookup(negative, 0), "");
    TlkSpec negLength{{"Hello", "World"}};
    negLength.lengths = {-5, std::nullopt};
    EXPECT_EQ(lookup(negLength, 0), "");
}

TEST_F(Tlk, EveryEntryComesWithItsSoundAndFlags) {
    TlkSpec layout{{"Hail!", "", "Farewell"}};
    layout.sounds = {"GREET01", "", "FULLNAME"};  // a name of all 8 bytes has no NUL
    layout.flags = {3, 0, 7};
    testing::writeFile(dir.path() / "dialog.tlk", testing::tlkBytes(layout));
    auto entries = tlkEntries(dir.path() / "dialog.tlk");
    ASSERT_TRUE(entries) << describe(entries.error());
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].sound, "GREET01");
    EXPECT_EQ((*entries)[0].flags, 3);
    EXPECT_EQ((*entries)[1].sound, "");
    EXPECT_EQ((*entries)[1].flags, 0);
    EXPECT_EQ((*entries)[2].sound, "FULLNAME");
    EXPECT_EQ((*entries)[2].text, "Farewell");

    layout.truncateTo = 18 + 26 * 3 + 6;  // the last text cut short
    testing::writeFile(dir.path() / "dialog.tlk", testing::tlkBytes(layout));
    auto cut = tlkEntries(dir.path() / "dialog.tlk");
    ASSERT_FALSE(cut);
    EXPECT_NE(describe(cut.error()).find("string 2"), std::string::npos);
}

}  // namespace
}  // namespace hd
