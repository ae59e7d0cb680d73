// Sounds that FFmpeg's libraries decode (RIFF WAVE with PCM or an ADPCM form,
// Ogg Vorbis), fed from memory through a custom I/O context.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sound.h"

namespace hd {

// Decodes the first audio stream of `bytes` with the demuxer of `kind`
// (Riff or Ogg) to 16-bit samples at the stream's own rate and channels.
Result<Sound> decodeWithFfmpeg(std::span<const std::uint8_t> bytes, const std::string& file,
                               SoundKind kind);

// The first sound stream of any container FFmpeg reads (`format` names its
// demuxer, or null to probe): a movie's sound track. Without `required`, a
// container without one gives a sound of no channels.
Result<Sound> decodeSoundTrack(std::span<const std::uint8_t> bytes, const std::string& file,
                               const char* format, bool required);

}  // namespace hd
