// MOS pictures (screens, area maps): V1 (64 x 64 blocks, a palette each),
// MOSC V1 (zlib around a V1) and the Enhanced Editions' V2 (blocks cut from
// "MOS####" texture pages).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "image.h"

namespace hd {

Result<Image> decodeMos(std::span<const std::uint8_t> bytes, const std::string& file,
                        const Resolver& resolve = {});

// The palette index shown transparent in palette tiles, blocks and BAM
// frames: the first pure green (0, 255, 0) entry, as the games and GemRB take
// it; Near Infinity looks at entry 0 only, which is where most files keep it.
// -1 when the palette has none. `bgra` is `count` entries of 4 bytes as
// stored.
int greenIndex(const std::uint8_t* bgra, std::size_t count = 256);

}  // namespace hd
