// Hostile pictures: headers that claim more pixels than a picture may hold,
// and blocks that would make the decoders work for hours. Each is refused
// (or drawn) quickly, without allocating what it claims.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "bam.h"
#include "image.h"
#include "mos.h"
#include "picturewriter.h"
#include "tis.h"

namespace hd {
namespace {

namespace t = hd::testing;

void le16(t::Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v)), b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void le32(t::Bytes& b, std::uint32_t v) {
    le16(b, v & 0xFFFF), le16(b, v >> 16);
}

// A MOS V1 of 65535 x 65535 in 16 x 16 blocks of 4096: its tables fit in a
// few hundred KiB (18 KiB compressed), its picture would be 16 GiB.
t::Bytes hugeMos() {
    t::Bytes b = {'M', 'O', 'S', ' ', 'V', '1', ' ', ' '};
    le16(b, 65535), le16(b, 65535), le16(b, 16), le16(b, 16);
    le32(b, 4096), le32(b, 24);
    b.resize(b.size() + 256 * 1028 + 4096, 0);
    return b;
}

// Tiles of no page (drawn black), as many as a picture may hold.
t::Bytes blackTiles(std::uint32_t count) {
    return t::tisV2Bytes(std::vector<t::TisV2Tile>(count, {0xFFFFFFFF, 0, 0}));
}

TEST(Hostile, PicturesLargerThanAPictureMayHoldAreRefused) {
    std::map<std::pair<std::string, std::uint16_t>, t::Bytes> files;
    // A map 16,383 tiles wide and 2 high, each cell naming tile 0.
    files[{"AR0100", kTypeWed}] = t::wedBytes(16383, 2, std::vector<int>(2 * 16383, 0));
    int pagesAsked = 0;
    Resolver resolve = [&](std::string_view name, std::uint16_t type) -> std::optional<t::Bytes> {
        if (type == kTypePvrz) ++pagesAsked;
        auto f = files.find({std::string(name), type});
        if (f == files.end()) return std::nullopt;
        return f->second;
    };
    std::vector<t::BlockSpec> whole(9, {0, 0, 0, 4096, 4096, 0, 0});
    struct Row {
        const char* what;
        std::function<Result<Image>()> decode;
    } rows[] = {
        {"MOS V1 of 65535 x 65535", [&] { return decodeMos(hugeMos(), "T.MOS"); }},
        {"MOSC of 65535 x 65535",
         [&] { return decodeMos(t::compressedBytes("MOSC", hugeMos()), "T.MOS"); }},
        {"tileset laid out by a WED 16,383 tiles wide, 2 high",
         [&]() -> Result<Image> {
             auto r = decodeTis(blackTiles(16384), "AR0100", resolve);
             if (!r) return r.error();
             return std::move(r->image);
         }},
        {"tileset laid out 16,383 tiles a row",
         [&]() -> Result<Image> {
             auto r = decodeTis(blackTiles(16384), "AR0101", resolve, {.columns = 16383});
             if (!r) return r.error();
             return std::move(r->image);
         }},
        {"MOS V2 whose blocks each cover the whole picture",
         [&] { return decodeMos(t::mosV2Bytes(4096, 4096, whole), "T.MOS", resolve); }},
    };
    for (const auto& r : rows) {
        auto img = r.decode();
        ASSERT_FALSE(img) << r.what << ": " << img->width << " x " << img->height;
        EXPECT_EQ(img.error().number, kBadFormat) << r.what << ": " << describe(img.error());
    }
    EXPECT_EQ(pagesAsked, 0);  // refused before any page is decoded
}

// Two pages too large to be kept together, and pictures whose blocks
// alternate between them: each page is still decoded once a picture.
TEST(Hostile, BlocksAlternatingBetweenLargePagesDecodeEachPageOnce) {
    const int w = 8192, h = 4100;  // just over half the pixels a picture may hold
    static_assert(std::size_t{8192} * 4100 * 2 > kMaxPixels);
    const t::Bytes page =
        t::pvrzFromBlocks(w, h, 7, t::Bytes(std::size_t{w / 4} * (h / 4 + 1) * 8, 0));
    std::map<std::string, int> asked;
    Resolver resolve = [&](std::string_view name, std::uint16_t type) -> std::optional<t::Bytes> {
        if (type != kTypePvrz) return std::nullopt;
        ++asked[std::string(name)];
        return page;
    };
    std::vector<t::BlockSpec> blocks;
    std::vector<t::TisV2Tile> tiles;
    for (std::uint32_t k = 0; k < 8; ++k) {
        blocks.push_back({k % 2, 64 * k, 0, 64, 64, 64 * k, 0});
        tiles.push_back({k % 2, 64 * k, 0});
    }
    auto mos = decodeMos(t::mosV2Bytes(512, 64, blocks), "T.MOS", resolve);
    ASSERT_TRUE(mos) << describe(mos.error());
    EXPECT_EQ(asked, (std::map<std::string, int>{{"MOS0000", 1}, {"MOS0001", 1}}));

    asked.clear();
    // Two frames, each of blocks of both pages.
    auto bam =
        decodeBam(t::bamV2Bytes({{512, 64, 0, 0, 0, 4}, {512, 64, 0, 0, 4, 4}}, {{2, 0}}, blocks),
                  "T.BAM", resolve);
    ASSERT_TRUE(bam) << describe(bam.error());
    EXPECT_EQ(asked, (std::map<std::string, int>{{"MOS0000", 1}, {"MOS0001", 1}}));

    asked.clear();
    auto tis = decodeTis(t::tisV2Bytes(tiles), "AR2600", resolve, {.columns = 8});
    ASSERT_TRUE(tis) << describe(tis.error());
    EXPECT_EQ(asked, (std::map<std::string, int>{{"A260000", 1}, {"A260001", 1}}));
}

}  // namespace
}  // namespace hd
