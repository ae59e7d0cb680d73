/*
 * Copies rectangles between Images and lays out an animation cycle as a horizontal sheet.
 * cycleSheet checks the cycle and each of its frame indices. It then computes one cell that bounds
 * every frame relative to its centre and checks the sheet against the size cap. Finally it places
 * each frame in its cell with copyRect, whose clipping keeps every copy inside both images.
 */
#include "image.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace hd {

void copyRect(const Image& from, int fx, int fy, int w, int h, Image& to, int tx, int ty) {
    // Clip against both images, moving the other corner along.
    if (fx < 0) w += fx, tx -= fx, fx = 0;
    if (fy < 0) h += fy, ty -= fy, fy = 0;
    // For example, fx = -3, w = 10, tx = 5 becomes fx = 0, w = 7, tx = 8. The three columns left
    // of the source are dropped and the destination moves right to stay aligned.
    if (tx < 0) w += tx, fx -= tx, tx = 0;
    if (ty < 0) h += ty, fy -= ty, ty = 0;
    // After the origins are clipped, the width is cut to what is left in both images; a source 20
    // wide at fx = 15 allows only 5 columns.
    w = std::min({w, from.width - fx, to.width - tx});
    h = std::min({h, from.height - fy, to.height - ty});
    // No overlap, including a width driven negative by clipping, copies nothing.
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
    // 64-bit on every host: long is 32 bits on Windows, where a wide cycle
    // would overflow the sheet's size and pass the cap.
    using i64 = std::int64_t;
    // The bounds start at the extremes so that the first frame sets them.
    i64 left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (int k : frames) {
        if (k < 0 || static_cast<std::size_t>(k) >= a.frames.size())
            return Error::make(kBadRecord, {},
                               "cycle " + std::to_string(cycle) + " names frame " +
                                   std::to_string(k) + " of " + std::to_string(a.frames.size()));
        const Frame& f = a.frames[static_cast<std::size_t>(k)];
        // Each frame's box is taken relative to its centre; a frame 10 wide with centreX 4 spans
        // [-4, 6).
        left = std::min<i64>(left, -f.centreX);
        top = std::min<i64>(top, -f.centreY);
        right = std::max<i64>(right, -f.centreX + f.image.width);
        bottom = std::max<i64>(bottom, -f.centreY + f.image.height);
    }
    // Example: frames of width 10 with centreX 4 and width 6 with centreX 1 give left -4 and right
    // max(6, 5) = 6, so cellW is 10. The minimum of 1 keeps empty frames from producing a
    // zero-size sheet.
    const i64 cellW = std::max<i64>(1, right - left), cellH = std::max<i64>(1, bottom - top);
    const i64 sheetW = cellW * static_cast<i64>(frames.size());
    // The sheet's dimensions must fit in int and its area in kMaxPixels before the Image is
    // allocated.
    if (sheetW > INT_MAX || cellH > INT_MAX ||
        static_cast<std::uint64_t>(sheetW) * static_cast<std::uint64_t>(cellH) > kMaxPixels)
        return Error::make(kBadRecord, {},
                           "the sheet of cycle " + std::to_string(cycle) + " would be " +
                               std::to_string(sheetW) + " x " + std::to_string(cellH) +
                               " pixels, more than a picture may hold");
    Image sheet(static_cast<int>(sheetW), static_cast<int>(cellH));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = a.frames[static_cast<std::size_t>(frames[i])];
        // In the example above, the first frame lands at column 0 - 4 + 4 = 0 of its cell and the
        // second at 0 - 1 + 4 = 3. Both centres therefore fall on column 4 of the cell.
        copyRect(f.image, 0, 0, f.image.width, f.image.height, sheet,
                 static_cast<int>(static_cast<i64>(i) * cellW - f.centreX - left),
                 static_cast<int>(-f.centreY - top));
    }
    return sheet;
}

}  // namespace hd
