// Interplay's ACM sound streams, bare (music) or behind a WAVC header (the
// classic games' sounds), decoded here rather than by FFmpeg: its decoder
// stops at blocks of more than 8 bits a value and drops a stream's last,
// partial block.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sound.h"

namespace hd {

// The 14-byte header of a stream: 97 28 03 01, the sample count over all
// channels, the channels, the rate, and the packing: a block holds `rows`
// rows of 2^level columns.
struct AcmHeader {
    std::uint32_t samples = 0;
    int channels = 0;
    int rate = 0;
    int level = 0;
    int rows = 0;
};
inline constexpr std::size_t kAcmHeaderSize = 14;
inline constexpr std::uint32_t kAcmSignature = 0x01032897;

// The 28-byte WAVC header in front of a sound's ACM stream.
struct WavcHeader {
    std::uint32_t uncompressed = 0;  // bytes of 16-bit samples
    std::uint32_t compressed = 0;    // bytes of the ACM stream
    std::uint32_t acmOffset = 0;     // where the stream starts, usually 28
    int channels = 0;
    int bits = 0;
    int rate = 0;
};
inline constexpr std::size_t kWavcHeaderSize = 28;

Result<AcmHeader> readAcmHeader(std::span<const std::uint8_t> bytes, const std::string& file,
                                std::size_t at = 0);
Result<WavcHeader> readWavcHeader(std::span<const std::uint8_t> bytes, const std::string& file);

// Decodes the ACM stream that starts at `at`. `channels` and `rate`, when not
// 0, replace the stream header's (a WAVC header's count is the right one).
Result<Sound> decodeAcm(std::span<const std::uint8_t> bytes, const std::string& file,
                        std::size_t at = 0, int channels = 0, int rate = 0);

// A WAVC sound: its header, then its ACM stream with the header's channels.
Result<Sound> decodeWavc(std::span<const std::uint8_t> bytes, const std::string& file);

}  // namespace hd
