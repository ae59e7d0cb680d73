// Movies to WebM: a movie made by FFmpeg's encoders in this run goes through
// movieToWebm, and FFmpeg reads back what came out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "ffhelpers.h"
#include "movie.h"
#include "moviewriter.h"

namespace hd {
namespace {

using namespace hd::testing;

// Two channels' colours match when each is within `by` of the other's.
bool near(std::uint32_t a, std::uint32_t b, int by = 24) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > by)
            return false;
    return true;
}

std::vector<std::int16_t> tone(int frames) {
    std::vector<std::int16_t> s;
    for (int i = 0; i < frames; ++i)
        s.push_back(static_cast<std::int16_t>(6000 * std::sin(i * 0.1)));
    return s;
}

TEST(Movie, PicturesAndSoundComeThroughInTheirOrder) {
    // Without WebM writing no case below can pass, so the test stops here rather than reporting
    // each case's failures.
    ASSERT_TRUE(canWriteWebm());
    struct Case {
        const char* name;
        // The braced layouts follow MovieSpec's field order: format, vcodec, acodec, width,
        // height, fps, colours, channels, rate, samples; colours start empty and the loop fills
        // them.
        MovieSpec layout;
    } cases[] = {
        // The Enhanced Editions' WBM: VP8 and Vorbis already.
        {"webm with sound", {"webm", "libvpx", "libvorbis", 64, 48, 15, {}, 1, 22050, tone(22050)}},
        // Another codec and container, and no sound at all.
        {"mpeg4 without sound", {"avi", "mpeg4", "", 80, 64, 10, {}, 1, 22050, {}}},
    };
    // Taken by reference because the loop appends the colours to the case's own layout before
    // encoding it.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Red, green, blue, white, black: a second and a half at 10 a second.
        for (int i = 0; i < 15; ++i)
            c.layout.colours.push_back(
                std::vector<std::uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0}[i / 3]);
        const auto input = ffmpegMovie(c.layout);
        ASSERT_TRUE(input) << "FFmpeg could not make the movie";
        std::vector<std::uint8_t> webm;
        // The WebM comes back through the `webm` argument; the returned summary describes what was
        // written.
        auto summary = movieToWebm(*input, "MOVIE.WBM", webm);
        ASSERT_TRUE(summary.ok()) << describe(summary.error());
        EXPECT_EQ(summary->width, c.layout.width);
        // Fifteen pictures go in at either rate, so fifteen must come out.
        EXPECT_EQ(summary->frames, 15);
        // The length is pictures over rate: 15 / 15 = 1.0 s for the WebM case, 15 / 10 = 1.5 s for
        // the AVI case.
        EXPECT_NEAR(summary->seconds, 15.0 / c.layout.fps, 0.01);
        // Both cases that have sound make it mono, so one channel is expected, and zero for the
        // silent AVI.
        EXPECT_EQ(summary->channels, c.layout.samples.empty() ? 0 : 1);

        const auto facts = ffmpegMovieFacts(webm);
        ASSERT_TRUE(facts);
        // Searched for rather than compared, as FFmpeg may name the container with more than
        // "webm" alone.
        EXPECT_NE(facts->format.find("webm"), std::string::npos) << facts->format;
        // VP8 is expected even from the mpeg4 input, so the conversion re-encodes the pictures.
        EXPECT_EQ(facts->vcodec, "vp8");
        EXPECT_EQ(facts->width, c.layout.width);
        EXPECT_EQ(facts->height, c.layout.height);
        // Asserted so that the indexed loop below cannot read past the colours FFmpeg returned.
        ASSERT_EQ(facts->colours.size(), 15u);
        for (int i = 0; i < 15; ++i)
            EXPECT_TRUE(near(facts->colours[i], c.layout.colours[i]))
                << "picture " << i << ": " << std::hex << facts->colours[i];
        // No samples in means no audio stream out, which FFmpeg reports as an empty codec name.
        if (c.layout.samples.empty()) {
            EXPECT_EQ(facts->acodec, "");
        } else {
            EXPECT_EQ(facts->acodec, "vorbis");
            EXPECT_EQ(facts->rate, 22050);
            // A second of tone went in (22,050 frames); the tolerance of 1,100 frames, about 5%,
            // is what the encoders may add or drop at the ends.
            EXPECT_NEAR(static_cast<double>(facts->samples), 22050.0, 1100.0);
        }
    }
}

TEST(Movie, WhatIsNoMovieIsAnErrorAndLeavesNothing) {
    const std::vector<std::uint8_t> junk(4000, 0x5A);
    // Filled in advance so the test can see a failed conversion empty it.
    std::vector<std::uint8_t> webm{1, 2, 3};
    auto r = movieToWebm(junk, "JUNK.MVE", webm);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().file, "JUNK.MVE");
    EXPECT_TRUE(webm.empty());
}

}  // namespace
}  // namespace hd

namespace hd {
namespace {

TEST(MovieReader, GivesThePicturesInOrderThenNothing) {
    MovieSpec layout;
    layout.colours = {0xFF0000, 0xFF0000, 0x00FF00, 0x0000FF};
    // 8,000 silent samples are enough to give the movie a sound stream for movieSound to find.
    layout.samples.assign(8000, 0);
    const auto input = ffmpegMovie(layout);
    ASSERT_TRUE(input);
    auto reader = MovieReader::open(*input, "INTRO.WBM");
    ASSERT_TRUE(reader.ok()) << describe(reader.error());
    EXPECT_EQ((*reader)->width(), 64);
    // 15 is MovieSpec's default rate, which this layout keeps.
    EXPECT_DOUBLE_EQ((*reader)->picturesPerSecond(), 15);
    for (std::uint32_t colour : layout.colours) {
        // Each call gives a result holding an optional picture: a value while pictures remain, an
        // empty optional after the last.
        auto p = (*reader)->next();
        ASSERT_TRUE(p.ok() && p->has_value());
        const auto& pic = **p;
        // Four bytes a pixel: 64 * 48 * 4 = 12,288.
        ASSERT_EQ(pic.rgba.size(), 64u * 48 * 4);
        // Row 24, column 32 of the 64-wide picture: (24 * 64 + 32) * 4 = 6,272, the red byte of
        // the middle pixel.
        const std::size_t mid = (24 * 64 + 32) * 4;
        const std::uint32_t rgb = std::uint32_t{pic.rgba[mid]} << 16 |
                                  std::uint32_t{pic.rgba[mid + 1]} << 8 | pic.rgba[mid + 2];
        EXPECT_TRUE(near(rgb, colour)) << std::hex << rgb << " for " << colour;
    }
    // Past the fourth picture the reader must succeed with nothing rather than fail.
    auto end = (*reader)->next();
    ASSERT_TRUE(end.ok());
    EXPECT_FALSE(end->has_value());

    auto sound = movieSound(*input, "INTRO.WBM");
    ASSERT_TRUE(sound.ok());
    EXPECT_EQ(sound->channels, 1);
    // With the samples cleared the movie is made without sound, and movieSound reports zero
    // channels instead of an error.
    layout.samples.clear();
    auto none = movieSound(*ffmpegMovie(layout), "QUIET.WBM");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->channels, 0);
}

// The classic games' Interplay MVE, as the preview reads it: 8-bit pictures
// through their palette, the timer's rate, and PCM sound.
TEST(MovieReader, ReadsInterplayMovies) {
    MveSpec layout;
    layout.colours = {0xFC0000, 0x00FC00, 0x0000FC, 0xFCFCFC};
    // 1,000,000 / 83,333 µs gives 12.0005 pictures a second, inside the 0.01 that the rate check
    // allows.
    layout.microsecondsPerPicture = 83333;
    layout.channels = 2;
    // 7,350 frames for each of two channels: at 22,050 Hz that is a third of a second, as long as
    // the four pictures at 12 a second.
    layout.samples.assign(2 * 7350, 1000);
    const Bytes input = mveBytes(layout);
    auto reader = MovieReader::open(input, "INTRO.MVE");
    ASSERT_TRUE(reader.ok()) << describe(reader.error());
    EXPECT_EQ((*reader)->width(), 64);
    EXPECT_EQ((*reader)->height(), 48);
    EXPECT_NEAR((*reader)->picturesPerSecond(), 12, 0.01);
    for (std::uint32_t colour : layout.colours) {
        auto p = (*reader)->next();
        ASSERT_TRUE(p.ok() && p->has_value());
        const auto& pic = **p;
        const std::size_t mid = (24 * 64 + 32) * 4;
        const std::uint32_t rgb = std::uint32_t{pic.rgba[mid]} << 16 |
                                  std::uint32_t{pic.rgba[mid + 1]} << 8 | pic.rgba[mid + 2];
        // A tolerance of 4, much tighter than the default 24 used for the lossy movies above.
        EXPECT_TRUE(near(rgb, colour, 4)) << std::hex << rgb << " for " << colour;
    }
    auto end = (*reader)->next();
    ASSERT_TRUE(end.ok());
    EXPECT_FALSE(end->has_value());

    auto sound = movieSound(input, "INTRO.MVE");
    ASSERT_TRUE(sound.ok()) << describe(sound.error());
    EXPECT_EQ(sound->channels, 2);
    EXPECT_EQ(sound->rate, 22050);
    // The sound comes back with exactly as many samples as went in.
    EXPECT_EQ(sound->samples.size(), layout.samples.size());
}

}  // namespace
}  // namespace hd
