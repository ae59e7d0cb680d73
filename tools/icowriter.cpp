/*
 * Builds an ICO file that wraps ready PNG images: a 6-byte header, one 16-byte entry per image
 * giving its side, length and offset, then every PNG's bytes appended in the same order.
 */
#include "icowriter.h"

#include <stdexcept>

namespace hd::icon {
namespace {

// Writes the low 16 bits little-endian, low byte first.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Four bytes little-endian: low half, then high half.
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

}  // namespace

std::vector<std::uint8_t> icoBytes(const std::vector<IcoImage>& images) {
    constexpr std::uint32_t kDirSize = 6, kEntrySize = 16;
    std::vector<std::uint8_t> b;
    put16(b, 0);  // reserved
    put16(b, 1);  // an icon, not a cursor
    put16(b, static_cast<std::uint32_t>(images.size()));
    // The first image starts right after the entries; with two images that is 6 + 2 × 16 = 38.
    auto offset = static_cast<std::uint32_t>(kDirSize + kEntrySize * images.size());
    for (const auto& image : images) {
        if (image.size < 1 || image.size > 256 || image.png.empty())
            throw std::invalid_argument("an icon image must be 1 to 256 pixels and not empty");
        // A side of 256 is written as 0: the byte holds 0 to 255.
        b.push_back(static_cast<std::uint8_t>(image.size % 256));
        b.push_back(static_cast<std::uint8_t>(image.size % 256));
        b.push_back(0);  // no palette
        b.push_back(0);  // reserved
        put16(b, 1);     // colour planes
        put16(b, 32);    // bits per pixel
        put32(b, static_cast<std::uint32_t>(image.png.size()));
        put32(b, offset);
        // Each following image starts where the previous PNG ends.
        offset += static_cast<std::uint32_t>(image.png.size());
    }
    // Appended in entry order so the recorded offsets hold.
    for (const auto& image : images)
        b.insert(b.end(), image.png.begin(), image.png.end());
    return b;
}

}  // namespace hd::icon
