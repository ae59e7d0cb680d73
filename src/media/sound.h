// The decoded form of every sound: 16-bit samples, channels interleaved, at
// the sound's own rate; and the choice of decoder by the bytes themselves.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "error.h"

namespace hd {

struct Sound {
    int channels = 0;
    int rate = 0;                       // samples a second, per channel
    std::vector<std::int16_t> samples;  // frames * channels, interleaved

    std::size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
    double seconds() const { return rate > 0 ? static_cast<double>(frames()) / rate : 0.0; }
};

// What a resource's bytes hold, by their signature and not their name.
enum class SoundKind {
    None,  // no sound this program reads
    Wavc,  // "WAVC" header, then an ACM stream (the classic games' .WAV)
    Acm,   // a bare ACM stream (music pieces)
    Riff,  // RIFF WAVE: PCM or an ADPCM form
    Ogg,   // Ogg Vorbis (the Enhanced Editions' .WAV)
};

SoundKind soundKind(std::span<const std::uint8_t> bytes);

// The most samples (over all channels) one sound may decode to: about three
// hours of 22,050 Hz stereo, 512 MiB of samples.
inline constexpr std::uint64_t kMaxSoundSamples = std::uint64_t{1} << 28;

// Decodes any sound soundKind recognises; `file` names it in errors.
Result<Sound> decodeSound(std::span<const std::uint8_t> bytes, const std::string& file);

}  // namespace hd
