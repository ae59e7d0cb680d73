// Windows bitmaps: 1, 4 and 8 bits a pixel through a palette, 24 and 32 bits
// direct, rows bottom-up (positive height) or top-down (negative height).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "image.h"

namespace hd {

// Decodes a BMP; `file` names it in errors. Compressed bitmaps (RLE) are
// refused; 32-bit pixels take their alpha only from a bit-field mask.
Result<Image> decodeBmp(std::span<const std::uint8_t> bytes, const std::string& file);

}  // namespace hd
