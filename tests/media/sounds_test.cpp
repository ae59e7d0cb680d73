// The sounds FFmpeg decodes for us (RIFF PCM and ADPCM, Ogg Vorbis), the
// playlists, and the WAV files written from a sound.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "acm.h"
#include "ffhelpers.h"
#include "playlist.h"
#include "soundwriter.h"
#include "wavwriter.h"

namespace hd {
namespace {

using namespace hd::testing;

TEST(Riff, PcmSamplesComeBackAsWritten) {
    const std::vector<std::int16_t> samples{0, -1, 32767, -32768, 1234, -4321};
    auto s = decodeSound(riffPcmBytes(2, 11025, samples), "PCM.WAV");
    ASSERT_TRUE(s.ok()) << describe(s.error());
    EXPECT_EQ(s->channels, 2);
    EXPECT_EQ(s->rate, 11025);
    EXPECT_EQ(s->samples, samples);
}

// A sine of 440 Hz, 0.5 s, at 22,050 Hz, each channel at its own amplitude.
std::vector<std::int16_t> sine(int channels) {
    std::vector<std::int16_t> out;
    for (int i = 0; i < 11025; ++i)
        for (int c = 0; c < channels; ++c)
            out.push_back(static_cast<std::int16_t>(
                std::lround((8000.0 + 4000 * c) * std::sin(2 * M_PI * 440 * i / 22050.0))));
    return out;
}

// Lossy forms made by FFmpeg's encoders in this run: the decoded sound has
// the channels, the rate and about the length, and follows the sine closely.
TEST(LossySounds, AdpcmAndVorbisFollowTheirSource) {
    struct Case {
        const char* format;
        const char* codec;
        SoundKind kind;
        double worstRms;  // of the error, against amplitudes of 8,000 and 12,000
    } cases[] = {
        {"wav", "adpcm_ms", SoundKind::Riff, 400},
        {"wav", "adpcm_ima_wav", SoundKind::Riff, 400},
        {"ogg", "libvorbis", SoundKind::Ogg, 400},
    };
    const auto source = sine(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        const auto bytes = ffmpegEncode(c.format, c.codec, 2, 22050, source);
        if (!bytes) {
            ADD_FAILURE() << "FFmpeg has no encoder " << c.codec;
            continue;
        }
        EXPECT_EQ(soundKind(*bytes), c.kind);
        auto s = decodeSound(*bytes, "LOSSY.WAV");
        ASSERT_TRUE(s.ok()) << describe(s.error());
        EXPECT_EQ(s->channels, 2);
        EXPECT_EQ(s->rate, 22050);
        EXPECT_NEAR(static_cast<double>(s->frames()), 11025.0, 2100.0);
        // Compared where both have samples, after the codecs' start-up.
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t i = 2048; i < std::min(s->samples.size(), source.size()) - 2048; ++i, ++n)
            sum += std::pow(s->samples[i] - source[i], 2);
        EXPECT_LT(std::sqrt(sum / n), c.worstRms);
    }
}

TEST(LossySounds, ACutVorbisStreamIsNotReportedWhole) {
    auto bytes = ffmpegEncode("ogg", "libvorbis", 1, 22050, sine(1));
    ASSERT_TRUE(bytes);
    bytes->resize(bytes->size() / 2);
    auto s = decodeSound(*bytes, "CUT.WAV");
    // FFmpeg reads an Ogg stream up to the cut: fewer samples, never the whole.
    if (s) {
        EXPECT_LT(s->frames(), 11025u * 3 / 4);
    }
}

// ---- playlists

Bytes text(const std::string& t) {
    return Bytes(t.begin(), t.end());
}

Bytes piece(std::int16_t first, int samples, int channels = 1, int rate = 22050) {
    AcmSpec s;
    s.samples = static_cast<std::uint32_t>(samples);
    s.channels = channels;
    s.rate = rate;
    s.rows = samples;
    std::vector<int> values(samples);
    for (int i = 0; i < samples; ++i)
        values[i] = first + i;
    s.blocks = {{15, 1, {{16, values}}}};
    return acmBytes(s);
}

PieceLoader loaderOf(std::map<std::string, Bytes> files,
                     std::vector<std::string>* asked = nullptr) {
    return [files, asked](const std::string& path) -> Result<std::vector<std::uint8_t>> {
        if (asked) asked->push_back(path);
        auto it = files.find(path);
        if (it == files.end()) return Error::make(kFileNotFound, "music/" + path);
        return it->second;
    };
}

TEST(Playlist, PlaysEachPieceOnceInOrderIgnoringLoopsAndEndMarkers) {
    // Loop targets and "@TAG END" markers follow a piece's name on its line.
    const Bytes mus = text("BM1\r\n4\r\nA\r\nB   @TAG END\r\nC   A\r\nSPC1\r\nD\r\n");
    std::vector<std::string> asked;
    auto s = decodePlaylist(mus, "BM1.MUS",
                            loaderOf({{"BM1/BM1A.acm", piece(100, 2)},
                                      {"BM1/BM1B.acm", piece(200, 3)},
                                      {"BM1/BM1C.acm", piece(300, 1)},
                                      {"SPC1.acm", piece(0, 2)}},
                                     &asked));
    ASSERT_TRUE(s.ok()) << describe(s.error());
    EXPECT_EQ(asked, (std::vector<std::string>{"BM1/BM1A.acm", "BM1/BM1B.acm", "BM1/BM1C.acm",
                                               "SPC1.acm"}));
    EXPECT_EQ(s->samples, (std::vector<std::int16_t>{100, 101, 200, 201, 202, 300, 0, 1}));
    EXPECT_EQ(s->rate, 22050);
}

TEST(Playlist, SharedPiecesOfIcewindDaleLieInTheirOwnFolders) {
    auto p = parsePlaylist(text("CR1\n2\nmx9000a\nMX0000B\n"), "CR1.MUS");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->pieces, (std::vector<std::string>{"mx9000/mx9000a.acm", "mx0000/MX0000B.acm"}));
}

TEST(Playlist, DamageIsAnErrorNamingThePlaylistOrPiece) {
    const auto pieces = loaderOf(
        {{"T/TA.acm", piece(1, 2)}, {"T/TB.acm", piece(1, 2, 2)}, {"T/TC.acm", Bytes{1, 2, 3}}});
    struct Case {
        const char* name;
        std::string mus;
        int number;
        const char* file;
    } cases[] = {
        {"more pieces claimed than listed", "T\n3\nA\n", kInputPastEnd, "T.MUS"},
        {"a count that is no number", "T\nx\nA\n", kDeviceIo, "T.MUS"},
        {"a piece leading out of music/", "T\n1\n../A\n", kBadFileName, "T.MUS"},
        {"a missing piece", "T\n1\nZ\n", kFileNotFound, "music/T/TZ.acm"},
        {"a damaged piece", "T\n1\nC\n", kDeviceIo, "music/T/TC.acm"},
        {"pieces of different channels", "T\n2\nA\nB\n", kDeviceIo, "T.MUS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = decodePlaylist(text(c.mus), "T.MUS", pieces);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().number, c.number);
        EXPECT_EQ(s.error().file, c.file);
    }
}

// ---- the WAV writer

TEST(WavWriter, WritesTheHeaderFieldsAndSamplesAPlayerReads) {
    Sound s;
    s.channels = 2;
    s.rate = 22050;
    s.samples = {1, -2, 300, -32768};
    auto file = wavFile(s, "OUT.wav");
    ASSERT_TRUE(file.ok());
    const Bytes expected = {
        'R',  'I',  'F',  'F',  44,   0,    0,    0,
        'W',  'A',  'V',  'E',  // 36 + 8 data bytes
        'f',  'm',  't',  ' ',  16,   0,    0,    0,
        1,    0,    2,    0,                          // PCM, 2 channels
        0x22, 0x56, 0,    0,    0x88, 0x58, 1,    0,  // 22,050 Hz, 88,200 bytes a second
        4,    0,    16,   0,    'd',  'a',  't',  'a',
        8,    0,    0,    0,  // 4-byte frames of 16 bits
        1,    0,    0xFE, 0xFF, 0x2C, 0x01, 0x00, 0x80};
    EXPECT_EQ(*file, expected);
    // FFmpeg's RIFF reader gives the same samples back.
    auto back = decodeSound(*file, "OUT.wav");
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->samples, s.samples);
}

}  // namespace
}  // namespace hd
