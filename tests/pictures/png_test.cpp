// PNG writing: the pixels themselves are checked by an independent decoder
// (check_png.py); here the file's frame and the errors.
#include <gtest/gtest.h>

#include "gamewriter.h"
#include "png.h"

namespace hd {
namespace {

namespace t = hd::testing;

TEST(Png, AnRgbaImageBecomesAPngFile) {
    Image img(3, 2);
    img.pixel(2, 1)[0] = 200;
    auto png = encodePng(img);
    ASSERT_TRUE(png) << describe(png.error());
    const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GT(png->size(), 33u);
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png->begin()));
    // IHDR: width 3, height 2, depth 8, colour type 6 (RGBA).
    EXPECT_EQ((*png)[19], 3);
    EXPECT_EQ((*png)[23], 2);
    EXPECT_EQ((*png)[24], 8);
    EXPECT_EQ((*png)[25], 6);
}

TEST(Png, AnEmptyImageHasNothingToWrite) {
    EXPECT_FALSE(encodePng(Image{}));
    EXPECT_FALSE(encodePng(Image(0, 5)));
}

TEST(Png, WritePngReplacesAFileWhole) {
    t::TempDir dir;
    const auto path = dir.path() / "out.png";
    t::writeFile(path, t::Bytes(10, 'x'));
    ASSERT_TRUE(writePng(Image(4, 4), path));
    EXPECT_EQ(t::readFile(path), *encodePng(Image(4, 4)));
    auto failed = writePng(Image{}, dir.path() / "empty.png");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().file.find("empty.png"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "empty.png"));
}

}  // namespace
}  // namespace hd
