/*
 * Decodes an in-memory Windows bitmap into a top-down RGBA Image. decodeBmp reads the file header
 * and the 40-byte info header through one Fields reader and checks it once. It then rejects
 * unsupported depths and compression, and makes sure the padded rows fit in the data and stay
 * under the pixel cap before allocating. The bit-field masks and the palette come from separate
 * readers at fixed offsets. Each row is then unpacked pixel by pixel, with channel widening masked
 * 32-bit samples to 8 bits.
 */
#include "bmp.h"

#include <array>
#include <bit>
#include <cstdlib>

#include "fields.h"

namespace hd {
namespace {

using pictures::badField;
using pictures::Fields;
using pictures::inside;

// Values of the compression field. Only these two are accepted, and bit fields only at 32 bits a
// pixel.
constexpr std::uint32_t kRgb = 0, kBitfields = 3;

// The value of a channel under `mask`, widened to 8 bits.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
    // A zero mask must stop here, because countr_zero(0) is 32 and shifting a 32-bit value by 32
    // is undefined.
    if (mask == 0) return 0;
    std::uint32_t v = (pixel & mask) >> std::countr_zero(mask);
    int bits = std::popcount(mask >> std::countr_zero(mask));
    // Wide channels keep their top 8 bits; a 10-bit mask, for example, is shifted right by 2.
    if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
    // Narrow channels scale to the full range: under the 5-bit mask 0x7C00, bits is 5, so 31
    // becomes 255 and 16 becomes 16 * 255 / 31 = 131.
    return static_cast<std::uint8_t>(v * 255 / ((1u << bits) - 1));
}

}  // namespace

Result<Image> decodeBmp(std::span<const std::uint8_t> bytes, const std::string& file) {
    Fields f(bytes, file);
    // On a file shorter than 2 bytes the text comes back as zeros. The failed() test lets that
    // case report the short read at the check below, not "not a bitmap".
    if (f.text(2, "the signature") != "BM" && !f.failed())
        return badField(file, 0, "not a bitmap: it does not start with \"BM\"");
    f.u32("the file size");
    f.u32("the reserved field");
    const std::uint32_t dataOffset = f.u32("the pixel data offset");
    const std::uint32_t infoSize = f.u32("the info header size");
    const std::int32_t width = f.i32("the width");
    const std::int32_t rawHeight = f.i32("the height");
    f.u16("the plane count");
    const std::uint16_t bpp = f.u16("the bits per pixel");
    const std::uint32_t compression = f.u32("the compression");
    f.u32("the image size");
    f.i32("the horizontal resolution");
    f.i32("the vertical resolution");
    const std::uint32_t colours = f.u32("the colour count");
    if (f.failed()) return f.error();
    // The fields just read follow the 40-byte layout, so a shorter info header cannot be read this
    // way.
    if (infoSize < 40) return badField(file, 14, "an info header of fewer than 40 bytes");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return badField(file, 28, std::to_string(bpp) + " bits a pixel are not read");
    if (compression != kRgb && !(compression == kBitfields && bpp == 32))
        return badField(file, 30, "compression " + std::to_string(compression) + " is not read");
    const bool topDown = rawHeight < 0;
    // The height is widened before abs so that INT32_MIN does not overflow.
    const std::int64_t height = std::abs(static_cast<std::int64_t>(rawHeight));
    if (width <= 0 || height == 0)
        return badField(
            file, 18,
            "a bitmap of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");

    // Row stride, each row padded to 4 bytes; the rows must lie in the file.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4;
    // Stride example: 3 pixels at 24 bits is (72 + 31) / 32 * 4 = 12 bytes, 9 of pixels and 3 of
    // padding. Once every row is known to lie in the data, the row loop below indexes bytes with
    // no further checks.
    if (!inside(dataOffset, stride * static_cast<std::uint64_t>(height), bytes.size()))
        return Error::make(kInputPastEnd, file,
                           "the pixel rows (" + std::to_string(width) + " x " +
                               std::to_string(height) + " at " + std::to_string(bpp) +
                               " bits) run past the end of the " + std::to_string(bytes.size()) +
                               "-byte data",
                           dataOffset);
    // Bounding width * height also keeps height under 2^26, so the int cast when the Image is
    // built is exact.
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPixels)
        return badField(file, 18, "a bitmap larger than a picture may be");

    // Channel masks: bit fields follow a 40-byte header, or sit inside a
    // larger one (V4/V5 headers also hold the alpha mask).
    std::uint32_t rMask = 0xFF0000, gMask = 0xFF00, bMask = 0xFF, aMask = 0;
    if (compression == kBitfields) {
        // Offset 54 is the 14-byte file header plus the 40-byte info header. The masks sit there
        // whether they follow a 40-byte header or lie inside a larger one.
        Fields m(bytes, file, 54);
        rMask = m.u32("the red mask");
        gMask = m.u32("the green mask");
        bMask = m.u32("the blue mask");
        // An info header of at least 56 bytes (40 plus the 16 bytes of four masks) reaches the
        // alpha mask.
        if (infoSize >= 56) aMask = m.u32("the alpha mask");
        if (m.failed()) return m.error();
    }

    // Indices past the stored colours show black, as Windows draws them.
    std::array<std::uint8_t, 256 * 4> palette{};
    // The palette is zero-filled, so setting every alpha to 255 makes unlisted entries opaque
    // black.
    for (std::size_t i = 3; i < palette.size(); i += 4)
        palette[i] = 255;
    if (bpp <= 8) {
        // A colour count of 0, or one above 2^bpp, means the full table; for example, 8 bits with
        // a count of 0 reads 256 entries.
        std::uint32_t n = colours == 0 || colours > (1u << bpp) ? (1u << bpp) : colours;
        Fields p(bytes, file);
        if (!p.seek(14 + static_cast<std::size_t>(infoSize), "the palette")) return p.error();
        for (std::uint32_t i = 0; i < n; ++i) {
            // Each entry is stored as blue, green, red and a fourth byte that is skipped.
            std::uint8_t b = p.u8("the palette"), g = p.u8("the palette"), r = p.u8("the palette");
            p.u8("the palette");
            palette[i * 4] = r, palette[i * 4 + 1] = g, palette[i * 4 + 2] = b;
            palette[i * 4 + 3] = 255;
        }
        // A short palette leaves zeros in the remaining entries and is reported here, once.
        if (p.failed()) return p.error();
    }

    Image img(width, static_cast<int>(height));
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* row =
            bytes.data() + dataOffset + stride * static_cast<std::uint64_t>(y);
        // With a positive height, file row 0 is the bottom of the picture and lands on the last
        // output row.
        std::uint8_t* out = img.pixel(0, static_cast<int>(topDown ? y : height - 1 - y));
        for (std::int32_t x = 0; x < width; ++x, out += 4) {
            switch (bpp) {
                case 1:
                case 4:
                case 8: {
                    const int perByte = 8 / bpp;
                    // Pixels fill a byte from its high bits down. At 4 bits, x = 4 gives shift 8 -
                    // 4 * 1 = 4 (the high nibble of byte 2), and x = 5 gives shift 0 (its low
                    // nibble).
                    const int shift = 8 - bpp * (1 + x % perByte);
                    const unsigned index = (row[x / perByte] >> shift) & ((1u << bpp) - 1);
                    std::copy_n(&palette[index * 4], 4, out);
                    break;
                }
                case 24:
                    // 24-bit pixels are stored blue, green, red and are swapped into RGBA.
                    out[0] = row[x * 3 + 2], out[1] = row[x * 3 + 1], out[2] = row[x * 3];
                    out[3] = 255;
                    break;
                case 32: {
                    const std::uint8_t* p = row + x * 4;
                    // The pixel is assembled little-endian, so the default masks take red from
                    // byte 2. Without an alpha mask the fourth byte is ignored and alpha is 255.
                    std::uint32_t v = static_cast<std::uint32_t>(p[0]) |
                                      static_cast<std::uint32_t>(p[1]) << 8 |
                                      static_cast<std::uint32_t>(p[2]) << 16 |
                                      static_cast<std::uint32_t>(p[3]) << 24;
                    out[0] = channel(v, rMask), out[1] = channel(v, gMask);
                    out[2] = channel(v, bMask);
                    out[3] = aMask ? channel(v, aMask) : 255;
                    break;
                }
            }
        }
    }
    return img;
}

}  // namespace hd
