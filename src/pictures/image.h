// The decoded form of every picture: RGBA frames, 8 bits a channel, rows top
// down, and for animations the frames' centres and the cycles that use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "error.h"

namespace hd {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes: R, G, B, A

    Image() = default;
    // A width x height image, fully transparent.
    Image(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0) {}
    std::uint8_t* pixel(int x, int y) {
        return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
    const std::uint8_t* pixel(int x, int y) const {
        return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
};

// One frame of an animation. The centre is the point of the frame that the
// game places on the animation's position.
struct Frame {
    Image image;
    int centreX = 0;
    int centreY = 0;
};

// A picture as frames and cycles; a still picture is one frame in one cycle.
struct Animation {
    std::vector<Frame> frames;
    std::vector<std::vector<int>> cycles;  // each a list of frame indices
};

// The resource types that pictures point at or are.
enum PictureType : std::uint16_t {
    kTypeBmp = 1,
    kTypeBam = 1000,
    kTypeWed = 1001,
    kTypeTis = 1003,
    kTypeMos = 1004,
    kTypePvrz = 1028,
};

// Finds another resource of the game by name (up to 8 characters, any case)
// and type; nothing when the game has no such resource.
using Resolver = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view name,
                                                                        std::uint16_t type)>;

// The largest picture the decoders build (256 MiB of RGBA): a header may claim
// any size, and an image is allocated before its pixels are read.
constexpr std::size_t kMaxPixels = std::size_t{1} << 26;

// Copies the w x h rectangle of `from` at (fx, fy) onto `to` at (tx, ty),
// clipped to both images.
void copyRect(const Image& from, int fx, int fy, int w, int h, Image& to, int tx, int ty);

// The frames of cycle `cycle` side by side, left to right, in cells of one
// size: each frame sits in its cell so that all centres fall on one point,
// as the game would draw them in turn. An empty cycle gives an error.
Result<Image> cycleSheet(const Animation& a, std::size_t cycle);

}  // namespace hd
