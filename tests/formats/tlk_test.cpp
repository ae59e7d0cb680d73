#include "tlk.h"

#include <gtest/gtest.h>

#include "gamewriter.h"

namespace hd {
namespace {

using testing::TlkSpec;

class Tlk : public ::testing::Test {
  protected:
    std::string lookup(const TlkSpec& layout, std::int16_t number) {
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

TEST_F(Tlk, FollowsTheSumNotTheEntriesOwnOffsets) {
    TlkSpec layout{{"AAAA", "BB", "CCC"}};
    auto bytes = testing::tlkBytes(layout);
    bytes[18 + 26 * 2 + 18] = 0;  // string 2's own offset now says 0
    testing::writeFile(dir.path() / "Dialog.tlk", bytes);
    EXPECT_EQ(tlkstring(2, testing::bgpathOf(dir.path())), "CCC");
}

TEST_F(Tlk, OnlyTheLow16BitsOfALengthCount) {
    TlkSpec layout{{"AB", "CD"}};
    layout.lengths = {0x00010002, std::nullopt};  // reads as 2
    EXPECT_EQ(lookup(layout, 1), "CD");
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

}  // namespace
}  // namespace hd
