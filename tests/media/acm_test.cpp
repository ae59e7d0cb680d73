// The ACM decoder against values worked out by hand and against FFmpeg's
// decoder where that one reads right (full blocks of at most 8 bits a value).
#include <gtest/gtest.h>

#include <random>

#include "acm.h"
#include "ffhelpers.h"
#include "soundwriter.h"

namespace hd {
namespace {

using namespace hd::testing;

std::vector<std::int16_t> samplesOf(const Bytes& bytes) {
    auto s = decodeSound(bytes, "T.ACM");
    EXPECT_TRUE(s.ok()) << (s ? "" : describe(s.error()));
    return s ? s->samples : std::vector<std::int16_t>{};
}

// At level 0 a block is one column and no transform: each sample is its
// value times the step, clamped to 16 bits.
struct PackerCase {
    const char* name;
    int packer;
    int step;
    std::vector<int> values;
    std::vector<std::int16_t> expected;
};

void PrintTo(const PackerCase& c, std::ostream* os) {
    *os << c.name;
}

class AcmPackers : public ::testing::TestWithParam<PackerCase> {};

TEST_P(AcmPackers, ValuesComeBackTimesTheStep) {
    const PackerCase& c = GetParam();
    AcmSpec layout;
    layout.samples = static_cast<std::uint32_t>(c.values.size());
    layout.rows = static_cast<int>(c.values.size());
    layout.blocks = {{15, c.step, {{c.packer, c.values}}}};
    EXPECT_EQ(samplesOf(acmBytes(layout)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Level0, AcmPackers,
    ::testing::Values(
        PackerCase{"zero", kPackZero, 9, {0, 0, 0}, {0, 0, 0}},
        PackerCase{"linear3", 3, 5, {-4, 3, 0, -1}, {-20, 15, 0, -5}},
        PackerCase{"linear16", 16, 1, {-32768, 32767, 12345, -1}, {-32768, 32767, 12345, -1}},
        // Values past 16 bits are clamped, not wrapped.
        PackerCase{"linear16_clamped", 16, 3, {20000, -20000, 100}, {32767, -32768, 300}},
        PackerCase{"k13", kPackK13, 7, {0, 0, 1, 0, -1, 0}, {0, 0, 7, 0, -7, 0}},
        PackerCase{"k12", kPackK12, 7, {0, 1, -1, 0}, {0, 7, -7, 0}},
        PackerCase{"t15", kPackT15, 2, {-1, 0, 1, 1, -1}, {-2, 0, 2, 2, -2}},
        PackerCase{"k24", kPackK24, 1, {0, 0, -2, 2, 0, -1, 1}, {0, 0, -2, 2, 0, -1, 1}},
        PackerCase{"k23", kPackK23, 3, {2, 0, -2, 1}, {6, 0, -6, 3}},
        PackerCase{"t27", kPackT27, 1, {-2, 2, 0, 1}, {-2, 2, 0, 1}},
        PackerCase{"k35", kPackK35, 1, {0, 0, 3, -3, 0, 1, -2}, {0, 0, 3, -3, 0, 1, -2}},
        PackerCase{"k34", kPackK34, 2, {3, 0, -1, 2}, {6, 0, -2, 4}},
        PackerCase{"k45", kPackK45, 1, {4, 0, 0, -4, 0, 3}, {4, 0, 0, -4, 0, 3}},
        PackerCase{"k44", kPackK44, 1, {-3, 0, 4}, {-3, 0, 4}},
        PackerCase{"t37", kPackT37, 10, {-5, 5, 0}, {-50, 50, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Level 1, two rows: the transform worked by hand, with its state carried
// into the second block and 16-bit linear values in the first column (the
// blocks FFmpeg's decoder stops at).
//   block 1 values  30000 2 / -20000 -1  -> 15000 29999 5002 -20000
//   block 2 values -32768 1 /  32767  0  -> -26385 -32768 1 32767
AcmSpec handWorked(std::uint32_t samples) {
    AcmSpec s;
    s.samples = samples;
    s.level = 1;
    s.rows = 2;
    s.blocks = {{15, 1, {{16, {30000, -20000}}, {kPackK24, {2, -1}}}},
                {15, 1, {{16, {-32768, 32767}}, {kPackK12, {1, 0}}}}};
    return s;
}

TEST(AcmTransform, SixteenBitBlocksMatchTheHandWorkedValues) {
    EXPECT_EQ(samplesOf(acmBytes(handWorked(8))),
              (std::vector<std::int16_t>{15000, 29999, 5002, -20000, -26385, -32768, 1, 32767}));
}

TEST(AcmTransform, TheLastPartialBlockIsKeptUpToTheSampleCount) {
    EXPECT_EQ(samplesOf(acmBytes(handWorked(7))),
              (std::vector<std::int16_t>{15000, 29999, 5002, -20000, -26385, -32768, 1}));
}

TEST(AcmTransform, AStreamEndingInsideItsLastBlockKeepsThatBlock) {
    Bytes b = acmBytes(handWorked(7));
    b.pop_back();  // the last bits of the second block's last column
    auto s = decodeSound(b, "T.ACM");
    ASSERT_TRUE(s.ok()) << describe(s.error());
    EXPECT_EQ(s->samples.size(), 7u);
    EXPECT_EQ(s->samples[3], -20000);
}

// Random columns of every packer, several blocks and levels, against FFmpeg.
// The stream holds one block more than its count so that FFmpeg, which
// decodes a block only once it holds a block's worth of bytes, reaches the
// last counted one.
struct TransformCase {
    const char* name;
    int level, rows, blocks;
};

void PrintTo(const TransformCase& c, std::ostream* os) {
    *os << c.name;
}

class AcmAgainstFfmpeg : public ::testing::TestWithParam<TransformCase> {};

TEST_P(AcmAgainstFfmpeg, EveryPackerThroughTheTransform) {
    const TransformCase& c = GetParam();
    const std::vector<std::pair<int, int>> packers = {
        // packer, largest value
        {kPackZero, 0}, {3, 3},        {4, 7},        {5, 15},       {6, 31},       {7, 63},
        {8, 127},       {kPackK13, 1}, {kPackK12, 1}, {kPackT15, 1}, {kPackK24, 2}, {kPackK23, 2},
        {kPackT27, 2},  {kPackK35, 3}, {kPackK34, 3}, {kPackK45, 4}, {kPackK44, 4}, {kPackT37, 5}};
    std::mt19937 rng(static_cast<unsigned>(c.level * 1000 + c.rows));
    AcmSpec layout;
    layout.level = c.level;
    layout.rows = c.rows;
    const int cols = 1 << c.level;
    layout.samples = static_cast<std::uint32_t>(cols * c.rows * c.blocks);
    std::size_t next = 0;
    for (int b = 0; b <= c.blocks; ++b) {
        AcmBlock block{7, 1 + b % 2, {}};
        for (int col = 0; col < cols; ++col) {
            // Small values in the high columns keep the sums inside 16 bits.
            const auto [packer, largest] = packers[next++ % packers.size()];
            const int top = col < 4 ? largest : std::min(largest, 1);
            std::uniform_int_distribution<int> d(-top, top);
            AcmColumn column{packer, {}};
            for (int r = 0; r < c.rows; ++r) {
                int v = d(rng);
                if (packer >= 3 && packer <= 16 && v == top && top > 0)
                    v = -top - 1;  // the bias end
                if (top == 1 && packer != kPackZero && packer != kPackT15 && v == 0 && r % 3 == 0)
                    v = 1;
                column.values.push_back(v);
            }
            block.columns.push_back(column);
        }
        layout.blocks.push_back(block);
    }
    const Bytes acm = acmBytes(layout);
    const auto witness = ffmpegAcmSamples(acm);
    if (!witness) GTEST_SKIP() << "FFmpeg's ACM decoder is missing or refused the stream";
    const auto ours = samplesOf(acm);
    ASSERT_EQ(ours.size(), layout.samples);
    ASSERT_GE(witness->size(), ours.size());
    int nonZero = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        ASSERT_EQ(ours[i], (*witness)[i]) << "sample " << i;
        nonZero += ours[i] != 0;
    }
    EXPECT_GT(nonZero, static_cast<int>(ours.size() / 4));
}

INSTANTIATE_TEST_SUITE_P(
    Levels, AcmAgainstFfmpeg,
    ::testing::Values(TransformCase{"level2", 2, 6, 3}, TransformCase{"level5_many_rows", 5, 64, 2},
                      // 2048 >> 9 leaves slices of 2 rows: 5 rows are three slices.
                      TransformCase{"level9_slices", 9, 5, 2},
                      TransformCase{"level10_one_row_slices", 10, 3, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AcmChannels, StereoStreamsAndWavcCounts) {
    AcmSpec stereo = handWorked(8);
    stereo.channels = 2;
    stereo.rate = 44100;
    struct Case {
        const char* name;
        Bytes bytes;
        int channels, rate;
    } cases[] = {
        {"bare stereo", acmBytes(stereo), 2, 44100},
        // The ACM header says 1 channel at 22,050 Hz; the WAVC header's 2 at
        // 44,100 Hz are the sound's.
        {"WAVC over a mono ACM header", wavcBytes({2, 44100}, acmBytes(handWorked(8))), 2, 44100},
        {"WAVC mono", wavcBytes({1, 22050}, acmBytes(handWorked(8))), 1, 22050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = decodeSound(c.bytes, "T.WAV");
        ASSERT_TRUE(s.ok()) << describe(s.error());
        EXPECT_EQ(s->channels, c.channels);
        EXPECT_EQ(s->rate, c.rate);
        EXPECT_EQ(s->frames(), 8u / c.channels);
        EXPECT_EQ(s->samples, (std::vector<std::int16_t>{15000, 29999, 5002, -20000, -26385, -32768,
                                                         1, 32767}));
    }
}

// Damage of every kind is an error naming the resource, found before any
// sample is allocated.
TEST(AcmDamage, IsAnErrorNamingTheResource) {
    const Bytes good = acmBytes(handWorked(8));
    auto with = [&](std::size_t at, std::vector<std::uint8_t> bytes, Bytes base) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            base[at + i] = bytes[i];
        return base;
    };
    AcmSpec badPacker = handWorked(8);
    badPacker.blocks[1].columns[1] = {25, {0, 0}};  // 25 names no packer
    AcmSpec bigGroup;
    bigGroup.samples = 3;
    bigGroup.rows = 3;
    bigGroup.blocks = {{4, 1, {{kPackT15, {1, 1, 1}}}}};  // group 26, the largest
    Bytes t15 = acmBytes(bigGroup);
    t15[14 + 3] |= 0x3E;  // bits 25..29 of the stream: the group, now 31
    const Bytes wavc = wavcBytes({}, good);
    struct Case {
        const char* name;
        Bytes bytes;
        int number;
        const char* text;
    } cases[] = {
        {"header cut", Bytes(good.begin(), good.begin() + 10), kInputPastEnd, "header"},
        {"count larger than the stream", with(4, {0x00, 0x00, 0x10, 0x00}, good), kInputPastEnd,
         "samples need more"},
        {"cut in the first of two blocks", Bytes(good.begin(), good.begin() + 18), kInputPastEnd,
         "ends inside block 0"},
        {"blocks too large", with(12, {0xFF, 0xFF}, good), kDeviceIo, "values"},
        {"no rows", with(12, {0x01, 0x00}, good), kDeviceIo, "no rows"},
        {"no channels", with(8, {0x00, 0x00}, good), kDeviceIo, "channels"},
        {"packer 25", acmBytes(badPacker), kDeviceIo, "block 1 column 1: 25 names no packer"},
        {"t15 group past 26", t15, kDeviceIo, "block 0 column 0: 19 reads a group past its values"},
        {"WAVC offset past the end", wavcBytes({1, 22050, 5000}, good), kInputPastEnd, "offset"},
        {"WAVC header cut", Bytes(wavc.begin(), wavc.begin() + 20), kInputPastEnd, "WAVC header"},
        {"RIFF data larger than the file", riffPcmBytes(1, 22050, {1, 2, 3}, 600), kInputPastEnd,
         "chunk \"data\""},
        {"no sound", Bytes{'B', 'A', 'M', ' ', 'V', '1'}, kDeviceIo, "not a sound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = decodeSound(c.bytes, "DAMAGED.WAV");
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().file, "DAMAGED.WAV");
        EXPECT_EQ(s.error().number, c.number);
        EXPECT_NE(s.error().detail.find(c.text), std::string::npos) << s.error().detail;
    }
}

}  // namespace
}  // namespace hd
