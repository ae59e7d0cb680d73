/*
 * Decodes MOS pictures into one RGBA Image. decodeMos reads the 8-byte signature and dispatches. A
 * compressed V1 is inflated by unwrapCompressed and must hold a plain V1. A V1 fills the picture
 * block by block, each block with its own palette in which the first pure-green entry becomes
 * transparent. A V2 reads a block table and draws rectangles from PVRZ pages fetched through the
 * resolver.
 */
#include "mos.h"

#include <algorithm>
#include <array>

#include "bam.h"
#include "fields.h"
#include "pvrz.h"

namespace hd {
namespace {

using pictures::badField;
using pictures::Fields;
using pictures::inside;
using pictures::pastEnd;

// MOS V1. Header: "MOS V1  ", width and height in pixels, columns and rows of
// blocks (16 bits each), the block size (32 bits, 64) and the palettes'
// offset. Then one 1024-byte palette a block, one 32-bit offset a block
// (from the end of that table), and each block's indices, row by row.
Result<Image> decodeMosV1(std::span<const std::uint8_t> bytes, const std::string& file) {
    // The header fields start right after the 8-byte signature.
    Fields h(bytes, file, 8);
    const std::uint16_t width = h.u16("the width"), height = h.u16("the height");
    const std::uint16_t columns = h.u16("the column count"), rows = h.u16("the row count");
    const std::uint32_t blockSize = h.u32("the block size");
    const std::uint32_t paletteOffset = h.u32("the palette offset");
    if (h.failed()) return h.error();
    // A zero block size would divide by zero in the coverage check below. The upper bound keeps
    // the block arithmetic small.
    if (blockSize == 0 || blockSize > 4096)
        return badField(file, 16, "a block size of " + std::to_string(blockSize));
    // The cap is checked before the image is allocated.
    if (std::uint64_t{width} * height > kMaxPixels)
        return badField(file, 8,
                        "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels, more than a picture may hold");
    // Some real MOS files (four of released mods) count an extra row or
    // column of blocks past the picture: those blocks cover nothing. Fewer
    // blocks than the picture needs is damage.
    if (columns < (width + blockSize - 1) / blockSize ||
        rows < (height + blockSize - 1) / blockSize)
        return badField(file, 12,
                        std::to_string(columns) + " x " + std::to_string(rows) +
                            " blocks do not cover " + std::to_string(width) + " x " +
                            std::to_string(height) + " pixels");
    const std::uint64_t blocks = std::uint64_t{columns} * rows;
    // Each block takes 1028 bytes: a 1024-byte palette plus a 4-byte offset, in two tables laid
    // back to back from paletteOffset. The sum is computed in 64 bits, so even 65535 x 65535
    // blocks cannot overflow.
    if (!inside(paletteOffset, blocks * 1028, bytes.size()))
        return pastEnd(file, "the palettes and block offsets run", paletteOffset, bytes.size());
    const std::uint64_t offsets = paletteOffset + blocks * 1024;
    // The block offsets count from here, the end of the offset table.
    const std::uint64_t data = offsets + blocks * 4;

    Image img(width, height);
    Fields o(bytes, file, static_cast<std::size_t>(offsets));
    std::array<std::uint8_t, 256 * 4> palette;
    for (std::uint32_t row = 0; row < rows; ++row) {
        for (std::uint32_t col = 0; col < columns; ++col) {
            const std::uint64_t k = std::uint64_t{row} * columns + col;
            // The offset is read even for blocks that are skipped, so the reader stays on block
            // k's entry.
            const std::uint32_t at = o.u32("a block offset");
            if (o.failed()) return o.error();
            if (std::uint64_t{col} * blockSize >= width || std::uint64_t{row} * blockSize >= height)
                continue;  // an extra block, past the picture
            // Edge blocks are clipped to the picture: with width 100 and block size 64, column 1
            // is min(64, 36) = 36 wide. The skip above guarantees that col * blockSize < width, so
            // the subtraction cannot wrap.
            const std::uint32_t bw = std::min(blockSize, width - col * blockSize);
            const std::uint32_t bh = std::min(blockSize, height - row * blockSize);
            // Each block's indices are bw * bh contiguous bytes, checked here before any of them
            // is read.
            if (!inside(data + at, std::uint64_t{bw} * bh, bytes.size()))
                return pastEnd(file, "block " + std::to_string(k) + "'s pixels run", data + at,
                               bytes.size());
            // Block k's palette lies within the range already checked for all palettes.
            const std::uint8_t* p = bytes.data() + paletteOffset + k * 1024;
            const int clear = greenIndex(p);
            for (int i = 0; i < 256; ++i) {
                // Palette entries are stored blue, green, red, unused, and are rebuilt here as
                // opaque RGBA.
                palette[i * 4] = p[i * 4 + 2], palette[i * 4 + 1] = p[i * 4 + 1];
                palette[i * 4 + 2] = p[i * 4], palette[i * 4 + 3] = 255;
            }
            // Only the first pure-green entry is made fully transparent, if there is one.
            if (clear >= 0) std::fill_n(&palette[clear * 4], 4, 0);
            const std::uint8_t* src = bytes.data() + data + at;
            for (std::uint32_t y = 0; y < bh; ++y) {
                // Each block row is written at the block's origin; the source advances bw bytes
                // per row.
                std::uint8_t* out = img.pixel(static_cast<int>(col * blockSize),
                                              static_cast<int>(row * blockSize + y));
                for (std::uint32_t x = 0; x < bw; ++x)
                    std::copy_n(&palette[*src++ * 4], 4, out + x * 4);
            }
        }
    }
    return img;
}

// MOS V2. Header: "MOS V2  ", width, height, block count and the blocks'
// offset (32 bits each); each block a rectangle of a page.
Result<Image> decodeMosV2(std::span<const std::uint8_t> bytes, const std::string& file,
                          const Resolver& resolve) {
    Fields h(bytes, file, 8);
    const std::uint32_t width = h.u32("the width"), height = h.u32("the height");
    const std::uint32_t count = h.u32("the block count");
    const std::uint32_t offset = h.u32("the block table offset");
    if (h.failed()) return h.error();
    // Both sides at most 65535 and the area within the cap keep the int casts below exact and the
    // allocation bounded.
    if (std::uint64_t{width} * height > kMaxPixels || width > 65535 || height > 65535)
        return badField(
            file, 8,
            "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    auto blocks = readPvrzBlocks(bytes, file, offset, count);
    if (!blocks) return blocks.error();
    Image img(static_cast<int>(width), static_cast<int>(height));
    std::vector<PvrzDraw> draws;
    // Every block draws onto the one picture.
    for (const auto& b : *blocks)
        draws.push_back({&b, &img});
    PvrzPages pages(resolve, file);
    if (auto r = drawPvrzBlocks(pages, draws, BlockFit::Strict, file); !r) return r.error();
    return img;
}

}  // namespace

// Scans at most 256 BGRA entries for blue 0, green 255, red 0, and returns the first match or -1.
int greenIndex(const std::uint8_t* bgra, std::size_t count) {
    for (std::size_t i = 0; i < std::min<std::size_t>(count, 256); ++i)
        if (bgra[i * 4] == 0 && bgra[i * 4 + 1] == 255 && bgra[i * 4 + 2] == 0)
            return static_cast<int>(i);
    return -1;
}

Result<Image> decodeMos(std::span<const std::uint8_t> bytes, const std::string& file,
                        const Resolver& resolve) {
    Fields f(bytes, file);
    // A file shorter than 8 bytes fails the read and is reported at the next check.
    const std::string sig = f.text(8, "the signature");
    if (f.failed()) return f.error();
    if (sig == "MOSCV1  ") {
        auto inner = unwrapCompressed(bytes, file);
        if (!inner) return inner.error();
        // The size test comes before the 8-byte comparison so that the string is never built past
        // the end of the inner data.
        if (inner->size() < 8 || std::string(inner->begin(), inner->begin() + 8) != "MOS V1  ")
            return badField(file, 12, "the compressed MOS does not hold a MOS V1");
        return decodeMosV1(*inner, file);
    }
    if (sig == "MOS V1  ") return decodeMosV1(bytes, file);
    if (sig == "MOS V2  ") return decodeMosV2(bytes, file, resolve);
    // Only the first 4 characters of the unknown signature are quoted in the error.
    return badField(file, 0, "not a MOS: it starts with \"" + sig.substr(0, 4) + "\"");
}

}  // namespace hd
