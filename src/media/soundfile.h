// Sounds named by a file of the host rather than a resource of the game: a
// music piece, a playlist with its pieces beside it, any sound file.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "hostfs.h"
#include "sound.h"

namespace hd {

// The bytes of a file, refused when longer than limit.
Result<std::vector<std::uint8_t>> readWholeFile(const HostPath& p, std::int64_t limit);

// Whether a file name is a playlist's (NAME.MUS, any case).
bool isPlaylistName(std::string_view fileName);

// The sound of a file: a playlist joined from the pieces of the music folder
// it lies in, else the file's own bytes decoded by their content.
Result<Sound> decodeSoundFile(const HostPath& p);

// The waveform of a sound in `columns` columns: for each, the lowest and the
// highest sample over all channels of the frames it covers.
struct WaveColumn {
    std::int16_t low = 0, high = 0;
};
std::vector<WaveColumn> waveform(const Sound& s, int columns);

}  // namespace hd
