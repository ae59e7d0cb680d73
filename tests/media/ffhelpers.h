// FFmpeg's own codecs as independent witnesses for the media tests: its ACM
// decoder on the streams it reads right (full blocks, 8 bits a value at
// most), and its encoders to make Vorbis and ADPCM sounds in the same run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hd::testing {

// The samples FFmpeg's ACM decoder gives for a bare ACM stream; nothing when
// it refuses it.
std::optional<std::vector<std::int16_t>> ffmpegAcmSamples(const std::vector<std::uint8_t>& acm);

// Encodes 16-bit interleaved samples with `codec` ("libvorbis", "adpcm_ms",
// ...) into `format` ("ogg", "wav"); nothing when this FFmpeg lacks it.
std::optional<std::vector<std::uint8_t>> ffmpegEncode(const std::string& format,
                                                      const std::string& codec, int channels,
                                                      int rate,
                                                      const std::vector<std::int16_t>& samples);

}  // namespace hd::testing
