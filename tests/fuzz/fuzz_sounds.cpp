// The ACM decoder (bare and behind WAVC) and the playlists over any bytes.
// Input: a selector; for 0 the sound itself; for 1 the playlist's length (16
// bits), the playlist, then the bytes served for every piece it names.
// RIFF and Ogg go to FFmpeg, which is not fuzzed here.
#include <cstdint>
#include <vector>

#include "playlist.h"
#include "sound.h"

namespace {

void checkSound(const hd::Sound& s) {
    if (s.channels <= 0 || s.rate <= 0 || s.samples.size() > hd::kMaxSoundSamples) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    if (data[0] % 2 == 0) {
        const std::vector<std::uint8_t> bytes(data + 1, data + size);
        const hd::SoundKind kind = hd::soundKind(bytes);
        if (kind != hd::SoundKind::Wavc && kind != hd::SoundKind::Acm) return 0;
        if (auto s = hd::decodeSound(bytes, "FUZZ.WAV")) checkSound(*s);
        return 0;
    }
    std::size_t length = static_cast<std::size_t>(data[1] | data[2] << 8);
    if (length > size - 3) length = size - 3;
    const std::vector<std::uint8_t> text(data + 3, data + 3 + length);
    const std::vector<std::uint8_t> piece(data + 3 + length, data + size);
    // Pieces that FFmpeg would read are not served: only ACM and WAVC.
    const hd::SoundKind kind = hd::soundKind(piece);
    const bool ours = kind == hd::SoundKind::Wavc || kind == hd::SoundKind::Acm;
    auto load = [&](const std::string& path) -> hd::Result<std::vector<std::uint8_t>> {
        if (!ours) return hd::Error::make(hd::kFileNotFound, path);
        return piece;
    };
    if (auto s = hd::decodePlaylist(text, "FUZZ.MUS", load)) checkSound(*s);
    return 0;
}
