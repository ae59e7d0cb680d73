// Lays out the bytes of sound files for tests and benchmarks: ACM streams
// written with the format's packers (an encoder of given values, not of
// sound), the WAVC header in front of one, RIFF WAVE PCM and music
// playlists. Damage is one override or a cut.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gamewriter.h"

namespace hd::testing {

// The packer numbers of a column: 0 all zero, 3..16 linear of that many
// bits, and the rest by the name of their code.
enum AcmPacker : int {
    kPackZero = 0,
    kPackK13 = 17,
    kPackK12 = 18,
    kPackT15 = 19,
    kPackK24 = 20,
    kPackK23 = 21,
    kPackT27 = 22,
    kPackK35 = 23,
    kPackK34 = 24,
    kPackK45 = 26,
    kPackK44 = 27,
    kPackT37 = 29,
};

// One column of a block: its packer and its values (multiples of the
// block's step), one a row.
struct AcmColumn {
    int packer = kPackZero;
    std::vector<int> values;
};

struct AcmBlock {
    int power = 4;                   // the 4-bit amplitude power
    int step = 1;                    // the 16-bit step
    std::vector<AcmColumn> columns;  // 2^level of them
};

struct AcmSpec {
    std::uint32_t samples = 0;  // the header's count, all channels
    int channels = 1;
    int rate = 22050;
    int level = 0;
    int rows = 1;
    std::vector<AcmBlock> blocks;
};

// The header and the blocks as one bit string, least significant bit first.
// Throws std::invalid_argument for a value its packer cannot hold, or rows
// or a level past the header's 12 and 4 bits.
Bytes acmBytes(const AcmSpec& s);

// A stream whose samples are `values` (channels interleaved): level 0 blocks
// of up to 4,000 rows of 16-bit linear values, the last one filled with 0.
AcmSpec plainAcm(const std::vector<int>& values, int channels = 1, int rate = 22050);

// A mono stream of `seconds` at `rate` packed as real sounds are: level 7,
// 32 rows, wide linear packers in the low columns, the zero-run packers in
// the middle ones and silence above; values drawn from `seed`.
AcmSpec soundLikeAcm(double seconds, int rate, unsigned seed);

struct WavcSpec {
    int channels = 1;
    int rate = 22050;
    std::optional<std::uint32_t> acmOffset;  // 28 unless given
};
// "WAVC" "V1.0", the sizes, the offset, channels, 16 bits, rate, then acm.
Bytes wavcBytes(const WavcSpec& s, const Bytes& acm);

// A 16-bit PCM RIFF WAVE file of interleaved samples.
Bytes riffPcmBytes(int channels, int rate, const std::vector<std::int16_t>& samples,
                   std::optional<std::uint32_t> dataSize = {});

}  // namespace hd::testing
