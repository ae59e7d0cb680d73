#include "image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace hd {

void copyRect(const Image& from, int fx, int fy, int w, int h, Image& to, int tx, int ty) {
    // Clip against both images, moving the other corner along.
    if (fx < 0) w += fx, tx -= fx, fx = 0;
    if (fy < 0) h += fy, ty -= fy, fy = 0;
    if (tx < 0) w += tx, fx -= tx, tx = 0;
    if (ty < 0) h += ty, fy -= ty, ty = 0;
    w = std::min({w, from.width - fx, to.width - tx});
    h = std::min({h, from.height - fy, to.height - ty});
    if (w <= 0 || h <= 0) return;
    for (int y = 0; y < h; ++y)
        std::memcpy(to.pixel(tx, ty + y), from.pixel(fx, fy + y), static_cast<std::size_t>(w) * 4);
}

Result<Image> cycleSheet(const Animation& a, std::size_t cycle) {
    if (cycle >= a.cycles.size())
        return Error::make(kBadRecord, {},
                           "cycle " + std::to_string(cycle) + " of " +
                               std::to_string(a.cycles.size()) + " does not exist");
    const auto& frames = a.cycles[cycle];
    if (frames.empty())
        return Error::make(kBadRecord, {}, "cycle " + std::to_string(cycle) + " has no frames");
    // The cell: the union of every frame's box around the common centre.
    long left = LONG_MAX, top = LONG_MAX, right = LONG_MIN, bottom = LONG_MIN;
    for (int k : frames) {
        if (k < 0 || static_cast<std::size_t>(k) >= a.frames.size())
            return Error::make(kBadRecord, {},
                               "cycle " + std::to_string(cycle) + " names frame " +
                                   std::to_string(k) + " of " + std::to_string(a.frames.size()));
        const Frame& f = a.frames[static_cast<std::size_t>(k)];
        left = std::min<long>(left, -f.centreX);
        top = std::min<long>(top, -f.centreY);
        right = std::max<long>(right, -f.centreX + f.image.width);
        bottom = std::max<long>(bottom, -f.centreY + f.image.height);
    }
    const long cellW = std::max(1L, right - left), cellH = std::max(1L, bottom - top);
    const long sheetW = cellW * static_cast<long>(frames.size());
    if (sheetW > INT_MAX || cellH > INT_MAX ||
        static_cast<unsigned long>(sheetW) * static_cast<unsigned long>(cellH) > kMaxPixels)
        return Error::make(kBadRecord, {},
                           "the sheet of cycle " + std::to_string(cycle) + " would be " +
                               std::to_string(sheetW) + " x " + std::to_string(cellH) +
                               " pixels, more than a picture may hold");
    Image sheet(static_cast<int>(sheetW), static_cast<int>(cellH));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = a.frames[static_cast<std::size_t>(frames[i])];
        copyRect(f.image, 0, 0, f.image.width, f.image.height, sheet,
                 static_cast<int>(static_cast<long>(i) * cellW - f.centreX - left),
                 static_cast<int>(-f.centreY - top));
    }
    return sheet;
}

}  // namespace hd
