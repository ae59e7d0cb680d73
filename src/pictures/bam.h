// BAM animations: V1 (palette frames, run-length compressed), BAMC V1 (zlib
// around a V1) and the Enhanced Editions' V2 (frames cut from texture pages).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "image.h"

namespace hd {

// Decodes any of the three forms; `file` names it in errors. A V2 reaches
// its pages ("MOS####" PVRZ) through `resolve`.
Result<Animation> decodeBam(std::span<const std::uint8_t> bytes, const std::string& file,
                            const Resolver& resolve = {});

// Unwraps a compressed game file ("BAMC"/"MOSC", "V1  ", the inflated size,
// then zlib) into its inner bytes.
Result<std::vector<std::uint8_t>> unwrapCompressed(std::span<const std::uint8_t> bytes,
                                                   const std::string& file);

}  // namespace hd
