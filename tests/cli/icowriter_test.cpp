// The .ico writer of the Windows programs' icon, read back as Windows reads
// the file: the directory, each entry's side, size and offset, the images.
#include <gtest/gtest.h>

#include <stdexcept>

#include "icowriter.h"
#include "reader.h"

namespace hd {
namespace {

using icon::IcoImage;

TEST(IcoWriter, DirectoryPointsAtEachImage) {
    const std::vector<IcoImage> images = {{16, {1, 2, 3}}, {48, {4, 5}}, {256, {6, 7, 8, 9}}};
    const auto bytes = icon::icoBytes(images);
    LeReader r(bytes);
    EXPECT_EQ(r.u16(), 0);
    EXPECT_EQ(r.u16(), 1);  // an icon
    ASSERT_EQ(r.u16(), 3);
    std::size_t expectedOffset = 6 + 3 * 16;
    for (const auto& image : images) {
        SCOPED_TRACE(image.size);
        // A side of 256 is written as 0.
        EXPECT_EQ(r.u8(), image.size == 256 ? 0 : image.size);
        EXPECT_EQ(r.u8(), image.size == 256 ? 0 : image.size);
        EXPECT_EQ(r.u16(), 0);   // no palette, reserved
        EXPECT_EQ(r.u16(), 1);   // planes
        EXPECT_EQ(r.u16(), 32);  // bits per pixel
        const auto size = r.u32(), offset = r.u32();
        ASSERT_TRUE(size && offset);
        EXPECT_EQ(*size, image.png.size());
        EXPECT_EQ(*offset, expectedOffset);
        ASSERT_LE(*offset + *size, bytes.size());
        EXPECT_EQ(
            std::vector<std::uint8_t>(bytes.begin() + *offset, bytes.begin() + *offset + *size),
            image.png);
        expectedOffset += *size;
    }
    EXPECT_EQ(bytes.size(), expectedOffset);
}

TEST(IcoWriter, RefusesSidesWindowsCannotHold) {
    for (int side : {0, 257})
        EXPECT_THROW(icon::icoBytes({{side, {1}}}), std::invalid_argument) << side;
    EXPECT_THROW(icon::icoBytes({{32, {}}}), std::invalid_argument);
}

}  // namespace
}  // namespace hd
