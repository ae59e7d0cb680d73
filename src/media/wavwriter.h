// A sound as a 16-bit PCM RIFF WAVE file, the form every player opens.
#pragma once

#include <cstdint>
#include <vector>

#include "hostfs.h"
#include "sound.h"

namespace hd {

// The file's bytes: the 44-byte header and the samples, little-endian. A
// sound too long for RIFF's 32-bit sizes is an error.
Result<std::vector<std::uint8_t>> wavFile(const Sound& sound, const std::string& file);

// The same file written into `out`, the samples straight from the sound on a
// little-endian host.
Result<void> writeWav(const Sound& sound, const std::string& file, OutputFile& out);

}  // namespace hd
