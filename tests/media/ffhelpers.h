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

// A movie of solid-colour pictures (0xRRGGBB each) at `fps`, with the
// samples as its sound when there are any, encoded with `vcodec` and
// `acodec` into `format`; nothing when this FFmpeg lacks one of them.
struct MovieSpec {
    std::string format = "webm", vcodec = "libvpx", acodec = "libvorbis";
    int width = 64, height = 48, fps = 15;
    std::vector<std::uint32_t> colours;
    int channels = 1, rate = 22050;
    std::vector<std::int16_t> samples;
};
std::optional<std::vector<std::uint8_t>> ffmpegMovie(const MovieSpec& layout);

// What FFmpeg reads back from a movie's bytes.
struct MovieFacts {
    std::string format, vcodec, acodec;
    int width = 0, height = 0;
    std::vector<std::uint32_t> colours;  // each picture's middle pixel, 0xRRGGBB
    int channels = 0, rate = 0;
    std::int64_t samples = 0;  // frames of sound
};
std::optional<MovieFacts> ffmpegMovieFacts(const std::vector<std::uint8_t>& bytes);

}  // namespace hd::testing
