// Lays out Interplay MVE movies, the classic games' movie form, for tests and
// the demo game: solid-coloured 8-bit pictures and, when asked, 16-bit PCM
// sound. The pictures use only the one-colour block code, which is enough to
// tell pictures apart after a conversion.
#pragma once

#include <cstdint>
#include <vector>

#include "gamewriter.h"

namespace hd::testing {

struct MveSpec {
    int width = 64, height = 48;         // multiples of 8
    int microsecondsPerPicture = 66667;  // the timer's rate (its subdivision is 1)
    // One picture each, 0xRRGGBB; the palette keeps 6 bits a channel.
    std::vector<std::uint32_t> colours;
    // 16-bit PCM, interleaved; none when channels is 0. Each picture's chunk
    // carries its share.
    int channels = 0, rate = 22050;
    std::vector<std::int16_t> samples;
};

// The movie: the signature, a chunk that sets up the pictures (and one for
// the sound), a chunk a picture (its palette first, then the block codes,
// the blocks, the sound and "send buffer"), then the shutdown and the end.
Bytes mveBytes(const MveSpec& layout);

}  // namespace hd::testing
