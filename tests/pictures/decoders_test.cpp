// Each picture format decoded from bytes laid out by the picture writer to
// known pixels, next to its compressed form and its damaged variants.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "bam.h"
#include "bmp.h"
#include "image.h"
#include "mos.h"
#include "picture.h"
#include "picturewriter.h"
#include "pvrz.h"
#include "tis.h"

namespace hd {
namespace {

namespace t = hd::testing;
using Px = std::array<std::uint8_t, 4>;

// Copies a pixel's four bytes as red, green, blue and alpha, so a comparison checks every channel
// at once.
Px at(const Image& img, int x, int y) {
    const std::uint8_t* p = img.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}
Px opaque(t::Rgb c) {
    return {c.r, c.g, c.b, 255};
}
// Transparent pixels are expected as all zero, colour included.
constexpr Px kClear = {0, 0, 0, 0};

// Colours that survive 5:6:5, so the same palette serves DXT pages.
const t::Palette kColours = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                             {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 255}};

// A resolver over a few named resources.
struct Game {
    // Resources keyed by exact name and type. `asked` records every lookup, misses as well.
    std::map<std::pair<std::string, std::uint16_t>, t::Bytes> files;
    std::vector<std::string> asked;
    Resolver resolver() {
        // The lambda captures `this`, so the Game must outlive any resolver it returns.
        return [this](std::string_view name, std::uint16_t type) -> std::optional<t::Bytes> {
            asked.emplace_back(name);
            auto f = files.find({std::string(name), type});
            if (f == files.end()) return std::nullopt;
            return f->second;
        };
    }
};

// ---- BMP

struct BmpCase {
    int bpp;
    bool topDown;
};

// Lets gtest print each parameter case readably in test names and failures.
void PrintTo(const BmpCase& c, std::ostream* os) {
    *os << c.bpp << " bits, " << (c.topDown ? "top-down" : "bottom-up");
}

class BmpDepths : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpDepths, DecodeToTheirPixelsInEitherRowOrder) {
    const auto [bpp, topDown] = GetParam();
    t::BmpSpec s;
    s.width = 5, s.height = 3, s.bpp = bpp, s.topDown = topDown, s.palette = kColours;
    // A 1-bit palette holds 2 colours. The other depths use all 8 entries of kColours.
    const std::uint32_t colours = bpp == 1 ? 2 : 8;
    for (int k = 0; k < s.width * s.height; ++k) {
        // Index (k * 3 + k / 5) mod colours. For example, k = 6 gives 19 mod 8 = 3, blue. The k /
        // 5 term shifts each row so a row-order mistake changes pixels.
        const std::uint32_t i = static_cast<std::uint32_t>(k * 3 + k / 5) % colours;
        const t::Rgb c = kColours[i];
        // Palette depths store the index. Direct depths store 0xFF in the top byte, then red,
        // green and blue.
        s.pixels.push_back(bpp <= 8 ? i : (0xFFu << 24 | c.r << 16 | c.g << 8 | c.b));
    }
    auto img = decodeBmp(t::bmpBytes(s), "T.BMP");
    ASSERT_TRUE(img) << describe(img.error());
    ASSERT_EQ(img->width, 5);
    ASSERT_EQ(img->height, 3);
    // Pixel k is checked at column k % 5, row k / 5, with row 0 on top whichever order the file
    // uses.
    for (int k = 0; k < 15; ++k) {
        const std::uint32_t i = static_cast<std::uint32_t>(k * 3 + k / 5) % colours;
        EXPECT_EQ(at(*img, k % 5, k / 5), opaque(kColours[i])) << "pixel " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Bmp, BmpDepths,
                         ::testing::Values(BmpCase{1, false}, BmpCase{4, false}, BmpCase{8, false},
                                           BmpCase{24, false}, BmpCase{32, false}, BmpCase{1, true},
                                           BmpCase{4, true}, BmpCase{8, true}, BmpCase{24, true},
                                           BmpCase{32, true}));

TEST(Bmp, ThirtyTwoBitsTakeAlphaOnlyFromAMask) {
    t::BmpSpec s;
    // 0x80FF0000 is red with 0x80 in the top byte. 0x0000FF00 is green with 0 there.
    s.width = 2, s.height = 1, s.bpp = 32, s.pixels = {0x80FF0000, 0x0000FF00};
    auto plain = decodeBmp(t::bmpBytes(s), "T.BMP");
    ASSERT_TRUE(plain);
    EXPECT_EQ(at(*plain, 0, 0), (Px{255, 0, 0, 255}));  // the fourth byte is unused
    s.alphaMask = true;
    auto masked = decodeBmp(t::bmpBytes(s), "T.BMP");
    ASSERT_TRUE(masked) << describe(masked.error());
    // With an alpha mask the top byte becomes alpha: 0x80 gives 128.
    EXPECT_EQ(at(*masked, 0, 0), (Px{255, 0, 0, 128}));
    // Alpha 0 keeps its green here, so a transparent BMP pixel is not zeroed the way kClear is.
    EXPECT_EQ(at(*masked, 1, 0), (Px{0, 255, 0, 0}));
}

TEST(Bmp, DamagedFilesAreClearErrors) {
    t::BmpSpec good;
    good.width = 4, good.height = 4, good.bpp = 24, good.pixels.assign(16, 0);
    struct Row {
        const char* what;
        t::BmpSpec layout;
        int number;
    };
    std::vector<Row> rows;
    auto cutRows = good;
    // One byte short of the full file, which cuts the last row.
    cutRows.truncateTo = t::bmpBytes(good).size() - 1;
    rows.push_back({"rows cut short", cutRows, kInputPastEnd});
    auto lying = good;
    // An offset of 1000 is past the end of a file this small.
    lying.dataOffset = 1000;
    rows.push_back({"data offset past the end", lying, kInputPastEnd});
    auto header = good;
    header.truncateTo = 30;
    rows.push_back({"header cut", header, kInputPastEnd});
    auto depth = good;
    depth.bpp = 16;
    // 16 bits per pixel is refused as a format, not as data past the end.
    rows.push_back({"16 bits", depth, kBadFormat});
    for (const auto& r : rows) {
        auto img = decodeBmp(t::bmpBytes(r.layout), "T.BMP");
        ASSERT_FALSE(img) << r.what;
        EXPECT_EQ(img.error().number, r.number) << r.what << ": " << describe(img.error());
        // The error carries the file name the caller passed in.
        EXPECT_EQ(img.error().file, "T.BMP");
    }
    t::Bytes notBmp = {'B', 'A', 'M', ' '};
    EXPECT_FALSE(decodeBmp(notBmp, "T.BMP"));
}

// ---- BAM V1 and BAMC

t::BamSpec twoFrameBam() {
    t::BamSpec s;
    s.palette = kColours;
    s.rleIndex = 3;  // not 0: shows which index is the transparent one
    t::BamFrameSpec a;
    a.width = 3, a.height = 2, a.centreX = 1, a.centreY = -2;
    // Row-major 3 x 2: row 0 is 0, 3, 3 and row 1 is 1, 5, 3. Index 3 is the run colour, so (1,0),
    // (2,0) and (2,1) come out clear.
    a.indices = {0, 3, 3, 1, 5, 3};
    t::BamFrameSpec b;
    b.width = 20, b.height = 20, b.centreX = 10, b.centreY = 10, b.rle = true;
    b.indices.assign(400, 3);  // runs longer than 256 are split
    // The last pixel ends the run, so (19,19) is yellow after 399 clear pixels.
    b.indices[399] = 4;
    t::BamFrameSpec raw = a;
    raw.rle = false;
    s.frames = {a, b, raw};
    // Cycles list frame numbers, and a frame may appear more than once.
    s.cycles = {{0, 1}, {2, 0, 2}};
    return s;
}

void expectTwoFrameBam(const Animation& a) {
    ASSERT_EQ(a.frames.size(), 3u);
    const Image& f0 = a.frames[0].image;
    EXPECT_EQ(a.frames[0].centreX, 1);
    EXPECT_EQ(a.frames[0].centreY, -2);
    EXPECT_EQ(at(f0, 0, 0), opaque(kColours[0]));  // index 0 is an ordinary colour
    EXPECT_EQ(at(f0, 1, 0), kClear);               // the run-length colour is transparent
    EXPECT_EQ(at(f0, 2, 0), kClear);
    EXPECT_EQ(at(f0, 0, 1), opaque(kColours[1]));
    EXPECT_EQ(at(f0, 1, 1), opaque(kColours[5]));
    EXPECT_EQ(at(f0, 2, 1), kClear);
    // The raw frame must decode to exactly the same pixels as run-length frame 0.
    EXPECT_EQ(a.frames[2].image.rgba, f0.rgba);  // the same pixels stored raw
    EXPECT_EQ(at(a.frames[1].image, 18, 19), kClear);
    EXPECT_EQ(at(a.frames[1].image, 19, 19), opaque(kColours[4]));
    EXPECT_EQ(a.cycles, (std::vector<std::vector<int>>{{0, 1}, {2, 0, 2}}));
}

TEST(Bam, V1FramesCyclesAndTheTransparentRunColour) {
    auto a = decodeBam(t::bamBytes(twoFrameBam()), "T.BAM");
    ASSERT_TRUE(a) << describe(a.error());
    expectTwoFrameBam(*a);
}

TEST(Bam, CompressedFormHoldsTheSameAnimation) {
    auto a = decodeBam(t::compressedBytes("BAMC", t::bamBytes(twoFrameBam())), "T.BAM");
    ASSERT_TRUE(a) << describe(a.error());
    expectTwoFrameBam(*a);
}

TEST(Bam, DamagedFilesAreClearErrors) {
    const t::Bytes good = t::bamBytes(twoFrameBam());
    struct Row {
        const char* what;
        t::Bytes bytes;
        int number;
    };
    auto missing = twoFrameBam();
    missing.cycles = {{0, 5}};  // there are 3 frames
    auto cut = twoFrameBam();
    // Three bytes off the end fall inside the last frame, the raw copy.
    cut.truncateTo = good.size() - 3;
    auto header = twoFrameBam();
    header.truncateTo = 20;
    std::vector<Row> rows = {
        {"last frame's pixels cut", t::bamBytes(cut), kInputPastEnd},
        {"header cut", t::bamBytes(header), kInputPastEnd},
        {"lookup names a missing frame", t::bamBytes(missing), kBadFormat},
        {"compressed length lies", t::compressedBytes("BAMC", good, 5000), kInputPastEnd},
        {"compressed length impossible", t::compressedBytes("BAMC", good, 0xFFFFFFFF), kBadFormat},
        {"compressed, not a BAM inside", t::compressedBytes("BAMC", t::Bytes(40, 'x')), kBadFormat},
    };
    for (const auto& r : rows) {
        auto a = decodeBam(r.bytes, "T.BAM");
        ASSERT_FALSE(a) << r.what;
        EXPECT_EQ(a.error().number, r.number) << r.what << ": " << describe(a.error());
    }
}

// A released mod's lute: its background is index 30 in pure green, its
// run-length colour an unused cyan. The games clear both.
TEST(Bam, TheRunColourAndTheFirstPureGreenAreTransparent) {
    t::BamSpec s;
    s.palette.assign(64, {10, 20, 30});
    s.palette[5] = {0, 255, 255};
    s.palette[30] = {0, 255, 0};
    s.palette[40] = {0, 255, 0};  // a second green is a colour
    s.rleIndex = 5;
    // A 4 x 1 run-length frame with centre (0,0). Its pixels are the first green, the second
    // green, an ordinary colour and the run colour.
    s.frames = {{4, 1, 0, 0, {30, 40, 1, 5}, true}};
    s.cycles = {{0}};
    auto a = decodeBam(t::bamBytes(s), "LUTE.BAM");
    ASSERT_TRUE(a) << describe(a.error());
    const Image& f = a->frames[0].image;
    EXPECT_EQ(at(f, 0, 0), kClear);
    // Index 40 is green too, but only the first green entry is cleared.
    EXPECT_EQ(at(f, 1, 0), opaque({0, 255, 0}));
    EXPECT_EQ(at(f, 2, 0), opaque({10, 20, 30}));
    EXPECT_EQ(at(f, 3, 0), kClear);
}

// Some real BAMs keep only the colours they use, their palette last in the
// file and cut short by its end; the games draw them.
TEST(Bam, AShortPaletteIsReadAsFarAsTheFileGoes) {
    t::BamSpec s;
    s.palette = {kColours[1], kColours[3], kColours[4]};
    s.paletteColours = 3;
    // Index 200 is far past the 3 colours, yet it decodes as clear.
    s.rleIndex = 200;  // a cleared colour needs no entry
    // Frame 0 is run-length 4 x 1 and frame 1 is raw 2 x 1; both use only indices 0 to 2 and 200.
    s.frames = {{4, 1, 0, 0, {0, 1, 2, 200}, true}, {2, 1, 0, 0, {2, 0}, false}};
    s.cycles = {{0, 1}};
    auto a = decodeBam(t::bamBytes(s), "T.BAM");
    ASSERT_TRUE(a) << describe(a.error());
    EXPECT_EQ(at(a->frames[0].image, 0, 0), opaque(kColours[1]));
    EXPECT_EQ(at(a->frames[0].image, 2, 0), opaque(kColours[4]));
    EXPECT_EQ(at(a->frames[0].image, 3, 0), kClear);
    EXPECT_EQ(at(a->frames[1].image, 0, 0), opaque(kColours[4]));

    // A pixel of a colour the palette does not reach is the error, in
    // either kind of frame.
    for (bool rle : {true, false}) {
        auto bad = s;
        // Index 3 is one past the three stored colours, so each kind of frame fails.
        bad.frames[1] = {2, 1, 0, 0, {1, 3}, rle};
        auto b = decodeBam(t::bamBytes(bad), "T.BAM");
        ASSERT_FALSE(b) << (rle ? "run-length" : "raw");
        EXPECT_EQ(b.error().number, kInputPastEnd);
        EXPECT_NE(b.error().detail.find("frame 1 uses colour 3, past the 3 colours"),
                  std::string::npos)
            << describe(b.error());
    }
}

TEST(Bam, CutDataIsToldInPlainWords) {
    auto s = twoFrameBam();
    s.truncateTo = t::bamBytes(s).size() - 3;
    auto a = decodeBam(t::bamBytes(s), "T.BAM");
    ASSERT_FALSE(a);
    // Frame 2, the raw copy, is the one whose pixels the three missing bytes cut.
    EXPECT_NE(a.error().detail.find("frame 2's pixels run past the end"), std::string::npos)
        << describe(a.error());
}

// ---- MOS V1 and MOSC

t::MosSpec twoByTwoMos() {
    // 70 x 66: four blocks, the right and bottom ones narrow; each block its
    // own palette, so one index shows four colours.
    t::MosSpec s;
    // 70 x 66 splits at 64 into 64 + 6 columns and 64 + 2 rows of pixels, which is why (64,64)
    // already lies in block 3.
    s.width = 70, s.height = 66;
    for (int k = 0; k < 4; ++k) {
        // Block k maps index 0 to kColours[k + 3] and index 1 to pure green.
        t::Palette p = {kColours[static_cast<std::size_t>(k + 3)], {0, 255, 0}};
        s.palettes.push_back(p);
    }
    s.indices.assign(70 * 66, 0);
    // Pixel (5,0), in block 0.
    s.indices[5] = 1;  // block 0: the green entry, transparent
    return s;
}

void expectTwoByTwoMos(const Image& img) {
    ASSERT_EQ(img.width, 70);
    ASSERT_EQ(img.height, 66);
    EXPECT_EQ(at(img, 0, 0), opaque(kColours[3]));
    EXPECT_EQ(at(img, 69, 0), opaque(kColours[4]));
    EXPECT_EQ(at(img, 0, 65), opaque(kColours[5]));
    EXPECT_EQ(at(img, 64, 64), opaque(kColours[6]));
    EXPECT_EQ(at(img, 5, 0), kClear);
}

TEST(Mos, V1BlocksEachWithItsPalette) {
    auto img = decodeMos(t::mosBytes(twoByTwoMos()), "T.MOS");
    ASSERT_TRUE(img) << describe(img.error());
    expectTwoByTwoMos(*img);
}

TEST(Mos, CompressedFormHoldsTheSamePicture) {
    auto img = decodeMos(t::compressedBytes("MOSC", t::mosBytes(twoByTwoMos())), "T.MOS");
    ASSERT_TRUE(img) << describe(img.error());
    expectTwoByTwoMos(*img);
}

TEST(Mos, DamagedFilesAreClearErrors) {
    auto cut = twoByTwoMos();
    cut.truncateTo = t::mosBytes(cut).size() - 1;
    auto columns = twoByTwoMos();
    // One column of blocks cannot cover 70 pixels of width.
    columns.columns = 1;
    auto table = twoByTwoMos();
    // Cuts at 24 + 4 * 1024 + 2 = 4122 bytes, inside what the row calls the offset table.
    table.truncateTo = 24 + 4 * 1024 + 2;
    struct Row {
        const char* what;
        t::Bytes bytes;
        int number;
    } rows[] = {
        {"last block cut", t::mosBytes(cut), kInputPastEnd},
        {"offset table cut", t::mosBytes(table), kInputPastEnd},
        {"too few columns for the width", t::mosBytes(columns), kBadFormat},
    };
    for (const auto& r : rows) {
        auto img = decodeMos(r.bytes, "T.MOS");
        ASSERT_FALSE(img) << r.what;
        EXPECT_EQ(img.error().number, r.number) << r.what << ": " << describe(img.error());
    }
}

// Four real MOS files count an extra row or column of blocks past the
// picture ("4 x 4 blocks do not cover 216 x 192 pixels"); those blocks cover
// nothing and the picture is drawn.
TEST(Mos, AnExtraRowOrColumnOfBlocksCoversNothing) {
    // An extra column, an extra row, or both.
    for (auto [columns, rows] : {std::pair{3, 2}, {2, 3}, {3, 3}}) {
        auto s = twoByTwoMos();
        s.columns = static_cast<std::uint16_t>(columns);
        s.rows = static_cast<std::uint16_t>(rows);
        // Every block, extra ones included, gets a one-colour black palette.
        s.palettes.assign(static_cast<std::size_t>(columns * rows), {{0, 0, 0}});
        for (int k = 0; k < 4; ++k)  // block (k % 2, k / 2)
            s.palettes[static_cast<std::size_t>(k / 2 * columns + k % 2)] = {
                kColours[static_cast<std::size_t>(k + 3)], {0, 255, 0}};
        auto img = decodeMos(t::mosBytes(s), "T.MOS");
        ASSERT_TRUE(img) << columns << " x " << rows << ": " << describe(img.error());
        // The same picture as without extra blocks: they add no pixels.
        expectTwoByTwoMos(*img);
    }
}

// ---- TIS V1 and its layout

std::vector<t::TisTileSpec> threeTiles() {
    std::vector<t::TisTileSpec> tiles;
    for (int k = 0; k < 3; ++k) {
        t::TisTileSpec tile;
        tile.palette = {{0, 255, 0}, kColours[static_cast<std::size_t>(k + 1)]};
        // 4096 indices: one 64 x 64 tile.
        tile.indices.assign(4096, 1);
        tile.indices[0] = 0;  // the green entry: transparent
        tiles.push_back(tile);
    }
    return tiles;
}

TEST(Tis, PaletteTilesLaidOutByTheAreasWed) {
    Game g;
    // A 3 x 1 WED lays the three tiles in a row, giving 192 x 64.
    g.files[{"AR0100", kTypeWed}] = t::wedBytes(3, 1);
    auto tis = decodeTis(t::tisBytes(threeTiles()), "AR0100", g.resolver());
    ASSERT_TRUE(tis) << describe(tis.error());
    EXPECT_EQ(tis->layout, Tileset::Layout::Wed);
    EXPECT_EQ(tis->columns, 3);
    ASSERT_EQ(tis->image.width, 192);
    ASSERT_EQ(tis->image.height, 64);
    EXPECT_EQ(at(tis->image, 0, 0), kClear);
    EXPECT_EQ(at(tis->image, 1, 0), opaque(kColours[1]));
    // Tile 1 fills x 64 to 127.
    EXPECT_EQ(at(tis->image, 64 + 63, 63), opaque(kColours[2]));
    EXPECT_EQ(at(tis->image, 128 + 5, 5), opaque(kColours[3]));
}

// A tileset keeps its door and animation tiles after the area's (48 of 91
// released tilesets with a WED): the game shows each cell as its WED's map
// says, and those tiles in no cell of their own.
TEST(Tis, TheWedsMapPlacesEachCellsTile) {
    auto tiles = threeTiles();
    tiles.push_back(tiles[0]);  // door tiles, after the area's
    tiles.push_back(tiles[1]);
    Game g;
    // Cell 0 shows tile 2, cell 1 tile 0, cell 2 tile 1, and cell 3 none. So (5,5) takes tile 2's
    // colour, kColours[3].
    g.files[{"AR0100", kTypeWed}] = t::wedBytes(2, 2, {2, 0, 1, -1});
    auto tis = decodeTis(t::tisBytes(tiles), "AR0100", g.resolver());
    ASSERT_TRUE(tis) << describe(tis.error());
    EXPECT_EQ(tis->layout, Tileset::Layout::Wed);
    // All five tiles are counted, even the two that no cell shows.
    EXPECT_EQ(tis->tiles, 5);
    ASSERT_EQ(tis->image.width, 128);
    ASSERT_EQ(tis->image.height, 128);
    EXPECT_EQ(at(tis->image, 5, 5), opaque(kColours[3]));
    EXPECT_EQ(at(tis->image, 64 + 5, 5), opaque(kColours[1]));
    EXPECT_EQ(at(tis->image, 5, 64 + 5), opaque(kColours[2]));
    EXPECT_EQ(at(tis->image, 64 + 5, 64 + 5), kClear);  // a cell of no tiles

    // A WED whose map is cut is no map: the tiles keep the grid.
    t::Bytes cut = t::wedBytes(2, 2, {2, 0, 1, -1});
    // Ten bytes off the end breaks the map, so the decoder falls back to a grid.
    cut.resize(cut.size() - 10);
    g.files[{"AR0100", kTypeWed}] = cut;
    auto grid = decodeTis(t::tisBytes(tiles), "AR0100", g.resolver());
    ASSERT_TRUE(grid) << describe(grid.error());
    EXPECT_EQ(grid->layout, Tileset::Layout::Grid);
    // Five tiles give three columns, where three tiles gave two.
    EXPECT_EQ(grid->columns, 3);
}

TEST(Tis, WithoutAWedAGridUnlessColumnsAreGiven) {
    Game g;  // no WED
    auto grid = decodeTis(t::tisBytes(threeTiles()), "AR0100", g.resolver());
    ASSERT_TRUE(grid) << describe(grid.error());
    EXPECT_EQ(grid->layout, Tileset::Layout::Grid);
    // Three tiles on a 2 x 2 grid, the fourth cell left clear.
    EXPECT_EQ(grid->columns, 2);
    EXPECT_EQ(grid->rows, 2);
    EXPECT_EQ(at(grid->image, 5, 64 + 5), opaque(kColours[3]));
    EXPECT_EQ(at(grid->image, 64 + 5, 64 + 5), kClear);  // no fourth tile

    g.files[{"AR0100", kTypeWed}] = t::wedBytes(3, 1);
    // Given columns override the WED that is present: one column makes 64 x 192.
    auto one = decodeTis(t::tisBytes(threeTiles()), "AR0100", g.resolver(), {.columns = 1});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->layout, Tileset::Layout::Columns);
    EXPECT_EQ(one->image.width, 64);
    EXPECT_EQ(one->image.height, 192);
}

TEST(Tis, HeaderlessTilesAsArchivesKeepThem) {
    // Tiles with no header still decode when the type says TIS. Three tiles make a 128-wide grid.
    auto tis = decodePicture(t::tisBytes(threeTiles(), false), "AR0100", kTypeTis);
    ASSERT_TRUE(tis) << describe(tis.error());
    EXPECT_EQ(tis->frames[0].image.width, 128);
    EXPECT_EQ(at(tis->frames[0].image, 5, 64 + 5), opaque(kColours[3]));
}

TEST(Tis, DamagedFilesAreClearErrors) {
    // The third argument makes the header claim more than the data holds. The error is named after
    // the tileset plus .TIS.
    auto lying = decodeTis(t::tisBytes(threeTiles(), true, 4), "AR0100");
    ASSERT_FALSE(lying);
    EXPECT_EQ(lying.error().number, kInputPastEnd);
    EXPECT_EQ(lying.error().file, "AR0100.TIS");
    auto huge = decodeTis(t::tisBytes(threeTiles(), true, 0xFFFFFFFF), "AR0100");
    ASSERT_FALSE(huge);
    // A 5121-byte file of zeros is rejected.
    t::Bytes odd(5121, 0);
    EXPECT_FALSE(decodeTis(odd, "AR0100"));
}

// ---- PVRZ pages

// An 8 x 8 page of four single-colour blocks.
t::PageSpec fourBlockPage(int format) {
    t::PageSpec p;
    p.width = 8, p.height = 8, p.format = format;
    p.blockColours = {kColours[1], kColours[2], kColours[3], kColours[4]};
    // Alphas per block: 255, 0, 128 and 255.
    p.blockAlphas = {255, 0, 128, 255};
    return p;
}

TEST(Pvrz, Dxt1AndDxt5PagesDecodeToTheirBlocks) {
    auto dxt1 = decodePvrz(t::pvrzBytes(fourBlockPage(7)), "P.PVRZ");
    ASSERT_TRUE(dxt1) << describe(dxt1.error());
    EXPECT_EQ(at(*dxt1, 0, 0), opaque(kColours[1]));
    // Blocks run top-left, top-right, bottom-left, then bottom-right. Block 1's alpha 0 still
    // comes out opaque here.
    EXPECT_EQ(at(*dxt1, 7, 0), opaque(kColours[2]));
    EXPECT_EQ(at(*dxt1, 0, 7), opaque(kColours[3]));
    EXPECT_EQ(at(*dxt1, 7, 7), opaque(kColours[4]));
    auto dxt5 = decodePvrz(t::pvrzBytes(fourBlockPage(11)), "P.PVRZ");
    ASSERT_TRUE(dxt5) << describe(dxt5.error());
    // This page keeps alpha: block 1 at (5,2) has 0, and block 2 at (2,5) keeps its blue at 128.
    EXPECT_EQ(at(*dxt5, 5, 2)[3], 0);
    EXPECT_EQ(at(*dxt5, 2, 5), (Px{0, 0, 255, 128}));
}

TEST(Pvrz, APageOfPartBlocksKeepsItsSize) {
    auto p = fourBlockPage(7);
    // 6 x 5 still takes 2 x 2 blocks, and the image is trimmed to the stated size.
    p.width = 6, p.height = 5;
    auto img = decodePvrz(t::pvrzBytes(p), "P.PVRZ");
    ASSERT_TRUE(img) << describe(img.error());
    ASSERT_EQ(img->width, 6);
    ASSERT_EQ(img->height, 5);
    EXPECT_EQ(at(*img, 5, 0), opaque(kColours[2]));
    EXPECT_EQ(at(*img, 5, 4), opaque(kColours[4]));
}

TEST(Pvrz, DamagedPagesAreClearErrors) {
    auto lying = fourBlockPage(7);
    lying.inflatedSize = 60;
    auto impossible = fourBlockPage(7);
    impossible.inflatedSize = 0xFFFFFFF0;
    auto format = fourBlockPage(7);
    format.pixelFormat = 3;
    auto wide = fourBlockPage(7);
    wide.blockColours.resize(4);
    t::Bytes bigger = t::pvrzBytes(wide);
    struct Row {
        const char* what;
        t::Bytes bytes;
        int number;
    } rows[] = {
        {"inflated size lies", t::pvrzBytes(lying), kInputPastEnd},
        {"inflated size impossible", t::pvrzBytes(impossible), kBadFormat},
        {"unknown pixel format", t::pvrzBytes(format), kBadFormat},
        {"blocks cut", t::pvrzFromBlocks(16, 16, 7, t::Bytes(32, 0)), kInputPastEnd},
        {"not zlib", t::Bytes{16, 0, 0, 0, 1, 2, 3, 4}, kBadFormat},
        {"three bytes", t::Bytes{1, 2, 3}, kInputPastEnd},
    };
    for (const auto& r : rows) {
        auto img = decodePvrz(r.bytes, "P.PVRZ");
        ASSERT_FALSE(img) << r.what;
        EXPECT_EQ(img.error().number, r.number) << r.what << ": " << describe(img.error());
    }
}

// ---- what points into pages: TIS V2, MOS V2, BAM V2

// A 128 x 64 page: the left half red, the right half blue.
t::Bytes halvesPage() {
    // 32 x 16 blocks of 4 pixels cover 128 x 64. Blocks with bx below 16 are red, the rest blue.
    t::PageSpec p;
    p.width = 128, p.height = 64;
    for (int by = 0; by < 16; ++by)
        for (int bx = 0; bx < 32; ++bx)
            p.blockColours.push_back(bx < 16 ? kColours[1] : kColours[3]);
    return t::pvrzBytes(p);
}

TEST(TisV2, PageNamesFollowTheTilesetsName) {
    // First letter, then the name from its third letter on, then a two-digit page number, in
    // capitals. "AR2600N" page 3 gives "A2600N03".
    EXPECT_EQ(tisPageName("AR2600", 0), "A260000");
    EXPECT_EQ(tisPageName("ar2600", 12), "A260012");
    EXPECT_EQ(tisPageName("AR2600N", 3), "A2600N03");
    EXPECT_EQ(mosPageName(7), "MOS0007");
}

TEST(TisV2, TilesCutFromPagesAndBlackTiles) {
    Game g;
    g.files[{"A260001", kTypePvrz}] = halvesPage();
    // Tile 0 comes from page 1 at x 64, in blue. Page 0xFFFFFFFF gives an opaque black tile. Tile
    // 2 comes from x 0, in red.
    auto tis = decodeTis(t::tisV2Bytes({{1, 64, 0}, {0xFFFFFFFF, 0, 0}, {1, 0, 0}}), "AR2600",
                         g.resolver(), {.columns = 3});
    ASSERT_TRUE(tis) << describe(tis.error());
    EXPECT_EQ(at(tis->image, 10, 10), opaque(kColours[3]));
    EXPECT_EQ(at(tis->image, 64 + 10, 10), (Px{0, 0, 0, 255}));
    EXPECT_EQ(at(tis->image, 128 + 10, 10), opaque(kColours[1]));

    // Page 2 is not present. The error belongs to the TIS and names the page file.
    auto missing = decodeTis(t::tisV2Bytes({{2, 0, 0}}), "AR2600", g.resolver());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().number, kFileNotFound);
    EXPECT_EQ(missing.error().file, "AR2600.TIS");  // the picture that needs the page
    EXPECT_NE(missing.error().detail.find("A260002.PVRZ"), std::string::npos);
    // A tile from x 100 would run past the page's 128 columns.
    auto outside = decodeTis(t::tisV2Bytes({{1, 100, 0}}), "AR2600", g.resolver());
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().number, kBadFormat);
}

TEST(MosV2, BlocksFromPagesPlacedOnThePicture) {
    Game g;
    g.files[{"MOS0004", kTypePvrz}] = halvesPage();
    auto img =
        decodeMos(t::mosV2Bytes(20, 10, {{4, 0, 0, 10, 10, 0, 0}, {4, 70, 5, 10, 10, 10, 0}}),
                  "T.MOS", g.resolver());
    ASSERT_TRUE(img) << describe(img.error());
    ASSERT_EQ(img->width, 20);
    EXPECT_EQ(at(*img, 9, 9), opaque(kColours[1]));
    EXPECT_EQ(at(*img, 10, 0), opaque(kColours[3]));
    auto outside =
        decodeMos(t::mosV2Bytes(20, 10, {{4, 0, 0, 10, 10, 15, 0}}), "T.MOS", g.resolver());
    EXPECT_FALSE(outside);
    // A 2^20 by 2^20 picture is refused.
    auto huge = decodeMos(t::mosV2Bytes(1u << 20, 1u << 20, {}), "T.MOS", g.resolver());
    EXPECT_FALSE(huge);
}

TEST(BamV2, FramesFromBlocksAndCyclesOfFrames) {
    Game g;
    g.files[{"MOS0000", kTypePvrz}] = halvesPage();
    auto bytes =
        t::bamV2Bytes({{4, 4, 2, 3, 0, 1}, {8, 4, 0, 0, 1, 2}}, {{2, 0}, {1, 1}},
                      {{0, 0, 0, 4, 4, 0, 0}, {0, 64, 0, 4, 4, 0, 0}, {0, 0, 0, 4, 4, 4, 0}});
    auto a = decodeBam(bytes, "T.BAM", g.resolver());
    ASSERT_TRUE(a) << describe(a.error());
    ASSERT_EQ(a->frames.size(), 2u);
    EXPECT_EQ(a->frames[0].centreX, 2);
    EXPECT_EQ(a->frames[0].centreY, 3);
    EXPECT_EQ(at(a->frames[0].image, 3, 3), opaque(kColours[1]));
    EXPECT_EQ(at(a->frames[1].image, 0, 0), opaque(kColours[3]));
    EXPECT_EQ(at(a->frames[1].image, 7, 0), opaque(kColours[1]));
    EXPECT_EQ(a->cycles, (std::vector<std::vector<int>>{{0, 1}, {1}}));

    // A cycle of two frames where only one exists.
    auto badCycle = t::bamV2Bytes({{4, 4, 0, 0, 0, 1}}, {{2, 0}}, {{0, 0, 0, 4, 4, 0, 0}});
    EXPECT_FALSE(decodeBam(badCycle, "T.BAM", g.resolver()));
    // A frame asks for two blocks where only one exists.
    auto badBlocks = t::bamV2Bytes({{4, 4, 0, 0, 0, 2}}, {{1, 0}}, {{0, 0, 0, 4, 4, 0, 0}});
    EXPECT_FALSE(decodeBam(badBlocks, "T.BAM", g.resolver()));
    t::Bytes cut(bytes.begin(), bytes.end() - 1);
    auto c = decodeBam(cut, "T.BAM", g.resolver());
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().number, kInputPastEnd);
}

// A popular interface mod's BAM V2 frames have a block of 1024 x 947 from
// (1, 1) of a 1024-wide page; the games draw it cut to the page. A block
// with nothing inside its page or frame is left out, and the frame keeps
// its other blocks.
TEST(BamV2, BlocksOverrunningTheirPageAreCut) {
    Game g;
    g.files[{"MOS0000", kTypePvrz}] = halvesPage();  // 128 x 64
    // Block 0 reads 128 columns from x 1 of a 128-wide page, block 1 starts at x 500 past the
    // page, and block 2 at (126,58) runs past the 128 x 60 frame.
    auto bytes = t::bamV2Bytes({{128, 60, 0, 0, 0, 3}}, {{1, 0}},
                               {{0, 1, 1, 128, 60, 0, 0},
                                {0, 500, 0, 4, 4, 0, 0},  // outside the page
                                {0, 0, 0, 4, 4, 126, 58}});
    auto a = decodeBam(bytes, "GUIW.BAM", g.resolver());
    ASSERT_TRUE(a) << describe(a.error());
    const Image& f = a->frames[0].image;
    // (0,0) comes from page (1,1), in red. (126,0) comes from page column 127, in blue.
    EXPECT_EQ(at(f, 0, 0), opaque(kColours[1]));
    EXPECT_EQ(at(f, 126, 0), opaque(kColours[3]));
    EXPECT_EQ(at(f, 127, 0), kClear);                // past the page's last column
    EXPECT_EQ(at(f, 127, 59), opaque(kColours[1]));  // the third block, cut to the frame
}

// ---- sheets and the dispatcher

TEST(Sheet, FramesSideBySideWithTheirCentresOnOnePoint) {
    Animation a;
    Image small(1, 1), tall(1, 3);
    std::fill(small.rgba.begin(), small.rgba.end(), 255);
    std::fill(tall.rgba.begin(), tall.rgba.end(), 200);
    // Each frame is an image with its centre x and y.
    a.frames = {{small, 0, 0}, {tall, 0, 2}};
    a.cycles = {{0, 1}, {}};
    auto s = cycleSheet(a, 0);
    ASSERT_TRUE(s) << describe(s.error());
    // Cells 1 x 3; the small frame's top-left is the centre, two rows down.
    ASSERT_EQ(s->width, 2);
    ASSERT_EQ(s->height, 3);
    EXPECT_EQ(at(*s, 0, 0), kClear);
    // The small frame's centre (0,0) is aligned with the tall frame's centre (0,2), so it lands on
    // row 2.
    EXPECT_EQ(at(*s, 0, 2), (Px{255, 255, 255, 255}));
    // The value 200 is copied into all four channels, alpha included.
    EXPECT_EQ(at(*s, 1, 0), (Px{200, 200, 200, 200}));
    EXPECT_FALSE(cycleSheet(a, 1));  // empty
    EXPECT_FALSE(cycleSheet(a, 2));  // missing
}

TEST(Picture, TheSignatureOrTheTypeChoosesTheDecoder) {
    t::BmpSpec s;
    s.width = 1, s.height = 1, s.bpp = 24, s.pixels = {0xFF0000};
    // A BMP becomes a one-frame animation with the single cycle {0}.
    auto bmp = decodePicture(t::bmpBytes(s), "X", kTypeBmp);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->cycles, (std::vector<std::vector<int>>{{0}}));
    auto page = decodePicture(t::pvrzBytes(fourBlockPage(7)), "MOS0001", kTypePvrz);
    ASSERT_TRUE(page) << describe(page.error());
    EXPECT_EQ(page->frames[0].image.width, 8);
    // Item bytes are not a picture, so decoding fails.
    auto other = decodePicture(t::Bytes{'I', 'T', 'M', ' '}, "SW1H01", 1005);
    ASSERT_FALSE(other);
    EXPECT_TRUE(isPictureType(kTypeTis));
    // WED is not a picture type, though tilesets read it for their layout.
    EXPECT_FALSE(isPictureType(kTypeWed));
}

}  // namespace
}  // namespace hd
