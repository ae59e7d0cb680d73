// The bytes of one line of an archive's listing, whole, for a reader that
// needs the resource in memory (the picture preview, conversion to PNG).
#pragma once

#include <cstdint>
#include <vector>

#include "error.h"
#include "selection.h"

namespace hd {

// Resources larger than this are not read whole: no picture of the game comes
// near it, and a damaged size must not decide an allocation.
constexpr std::int64_t kMaxWholeResource = std::int64_t{256} << 20;

// Line k of the chosen archive's listing: a file entry's bytes, or for a
// tileset its .TIS (header and tiles).
Result<std::vector<std::uint8_t>> readListedBytes(const Selection& s, std::int64_t k);

}  // namespace hd
