// Lays out the bytes of picture files for tests and benchmarks: BMP, BAM V1
// and V2, MOS V1 and V2, TIS V1 and V2, WED (its first overlay), PVRZ pages,
// and the zlib wrappers. Small on purpose: each picture is its pixels as
// palette indices or colours, and damage is one override or a cut.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gamewriter.h"

namespace hd::testing {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};
using Palette = std::vector<Rgb>;  // stored as 256 BGRA entries, the rest black

// ---- BMP

struct BmpSpec {
    int width = 0;
    int height = 0;
    int bpp = 8;
    bool topDown = false;  // a negative height
    Palette palette;       // for 1, 4 and 8 bits
    // Row-major from the top: palette indices, or 0xAARRGGBB for 24/32 bits.
    std::vector<std::uint32_t> pixels;
    bool alphaMask = false;                   // 32 bits: bit fields with an alpha mask
    std::optional<std::uint32_t> dataOffset;  // the header field only
    std::optional<std::size_t> truncateTo;
};
Bytes bmpBytes(const BmpSpec& s);

// ---- BAM V1

struct BamFrameSpec {
    int width = 0, height = 0;
    int centreX = 0, centreY = 0;
    std::vector<std::uint8_t> indices;  // row-major
    bool rle = true;
};

struct BamSpec {
    Palette palette;
    std::uint8_t rleIndex = 0;
    std::vector<BamFrameSpec> frames;
    std::vector<std::vector<std::uint16_t>> cycles;  // frame numbers, via the lookup table
    // The palette last in the file with only this many colours (some real
    // BAMs keep only the colours they use).
    std::optional<std::size_t> paletteColours;
    std::optional<std::size_t> truncateTo;
};
Bytes bamBytes(const BamSpec& s);

// "BAMC"/"MOSC" + "V1  " + the inflated size + zlib of `inner`.
Bytes compressedBytes(const std::string& signature, const Bytes& inner,
                      std::optional<std::uint32_t> size = {});

// ---- MOS V1

struct MosSpec {
    int width = 0, height = 0;
    std::vector<Palette> palettes;      // one a block, row by row; missing ones repeat the last
    std::vector<std::uint8_t> indices;  // the whole picture, row-major
    std::optional<std::uint16_t> columns, rows;  // the header's counts of blocks
    std::optional<std::size_t> truncateTo;
};
Bytes mosBytes(const MosSpec& s);

// ---- TIS V1, WED

struct TisTileSpec {
    Palette palette;
    std::vector<std::uint8_t> indices;  // 4096; empty: all index 0
};
Bytes tisBytes(const std::vector<TisTileSpec>& tiles, bool header = true,
               std::optional<std::uint32_t> count = {});

// A WED whose first overlay is width x height tiles, cell k showing tile
// cells[k] (a run of one in the lookup table; -1 a cell of no tiles), or with
// no cells given tile k.
Bytes wedBytes(int widthTiles, int heightTiles, const std::vector<int>& cells = {});

// ---- PVRZ pages and what points into them

// One 4 x 4 block of a single colour, exact in 5:6:5 (each channel a value
// that 5 or 6 bits give back: 0, 255, or multiples that round trip).
std::array<std::uint8_t, 8> dxt1Block(Rgb c);
std::array<std::uint8_t, 16> dxt5Block(Rgb c, std::uint8_t alpha);

// A page of `width` x `height` whose 4 x 4 block (bx, by) is colour(bx, by);
// format 7 (DXT1) or 11 (DXT5, alpha from alpha(bx, by)).
struct PageSpec {
    int width = 0, height = 0;
    int format = 7;
    std::vector<Rgb> blockColours;          // row-major by block
    std::vector<std::uint8_t> blockAlphas;  // DXT5 only; empty: 255
    std::optional<std::uint32_t> inflatedSize;
    std::optional<std::uint32_t> pixelFormat;  // override of the header's format
};
Bytes pvrzBytes(const PageSpec& s);
// The same page with raw block bytes (for the benchmarks' pages).
Bytes pvrzFromBlocks(int width, int height, int format, const Bytes& blocks);

struct TisV2Tile {
    std::uint32_t page = 0, x = 0, y = 0;
};
Bytes tisV2Bytes(const std::vector<TisV2Tile>& tiles);

struct BlockSpec {
    std::uint32_t page = 0, sourceX = 0, sourceY = 0, width = 0, height = 0, targetX = 0,
                  targetY = 0;
};
Bytes mosV2Bytes(std::uint32_t width, std::uint32_t height, const std::vector<BlockSpec>& blocks);

struct BamV2Frame {
    std::uint16_t width = 0, height = 0;
    std::int16_t centreX = 0, centreY = 0;
    std::uint16_t firstBlock = 0, blockCount = 0;
};
struct BamV2Cycle {
    std::uint16_t count = 0, first = 0;
};
Bytes bamV2Bytes(const std::vector<BamV2Frame>& frames, const std::vector<BamV2Cycle>& cycles,
                 const std::vector<BlockSpec>& blocks);

}  // namespace hd::testing
