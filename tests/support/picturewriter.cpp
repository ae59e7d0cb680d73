/*
 * Writes picture files as byte vectors, little-endian throughout through u8, u16 and u32, for
 * tests and benchmarks. Each public function first works out where its tables will sit from the
 * spec's counts. It then writes a header pointing there and appends the tables and pixel data in
 * exactly the order those offsets assume. palette() always emits 256 four-byte entries, and
 * deflated wraps zlib for the compressed forms and PVRZ pages. cut and the optional overrides let
 * a test write a damaged file on purpose.
 */
#include "picturewriter.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace hd::testing {
namespace {

void u8(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
}
void u16(Bytes& b, std::uint32_t v) {
    u8(b, v & 0xFF);
    u8(b, (v >> 8) & 0xFF);
}
void u32(Bytes& b, std::uint32_t v) {
    u16(b, v & 0xFFFF);
    u16(b, v >> 16);
}
void text(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
}
// Overwrites four bytes at `at`, lowest first; they must already exist.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// 256 BGRA entries, the unused ones black.
void palette(Bytes& b, const Palette& p) {
    for (std::size_t i = 0; i < 256; ++i) {
        Rgb c = i < p.size() ? p[i] : Rgb{};
        u8(b, c.b), u8(b, c.g), u8(b, c.r), u8(b, 0);
    }
}

// Only shortens: a cut at or past the end leaves the bytes alone.
void cut(Bytes& b, std::optional<std::size_t> to) {
    if (to && *to < b.size()) b.resize(*to);
}

// compressBound gives the most room zlib can need, and n returns the size used, so the buffer is
// trimmed to it.
Bytes deflated(const Bytes& in) {
    uLongf n = compressBound(static_cast<uLong>(in.size()));
    Bytes out(n);
    if (compress2(out.data(), &n, in.data(), static_cast<uLong>(in.size()), 6) != Z_OK)
        throw std::runtime_error("zlib compress failed");
    out.resize(n);
    return out;
}

// Keeps the top 5, 6 and 5 bits of red, green and blue: (255, 0, 0) gives 0xF800.
std::uint16_t rgb565(Rgb c) {
    return static_cast<std::uint16_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3));
}

}  // namespace

Bytes bmpBytes(const BmpSpec& s) {
    const int bpp = s.bpp;
    // Rows round up to whole 4-byte words: 3 pixels at 24 bits are 9 bytes padded to 12; 5 pixels
    // at 4 bits are 20 bits padded to 4 bytes.
    const std::size_t stride = (static_cast<std::size_t>(s.width) * bpp + 31) / 32 * 4;
    const std::uint32_t colours = bpp <= 8 ? (1u << bpp) : 0;
    const std::uint32_t info = s.alphaMask ? 56 : 40;
    // Data follows the 14-byte file header, the info header and the colour table: 8 bits with a
    // 40-byte header gives 14 + 40 + 1024 = 1078.
    const std::uint32_t offset = 14 + info + colours * 4;
    Bytes b;
    text(b, "BM");
    u32(b, 0);
    u32(b, 0);
    // The override changes this field only; the data is still written at offset.
    u32(b, s.dataOffset.value_or(offset));
    u32(b, info);
    u32(b, static_cast<std::uint32_t>(s.width));
    u32(b, static_cast<std::uint32_t>(s.topDown ? -s.height : s.height));
    u16(b, 1);
    u16(b, static_cast<std::uint32_t>(bpp));
    u32(b, s.alphaMask ? 3 : 0);
    u32(b, 0);
    u32(b, 2835);
    u32(b, 2835);
    u32(b, colours);
    u32(b, 0);
    if (s.alphaMask) {  // the masks inside a 56-byte header
        u32(b, 0x00FF0000), u32(b, 0x0000FF00), u32(b, 0x000000FF), u32(b, 0xFF000000);
    }
    // Exactly 1 << bpp entries are written whatever the palette's length, missing ones black, so
    // the offset above holds.
    for (std::uint32_t i = 0; i < colours; ++i) {
        Rgb c = i < s.palette.size() ? s.palette[i] : Rgb{};
        u8(b, c.b), u8(b, c.g), u8(b, c.r), u8(b, 0);
    }
    for (int row = 0; row < s.height; ++row) {
        // Bottom-up files store the last row first, while pixels is always read top-first.
        const int y = s.topDown ? row : s.height - 1 - row;
        Bytes line(stride, 0);
        for (int x = 0; x < s.width; ++x) {
            std::uint32_t v = s.pixels[static_cast<std::size_t>(y) * s.width + x];
            if (bpp <= 8) {
                const int perByte = 8 / bpp;
                // Packs from the high bits down: at 4 bits pixel 0 takes the top nibble (shift 4)
                // and pixel 1 the low one (shift 0); at 1 bit pixel 0 takes bit 7.
                const int shift = 8 - bpp * (1 + x % perByte);
                line[x / perByte] |= static_cast<std::uint8_t>(v << shift);
            } else if (bpp == 24) {
                // Keeps the low three bytes of 0xAARRGGBB, blue first, and drops alpha.
                line[x * 3] = v & 0xFF, line[x * 3 + 1] = (v >> 8) & 0xFF;
                line[x * 3 + 2] = (v >> 16) & 0xFF;
            } else {  // 32 bits, or 16 for a depth the reader refuses
                const int n = bpp / 8;
                for (int i = 0; i < n; ++i)
                    line[x * n + i] = static_cast<std::uint8_t>(v >> (8 * i));
            }
        }
        b.insert(b.end(), line.begin(), line.end());
    }
    cut(b, s.truncateTo);
    return b;
}

Bytes bamBytes(const BamSpec& s) {
    // Header, frame entries, cycles, palette, lookup table, frame data; or,
    // with a short palette, the palette after the frame data.
    const std::size_t frames = s.frames.size(), cycles = s.cycles.size();
    const std::uint32_t frameOffset = 24;
    // Frame entries take 12 bytes and cycle entries 4, after the 24-byte header: 2 frames and 1
    // cycle end at 24 + 24 + 4 = 52.
    const std::uint32_t tablesEnd = frameOffset + 12 * frames + 4 * cycles;
    const bool paletteLast = s.paletteColours.has_value();
    // In its usual place the 1024-byte palette sits between the cycle entries and the lookup
    // table, moving the lookup from 52 to 1076 in that example.
    const std::uint32_t lookupOffset = paletteLast ? tablesEnd : tablesEnd + 1024;
    std::size_t lookupCount = 0;
    for (const auto& c : s.cycles)
        lookupCount += c.size();
    // One 16-bit lookup entry per frame number across all cycles, with frame data right after
    // them.
    const std::uint32_t dataStart = lookupOffset + 2 * static_cast<std::uint32_t>(lookupCount);
    std::uint32_t dataAt = dataStart;

    std::vector<Bytes> data;
    Bytes entries;
    for (const auto& f : s.frames) {
        Bytes d;
        if (!f.rle) {
            d = f.indices;
        } else {
            // Other indices are copied; a run of rleIndex becomes that index and the run length
            // minus one, so [0, 0, 0, 5] with rleIndex 0 becomes [0, 2, 5]. A run stops at 256 so
            // its count fits a byte, and the rest starts another pair.
            for (std::size_t i = 0; i < f.indices.size();) {
                if (f.indices[i] != s.rleIndex) {
                    d.push_back(f.indices[i++]);
                    continue;
                }
                std::size_t run = 0;
                while (i + run < f.indices.size() && f.indices[i + run] == s.rleIndex && run < 256)
                    ++run;
                d.push_back(s.rleIndex);
                d.push_back(static_cast<std::uint8_t>(run - 1));
                i += run;
            }
        }
        u16(entries, f.width), u16(entries, f.height);
        u16(entries, static_cast<std::uint16_t>(f.centreX)),
            u16(entries, static_cast<std::uint16_t>(f.centreY));
        // The top bit marks a frame stored without RLE; the rest is its data's offset in the file.
        u32(entries, dataAt | (f.rle ? 0 : 0x80000000u));
        dataAt += static_cast<std::uint32_t>(d.size());
        data.push_back(std::move(d));
    }
    const std::uint32_t paletteOffset = paletteLast ? dataAt : tablesEnd;

    Bytes b;
    text(b, "BAM V1  ");
    u16(b, static_cast<std::uint32_t>(frames));
    u8(b, static_cast<std::uint32_t>(cycles));
    u8(b, s.rleIndex);
    u32(b, frameOffset), u32(b, paletteOffset), u32(b, lookupOffset);
    b.insert(b.end(), entries.begin(), entries.end());
    std::uint32_t next = 0;
    for (const auto& c : s.cycles) {
        // Each cycle's entry is its frame count and the index of its first lookup entry, the
        // cycles laid end to end.
        u16(b, static_cast<std::uint32_t>(c.size())), u16(b, next);
        next += static_cast<std::uint32_t>(c.size());
    }
    if (!paletteLast) palette(b, s.palette);
    for (const auto& c : s.cycles)
        for (auto k : c)
            u16(b, k);
    for (const auto& d : data)
        b.insert(b.end(), d.begin(), d.end());
    if (paletteLast) {
        Bytes p;
        palette(p, s.palette);
        // Only the first paletteColours entries, 4 bytes each, are kept.
        b.insert(b.end(), p.begin(),
                 p.begin() + static_cast<std::ptrdiff_t>(*s.paletteColours * 4));
    }
    cut(b, s.truncateTo);
    return b;
}

Bytes compressedBytes(const std::string& signature, const Bytes& inner,
                      std::optional<std::uint32_t> size) {
    Bytes b;
    text(b, signature);
    text(b, "V1  ");
    // The override lets a test state an inflated size that disagrees with the data.
    u32(b, size.value_or(static_cast<std::uint32_t>(inner.size())));
    Bytes z = deflated(inner);
    b.insert(b.end(), z.begin(), z.end());
    return b;
}

Bytes mosBytes(const MosSpec& s) {
    // Without an override the counts cover the picture in 64-pixel blocks, rounding up: 100 wide
    // gives 2 columns.
    const int columns = s.columns.value_or(static_cast<std::uint16_t>((s.width + 63) / 64));
    const int rows = s.rows.value_or(static_cast<std::uint16_t>((s.height + 63) / 64));
    const int blocks = columns * rows;
    Bytes b;
    text(b, "MOS V1  ");
    u16(b, s.width), u16(b, s.height), u16(b, columns), u16(b, rows);
    // 24 is where this header ends and the palettes begin.
    u32(b, 64), u32(b, 24);
    for (int k = 0; k < blocks; ++k)
        palette(b, s.palettes.empty()
                       ? Palette{}
                       : s.palettes[std::min<std::size_t>(k, s.palettes.size() - 1)]);
    Bytes data;
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < columns; ++col) {
            // Offsets count from the start of the data, which is gathered apart and appended only
            // after every block's offset, between the palettes and the pixels.
            u32(b, static_cast<std::uint32_t>(data.size()));
            // Edge blocks are clipped: at 100 wide, column 1 is 36 pixels.
            const int bw = std::min(64, s.width - col * 64), bh = std::min(64, s.height - row * 64);
            for (int y = 0; y < bh; ++y)
                for (int x = 0; x < bw; ++x)
                    data.push_back(
                        s.indices[static_cast<std::size_t>(row * 64 + y) * s.width + col * 64 + x]);
        }
    b.insert(b.end(), data.begin(), data.end());
    cut(b, s.truncateTo);
    return b;
}

Bytes tisBytes(const std::vector<TisTileSpec>& tiles, bool header,
               std::optional<std::uint32_t> count) {
    Bytes b;
    if (header) {
        text(b, "TIS V1  ");
        u32(b, count.value_or(static_cast<std::uint32_t>(tiles.size())));
        // Each tile below is 1024 palette bytes plus 4096 indices, 5120 in all, after a 24-byte
        // header; count changes the header's count only.
        u32(b, 5120), u32(b, 24), u32(b, 64);
    }
    for (const auto& t : tiles) {
        palette(b, t.palette);
        if (t.indices.empty())
            b.insert(b.end(), 4096, 0);
        else
            b.insert(b.end(), t.indices.begin(), t.indices.end());
    }
    return b;
}

Bytes wedBytes(int widthTiles, int heightTiles, const std::vector<int>& cells) {
    const std::uint32_t count = static_cast<std::uint32_t>(widthTiles * heightTiles);
    // The 24-byte overlay follows the 32-byte header, so the tile map starts at 56, and its
    // 10-byte entries lead to the lookup table.
    const std::uint32_t map = 32 + 24, lookup = map + 10 * count;
    Bytes b;
    text(b, "WED V1.3");
    u32(b, 1), u32(b, 0), u32(b, 32), u32(b, 0), u32(b, 0), u32(b, 0);  // 32-byte header
    u16(b, static_cast<std::uint32_t>(widthTiles)), u16(b, static_cast<std::uint32_t>(heightTiles));
    text(b, std::string(8, '\0'));
    u16(b, 0), u16(b, 0), u32(b, map), u32(b, lookup);
    // Each cell a run of one lookup entry, entry k for cell k.
    for (std::uint32_t k = 0; k < count; ++k) {
        // A negative cell gets a run of zero tiles, stored below as tile 0; cells beyond the list
        // show tile k.
        const bool none = k < cells.size() && cells[k] < 0;
        u16(b, k), u16(b, none ? 0 : 1), u16(b, 0xFFFF), u8(b, 0), u8(b, 0), u16(b, 0);
    }
    for (std::uint32_t k = 0; k < count; ++k)
        u16(b, k < cells.size() ? static_cast<std::uint32_t>(std::max(cells[k], 0)) : k);
    return b;
}

std::array<std::uint8_t, 8> dxt1Block(Rgb c) {
    const std::uint16_t v = rgb565(c);
    // color0 == color1 with all indices 0: the block is color0.
    return {static_cast<std::uint8_t>(v),
            static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v),
            static_cast<std::uint8_t>(v >> 8),
            0,
            0,
            0,
            0};
}

std::array<std::uint8_t, 16> dxt5Block(Rgb c, std::uint8_t alpha) {
    std::array<std::uint8_t, 16> b{};
    b[0] = alpha, b[1] = alpha;  // both ends the alpha, every index 0
    auto colour = dxt1Block(c);
    // The colour half is the DXT1 block, in bytes 8 to 15.
    std::copy(colour.begin(), colour.end(), b.begin() + 8);
    return b;
}

Bytes pvrzFromBlocks(int width, int height, int format, const Bytes& blocks) {
    Bytes pvr;
    u32(pvr, 0x03525650), u32(pvr, 0);
    u32(pvr, static_cast<std::uint32_t>(format)), u32(pvr, 0);
    u32(pvr, 0), u32(pvr, 0);
    u32(pvr, static_cast<std::uint32_t>(height)), u32(pvr, static_cast<std::uint32_t>(width));
    u32(pvr, 1), u32(pvr, 1), u32(pvr, 1), u32(pvr, 1), u32(pvr, 0);
    pvr.insert(pvr.end(), blocks.begin(), blocks.end());
    Bytes b;
    // The result is the uncompressed size as 32 bits, then zlib of the header and blocks.
    u32(b, static_cast<std::uint32_t>(pvr.size()));
    Bytes z = deflated(pvr);
    b.insert(b.end(), z.begin(), z.end());
    return b;
}

Bytes pvrzBytes(const PageSpec& s) {
    Bytes blocks;
    // One block per 4 x 4 area, rounding up: a 10 x 6 page needs 3 x 2 = 6; missing colours are
    // black.
    const std::size_t n = static_cast<std::size_t>((s.width + 3) / 4) * ((s.height + 3) / 4);
    for (std::size_t k = 0; k < n; ++k) {
        Rgb c = k < s.blockColours.size() ? s.blockColours[k] : Rgb{};
        // Only format 7 picks DXT1 blocks; any other value gets DXT5.
        if (s.format == 7) {
            auto b = dxt1Block(c);
            blocks.insert(blocks.end(), b.begin(), b.end());
        } else {
            auto b = dxt5Block(c, k < s.blockAlphas.size() ? s.blockAlphas[k] : 255);
            blocks.insert(blocks.end(), b.begin(), b.end());
        }
    }
    // pixelFormat changes only the header's field, not the blocks chosen above.
    Bytes b = pvrzFromBlocks(s.width, s.height, static_cast<int>(s.pixelFormat.value_or(s.format)),
                             blocks);
    // Overwrites the leading size so a test can make it disagree with the inflated data.
    if (s.inflatedSize) put32(b, 0, *s.inflatedSize);
    return b;
}

Bytes tisV2Bytes(const std::vector<TisV2Tile>& tiles) {
    Bytes b;
    text(b, "TIS V1  ");
    u32(b, static_cast<std::uint32_t>(tiles.size()));
    // Each tile entry is three 32-bit values, 12 bytes, after a 24-byte header.
    u32(b, 12), u32(b, 24), u32(b, 64);
    for (const auto& t : tiles)
        u32(b, t.page), u32(b, t.x), u32(b, t.y);
    return b;
}

namespace {
void blockTable(Bytes& b, const std::vector<BlockSpec>& blocks) {
    for (const auto& k : blocks)
        u32(b, k.page), u32(b, k.sourceX), u32(b, k.sourceY), u32(b, k.width), u32(b, k.height),
            u32(b, k.targetX), u32(b, k.targetY);
}
}  // namespace

Bytes mosV2Bytes(std::uint32_t width, std::uint32_t height, const std::vector<BlockSpec>& blocks) {
    Bytes b;
    text(b, "MOS V2  ");
    // Blocks start at 24, where this header ends; each block entry is seven 32-bit values.
    u32(b, width), u32(b, height), u32(b, static_cast<std::uint32_t>(blocks.size())), u32(b, 24);
    blockTable(b, blocks);
    return b;
}

Bytes bamV2Bytes(const std::vector<BamV2Frame>& frames, const std::vector<BamV2Cycle>& cycles,
                 const std::vector<BlockSpec>& blocks) {
    // Frames follow the 32-byte header at 12 bytes each, then cycles at 4, then blocks: 2 frames
    // and 1 cycle put blocks at 32 + 24 + 4 = 60.
    const std::uint32_t frameOffset = 32;
    const std::uint32_t cycleOffset = frameOffset + 12 * static_cast<std::uint32_t>(frames.size());
    const std::uint32_t blockOffset = cycleOffset + 4 * static_cast<std::uint32_t>(cycles.size());
    Bytes b;
    text(b, "BAM V2  ");
    u32(b, static_cast<std::uint32_t>(frames.size())),
        u32(b, static_cast<std::uint32_t>(cycles.size()));
    u32(b, static_cast<std::uint32_t>(blocks.size()));
    u32(b, frameOffset), u32(b, cycleOffset), u32(b, blockOffset);
    for (const auto& f : frames)
        u16(b, f.width), u16(b, f.height), u16(b, static_cast<std::uint16_t>(f.centreX)),
            u16(b, static_cast<std::uint16_t>(f.centreY)), u16(b, f.firstBlock),
            u16(b, f.blockCount);
    for (const auto& c : cycles)
        u16(b, c.count), u16(b, c.first);
    blockTable(b, blocks);
    return b;
}

}  // namespace hd::testing
