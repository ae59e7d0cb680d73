// harrowdig-cli wav and movie, run as programs on a game folder of small
// sounds; the WAV files are compared with the bytes the test writer lays out
// for the same samples.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "ffhelpers.h"
#include "gamewriter.h"
#include "moviewriter.h"
#include "run_tool.h"
#include "soundwriter.h"

namespace hd {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::entry;
using testing::res;

constexpr std::int16_t kMve = 2, kWav = 4, kItm = 1005;

// An ACM stream at level 0 whose samples are `values`.
Bytes acm(const std::vector<int>& values, int channels = 1, int rate = 22050) {
    return testing::acmBytes(testing::plainAcm(values, channels, rate));
}

// Sounds.bif: a WAVC sound whose ACM header says mono, a RIFF sound, a cut
// WAVC sound, a WAV that is no sound and an item; music/ holds a playlist of
// two pieces, spelt in other letter cases than the playlist spells them.
class WavCli : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* d : {"game/data", "game/music/BM1", "work", "wine"})
            fs::create_directories(root_.path() / d);
        Bytes broken = testing::wavcBytes({1, 22050}, acm({1, 2, 3, 4, 5, 6, 7, 8}));
        broken[28 + 4] = 0xFF;  // the ACM header claims far more samples than follow
        broken[28 + 6] = 0x7F;
        testing::BifSpec bif;
        bif.entries = {entry(0, kWav, testing::wavcBytes({2, 44100}, acm({100, -100, 200, -200}))),
                       entry(1, kWav, testing::riffPcmBytes(1, 11025, {5, 6, 7})),
                       entry(2, kWav, broken),
                       entry(3, kWav, testing::bytesOf("not a sound at all")),
                       entry(4, kItm, testing::bytesOf("ITM V1  "))};
        testing::writeFile(game() / "data" / "Sounds.bif", testing::bifBytes(bif));
        testing::KeySpec key;
        testing::KeyBif b;
        b.path = "data\\Sounds.bif";
        key.bifs.push_back(b);
        key.resources = {res("GOOD", kWav, 0, 0), res("PCM", kWav, 0, 1), res("BROKEN", kWav, 0, 2),
                         res("JUNK", kWav, 0, 3), res("SWORD", kItm, 0, 4)};
        testing::writeFile(game() / "chitin.key", testing::keyBytes(key));

        testing::writeFile(game() / "music" / "BM1.mus",
                           testing::bytesOf("BM1\r\n2\r\nA\r\nB  @TAG END\r\n"));
        testing::writeFile(game() / "music" / "BM1" / "bm1a.ACM", acm({1, 2, 3}));
        testing::writeFile(game() / "music" / "BM1" / "BM1B.acm", acm({4, 5}));
    }

    fs::path game() const { return root_.path() / "game"; }
    fs::path work() const { return root_.path() / "work"; }

    testing::Ran cli(std::vector<std::string> args) {
        args.insert(args.begin(), {HARROWDIG_CLI, "--game", game().string()});
        return testing::runProgram(args, work(), root_.path() / "wine");
    }

    std::set<std::string> filesIn(const std::string& rel) const {
        return testing::namesIn(work() / rel);
    }

    Bytes written(const std::string& rel) const { return testing::readFile(work() / rel); }

    testing::TempDir root_;
};

TEST_F(WavCli, SoundsBecome16BitPcmAtTheirOwnRateAndChannels) {
    auto r = cli({"wav", "GOOD.WAV", "pcm.wav", "--out", "out"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Wrote 2 WAV files"), std::string::npos) << r.out;
    // The WAVC header's two channels at 44,100 Hz, not the ACM header's one.
    EXPECT_EQ(written("out/GOOD.wav"), testing::riffPcmBytes(2, 44100, {100, -100, 200, -200}));
    EXPECT_EQ(written("out/PCM.wav"), testing::riffPcmBytes(1, 11025, {5, 6, 7}));
}

TEST_F(WavCli, APatternPassesOverNonSoundsAndADamagedSoundFailsAlone) {
    auto r = cli({"wav", "*", "--type", "WAV", "--jobs", "3", "--out", "all"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("BROKEN.WAV"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("JUNK"), std::string::npos) << r.err;
    // The damaged one leaves no file, not even a part; the others are written.
    EXPECT_EQ(filesIn("all"), (std::set<std::string>{"GOOD.wav", "PCM.wav"}));

    auto named = cli({"wav", "SWORD.ITM", "JUNK.WAV", "--out", "named"});
    EXPECT_EQ(named.status, 1);
    EXPECT_NE(named.err.find("SWORD.ITM: not a sound"), std::string::npos) << named.err;
    EXPECT_NE(named.err.find("JUNK.WAV: not a sound"), std::string::npos) << named.err;
    EXPECT_TRUE(filesIn("named").empty());

    // A pattern that names no sound at all says so, as png does for pictures.
    auto none = cli({"wav", "J*", "SW*", "--out", "none"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err,
              "harrowdig-cli: none of the 2 resources named is a sound (WAVC, ACM, RIFF WAVE, Ogg "
              "Vorbis or a playlist)\n");
}

TEST_F(WavCli, PathsNameMusicPiecesAndPlaylists) {
    // Relative to the game folder, any letter case; the playlist's pieces in
    // order, once, its end marker ignored.
    auto r = cli({"wav", "MUSIC/bm1.MUS", "music/bm1/BM1A.acm", "--out", "music"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(written("music/BM1.wav"), testing::riffPcmBytes(1, 22050, {1, 2, 3, 4, 5}));
    EXPECT_EQ(written("music/bm1a.wav"), testing::riffPcmBytes(1, 22050, {1, 2, 3}));

    auto absent = cli({"wav", "music/NONE.acm", "--out", "none"});
    EXPECT_EQ(absent.status, 1);
    EXPECT_NE(absent.err.find("music/NONE.acm: no such file"), std::string::npos) << absent.err;
}

// An Enhanced Edition keeps voices under lang/<code>/sounds: the sound that
// the chosen language's folder holds is the one converted.
TEST_F(WavCli, NamesResolveInTheLanguageTheOptionsChoose) {
    testing::writeFile(game() / "engine.lua", testing::bytesOf("engine_name = \"Test\"\n"));
    testing::writeFile(game() / "lang/en_US/sounds/VOICE.WAV",
                       testing::riffPcmBytes(1, 22050, {1, 1}));
    testing::writeFile(game() / "lang/de_DE/sounds/VOICE.WAV",
                       testing::riffPcmBytes(1, 22050, {2, 2}));
    testing::writeFile(root_.path() / "profile/Baldur.lua",
                       testing::bytesOf("SetPrivateProfileString('Language','Text','de_DE')\n"));
    const std::string profile = (root_.path() / "profile").string();
    struct Row {
        std::vector<std::string> options;
        std::int16_t sample;
    } rows[] = {{{}, 1}, {{"--lang", "de_DE"}, 2}, {{"--profile", profile}, 2}};
    for (const auto& row : rows) {
        std::vector<std::string> args = row.options;
        args.insert(args.end(), {"wav", "VOICE", "--out", "voice"});
        auto r = cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(written("voice/VOICE.wav"),
                  testing::riffPcmBytes(1, 22050, {row.sample, row.sample}))
            << args[0];
    }
}

TEST_F(WavCli, MoviesBecomeWebmFiles) {
    testing::MovieSpec layout;
    layout.colours = {0xFF0000, 0x00FF00, 0x0000FF};
    layout.samples.assign(4000, 0);
    const auto wbm = testing::ffmpegMovie(layout);
    ASSERT_TRUE(wbm);
    fs::create_directories(game() / "movies");
    testing::writeFile(game() / "movies" / "INTRO.wbm", *wbm);
    testing::writeFile(game() / "movies" / "CUT.wbm", Bytes(wbm->begin(), wbm->begin() + 60));

    auto r = cli({"movie", "movies/intro.WBM", "movies/cut.wbm", "--out", "films"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("movies/intro.WBM: 64 x 48, 3 pictures"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Wrote 1 WebM file (VP8 and Vorbis)"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("movies/cut.wbm"), std::string::npos) << r.err;
    EXPECT_EQ(filesIn("films"), (std::set<std::string>{"INTRO.webm"}));
    const auto facts = testing::ffmpegMovieFacts(written("films/INTRO.webm"));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->colours.size(), 3u);
    EXPECT_EQ(facts->acodec, "vorbis");

    // A pattern passes over the sounds and the item; a name given whole is
    // read as a movie whatever its type.
    testing::writeFile(game() / "override" / "INTRO.wbm", *wbm);
    r = cli({"movie", "*", "--out", "all"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(filesIn("all"), (std::set<std::string>{"INTRO.webm"}));
    r = cli({"movie", "SWORD.ITM", "--out", "item"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("SWORD.ITM"), std::string::npos) << r.err;
    // A pattern that names no movie at all says so, as png does for pictures.
    r = cli({"movie", "S*", "--out", "none"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "harrowdig-cli: none of the 1 resource named is a movie (MVE or WBM)\n");
}

// The classic games' movies: Interplay MVE in an archive, its pictures and
// its sound carried into the WebM.
TEST_F(WavCli, InterplayMoviesBecomeWebmFiles) {
    testing::MveSpec layout;
    layout.colours = {0xFC0000, 0x00FC00, 0x0000FC};
    layout.channels = 1;
    for (int k = 0; k < 6000; ++k)
        layout.samples.push_back(static_cast<std::int16_t>(k % 100 * 200 - 10000));
    testing::BifSpec bif;
    bif.entries = {entry(0, kMve, testing::mveBytes(layout))};
    testing::writeFile(game() / "movies" / "MOVIECD1.bif", testing::bifBytes(bif));
    testing::KeySpec key;
    key.bifs = {{"movies\\MOVIECD1.bif"}};
    key.resources = {res("INTRO", kMve, 0, 0)};
    testing::writeFile(game() / "chitin.key", testing::keyBytes(key));

    auto r = cli({"movie", "INTRO.MVE", "--out", "films"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("INTRO.MVE: 64 x 48, 3 pictures"), std::string::npos) << r.out;
    const auto facts = testing::ffmpegMovieFacts(written("films/INTRO.webm"));
    ASSERT_TRUE(facts);
    ASSERT_EQ(facts->colours.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        for (int shift : {16, 8, 0}) {
            const int got = static_cast<int>(facts->colours[k] >> shift & 0xFF);
            const int want = static_cast<int>(layout.colours[k] >> shift & 0xFF);
            EXPECT_NEAR(got, want, 24) << "picture " << k;
        }
    }
    EXPECT_EQ(facts->acodec, "vorbis");
    EXPECT_EQ(facts->channels, 1);
    EXPECT_EQ(facts->rate, 22050);
}

}  // namespace
}  // namespace hd
