/*
 * Checks LeReader, a cursor over a byte vector: integers come out low byte first, a read that does
 * not fit returns an empty optional and leaves the position where it was, and lengths near
 * SIZE_MAX are refused instead of wrapping the end check.
 */
#include "reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace hd {
namespace {

TEST(LeReader, AssemblesLittleEndianIntegersByteByByte) {
    // u16 0x0201, i16 -2 (FE FF), u32 0x06050403, i32 -1
    std::vector<std::uint8_t> b = {0x01, 0x02, 0xFE, 0xFF, 0x03, 0x04,
                                   0x05, 0x06, 0xFF, 0xFF, 0xFF, 0xFF};
    LeReader r(b);
    EXPECT_EQ(r.u16(), 0x0201);
    EXPECT_EQ(r.i16(), -2);
    EXPECT_EQ(r.u32(), 0x06050403u);
    EXPECT_EQ(r.i32(), -1);
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(LeReader, ReadPastTheEndIsNothingAndDoesNotMove) {
    std::vector<std::uint8_t> b = {1, 2, 3};
    LeReader r(b, 2);
    EXPECT_FALSE(r.u16().has_value());
    EXPECT_FALSE(r.u32().has_value());
    EXPECT_FALSE(r.text(2).has_value());
    EXPECT_EQ(r.pos(), 2u);
    EXPECT_EQ(r.u8(), 3);
    EXPECT_FALSE(r.u8().has_value());
}

TEST(LeReader, HugeLengthsCannotWrapTheBoundsCheck) {
    std::vector<std::uint8_t> b(16);
    LeReader r(b, 8);
    EXPECT_FALSE(r.has(SIZE_MAX));
    EXPECT_FALSE(r.has(SIZE_MAX - 4));
    // From position 8, a length of SIZE_MAX - 7 makes 8 + length wrap to 0, which a plain sum
    // compared with 16 would accept.
    EXPECT_FALSE(r.text(SIZE_MAX - 7).has_value());
    EXPECT_FALSE(r.seek(SIZE_MAX));
    EXPECT_EQ(r.pos(), 8u);
}

}  // namespace
}  // namespace hd
