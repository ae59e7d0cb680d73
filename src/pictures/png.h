// PNG writing through libspng: 8-bit RGBA, one image a file.
#pragma once

#include <cstdint>
#include <vector>

#include "hostfs.h"
#include "image.h"

namespace hd {

// The PNG file of `img`. An empty image (no rows or columns) is an error:
// PNG has no such picture.
Result<std::vector<std::uint8_t>> encodePng(const Image& img);

// Writes the PNG of `img` to `path`, replacing a file there only once the new
// one is complete.
Result<void> writePng(const Image& img, const HostPath& path);

}  // namespace hd
