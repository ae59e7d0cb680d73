/*
 * Picks a decoder for a sound by its leading bytes alone. soundKind matches fixed signatures at
 * fixed offsets, and decodeSound hands the bytes to the WAVC, ACM or FFmpeg-based decoder for that
 * kind, or returns an error.
 */
#include "sound.h"

#include <cstring>

#include "acm.h"
#include "ffaudio.h"

namespace hd {
namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    // Size is checked before `size - at` so the subtraction cannot wrap. A span too short, such as
    // 10 bytes tested for "WAVE" at 8, is simply no match.
    return bytes.size() >= at && bytes.size() - at >= n &&
           std::memcmp(bytes.data() + at, text, n) == 0;
}

}  // namespace

SoundKind soundKind(std::span<const std::uint8_t> bytes) {
    if (startsWith(bytes, 0, "WAVC")) return SoundKind::Wavc;
    if (startsWith(bytes, 0, "\x97\x28\x03\x01")) return SoundKind::Acm;
    if (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WAVE")) return SoundKind::Riff;
    if (startsWith(bytes, 0, "OggS")) return SoundKind::Ogg;
    return SoundKind::None;
}

Result<Sound> decodeSound(std::span<const std::uint8_t> bytes, const std::string& file) {
    switch (soundKind(bytes)) {
        case SoundKind::Wavc:
            return decodeWavc(bytes, file);
        case SoundKind::Acm:
            return decodeAcm(bytes, file);
        case SoundKind::Riff:
            return decodeWithFfmpeg(bytes, file, SoundKind::Riff);
        case SoundKind::Ogg:
            return decodeWithFfmpeg(bytes, file, SoundKind::Ogg);
        case SoundKind::None:
            break;
    }
    return Error::make(kDeviceIo, file, "not a sound this program reads", 0);
}

}  // namespace hd
