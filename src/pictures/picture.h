// Any picture resource to frames: the format is told by the bytes' signature,
// and by the resource type where a format has none (PVRZ pages, tilesets kept
// without their header).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "image.h"
#include "tis.h"

namespace hd {

// True for the types decodePicture reads: BMP, BAM, MOS, TIS, PVRZ.
bool isPictureType(std::uint16_t type);

// Decodes resource `name` (no extension) of `type`. Stills come back as one
// frame in one cycle; a BAM with all its frames and cycles. Other resources
// (WEDs, PVRZ pages, a tileset's WED) come through `resolve`.
Result<Animation> decodePicture(std::span<const std::uint8_t> bytes, std::string_view name,
                                std::uint16_t type, const Resolver& resolve = {},
                                const TisOptions& tis = {});

}  // namespace hd
