// harrowdig-cli png, run as a program on a game folder of small pictures; the
// PNGs it writes are read back by Python's standard library, a decoder that
// shares nothing with the writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "gamewriter.h"
#include "picturewriter.h"
#include "run_tool.h"

namespace hd {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::entry;
using testing::res;
using testing::Rgb;

constexpr std::int16_t kBmp = 1, kBam = 1000, kWed = 1001, kTis = 1003, kItm = 1005;

// Expected pixels: a width, a height and 0xRRGGBBAA a pixel, row by row.
struct Pixels {
    std::uint32_t width, height;
    std::vector<std::uint32_t> rgba;
};
constexpr std::uint32_t kClear = 0, kRed = 0xFF0000FF, kBlue = 0x0000FFFF, kWhite = 0xFFFFFFFF;

// Six tiles of one colour each: tile k is colour kTile[k].
const Rgb kTileColours[] = {{255, 0, 0}, {0, 0, 255},   {255, 255, 255},
                            {0, 0, 0},   {255, 255, 0}, {0, 255, 255}};
std::uint32_t tileRgba(int k) {
    const Rgb c = kTileColours[k];
    return std::uint32_t{c.r} << 24 | std::uint32_t{c.g} << 16 | std::uint32_t{c.b} << 8 | 0xFF;
}

// Pics.bif: an animation of 3 frames in 2 cycles, a damaged one, a
// non-picture, an area's WED and tileset, and a BMP that override\ replaces.
class PngCli : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* d : {"game/data", "game/override", "work", "wine"})
            fs::create_directories(root_.path() / d);
        testing::BamSpec anim;
        anim.palette = {{0, 255, 0}, {255, 0, 0}, {0, 0, 255}, {255, 255, 255}};
        anim.frames = {{2, 1, 0, 0, {1, 2}, true},
                       {1, 2, 0, 0, {3, 3}, false},
                       {3, 1, 0, 0, {0, 1, 0}, true}};  // a run of the transparent colour
        anim.cycles = {{0, 1}, {2}};
        testing::BamSpec broken = anim;
        broken.truncateTo = 40;  // inside the frame table

        std::vector<testing::TisTileSpec> tiles;
        for (const Rgb& c : kTileColours)
            tiles.push_back({{c}, {}});
        Bytes tis = testing::tisBytes(tiles, false);

        testing::BifSpec bif;
        bif.entries = {entry(0, kBam, testing::bamBytes(anim)),
                       entry(1, kBam, testing::bamBytes(broken)),
                       entry(2, kItm, testing::bytesOf("ITM V1  ")),
                       entry(3, kWed, testing::wedBytes(3, 2)), entry(4, kBmp, bmp(kRed))};
        bif.tilesets = {testing::tileset(1, 5120, tis)};
        testing::writeFile(game() / "data" / "Pics.bif", testing::bifBytes(bif));
        testing::writeFile(game() / "override" / "pic.bmp", bmp(kBlue));

        testing::KeySpec key;
        testing::KeyBif b;
        b.path = "data\\Pics.bif";
        key.bifs.push_back(b);
        key.resources = {res("ANIM", kBam, 0, 0),  res("BROKEN", kBam, 0, 1),
                         res("SWORD", kItm, 0, 2), res("AREA", kWed, 0, 3),
                         res("PIC", kBmp, 0, 4),   testing::tilesetRes("AREA", 0, 1)};
        testing::writeFile(game() / "chitin.key", testing::keyBytes(key));
    }

    // A 2 x 1 BMP of one colour.
    static Bytes bmp(std::uint32_t rgba) {
        testing::BmpSpec s;
        s.width = 2, s.height = 1, s.bpp = 24;
        s.pixels = {rgba >> 8, rgba >> 8};
        return testing::bmpBytes(s);
    }

    fs::path game() const { return root_.path() / "game"; }
    fs::path work() const { return root_.path() / "work"; }

    testing::Ran cli(std::vector<std::string> args) {
        args.insert(args.begin(), {HARROWDIG_CLI, "--game", game().string()});
        return testing::runProgram(args, work(), root_.path() / "wine");
    }

    // The file names in folder `rel` below the working folder.
    std::set<std::string> filesIn(const std::string& rel) const {
        return testing::namesIn(work() / rel);
    }

    // Every PNG of folder `rel` read by check_png.py against `expected`, by
    // file name without .png; a PNG without an expectation fails the check.
    void expectPixels(const std::string& rel, const std::map<std::string, Pixels>& expected) {
        if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
        for (const auto& [name, p] : expected) {
            Bytes b;
            for (std::uint32_t v : {p.width, p.height})
                for (int s = 0; s < 32; s += 8)
                    b.push_back(static_cast<std::uint8_t>(v >> s));
            for (std::uint32_t v : p.rgba)
                for (int s = 24; s >= 0; s -= 8)
                    b.push_back(static_cast<std::uint8_t>(v >> s));
            testing::writeFile(work() / rel / (name + ".rgba"), b);
        }
        auto r = testing::runProgram(
            {"/bin/sh", "-c", "python3 \"$0\" \"$1\"", CHECK_PNG, (work() / rel).string()}, work(),
            root_.path() / "wine");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }

    testing::TempDir root_;
};

TEST_F(PngCli, AnimationIsAFileAFrameOrASheetACycle) {
    auto frames = cli({"png", "anim.bam", "--out", "frames"});
    ASSERT_EQ(frames.status, 0) << frames.err;
    EXPECT_NE(frames.out.find("Wrote 3 PNG files of 1 picture"), std::string::npos) << frames.out;
    EXPECT_EQ(filesIn("frames"), (std::set<std::string>{"ANIM-0.png", "ANIM-1.png", "ANIM-2.png"}));
    expectPixels("frames", {{"ANIM-0", {2, 1, {kRed, kBlue}}},
                            {"ANIM-1", {1, 2, {kWhite, kWhite}}},
                            {"ANIM-2", {3, 1, {kClear, kRed, kClear}}}});

    auto sheets = cli({"png", "ANIM.BAM", "--sheet", "--out", "sheets"});
    ASSERT_EQ(sheets.status, 0) << sheets.err;
    EXPECT_EQ(filesIn("sheets"), (std::set<std::string>{"ANIM-c0.png", "ANIM-c1.png"}));
    // Cycle 0: both frames in cells of 2 x 2, their centres at each cell's corner.
    expectPixels("sheets", {{"ANIM-c0",
                             {4,
                              2,
                              {kRed, kBlue, kWhite, kClear,  //
                               kClear, kClear, kWhite, kClear}}},
                            {"ANIM-c1", {3, 1, {kClear, kRed, kClear}}}});
}

TEST_F(PngCli, TilesetIsLaidOutByItsAreaOrByColumns) {
    auto byWed = cli({"png", "AREA.TIS", "--out", "wed"});
    ASSERT_EQ(byWed.status, 0) << byWed.err;
    auto byColumns = cli({"png", "AREA.TIS", "--columns", "2", "--out", "columns"});
    ASSERT_EQ(byColumns.status, 0) << byColumns.err;

    // Each tile's colour on a 64 x 64 square, `across` tiles a row.
    auto laidOut = [](int across) {
        const int down = 6 / across;
        Pixels p{
            static_cast<std::uint32_t>(across * 64), static_cast<std::uint32_t>(down * 64), {}};
        for (int y = 0; y < down * 64; ++y)
            for (int x = 0; x < across * 64; ++x)
                p.rgba.push_back(tileRgba(y / 64 * across + x / 64));
        return p;
    };
    expectPixels("wed", {{"AREA", laidOut(3)}});
    expectPixels("columns", {{"AREA", laidOut(2)}});
}

TEST_F(PngCli, OverrideWinsUnlessTurnedOff) {
    ASSERT_EQ(cli({"png", "PIC.BMP", "--out", "over"}).status, 0);
    ASSERT_EQ(cli({"png", "PIC.BMP", "--no-override", "--out", "archive"}).status, 0);
    expectPixels("over", {{"PIC", {2, 1, {kBlue, kBlue}}}});
    expectPixels("archive", {{"PIC", {2, 1, {kRed, kRed}}}});
}

TEST_F(PngCli, NonPictureNamedWholeFailsWhileAPatternSkipsIt) {
    auto named = cli({"png", "SWORD.ITM", "--out", "named"});
    EXPECT_EQ(named.status, 1);
    EXPECT_NE(named.err.find("SWORD.ITM: not a picture"), std::string::npos) << named.err;
    EXPECT_TRUE(filesIn("named").empty());

    // A* names ANIM.BAM, AREA.WED and AREA.TIS: the WED is passed over.
    auto pattern = cli({"png", "A*", "--out", "pattern"});
    EXPECT_EQ(pattern.status, 0) << pattern.err;
    EXPECT_EQ(pattern.err, "");
    EXPECT_EQ(filesIn("pattern"),
              (std::set<std::string>{"ANIM-0.png", "ANIM-1.png", "ANIM-2.png", "AREA.png"}));
}

TEST_F(PngCli, DamagedPictureIsAnErrorNamingIt) {
    auto r = cli({"png", "BROKEN.BAM", "ANIM.BAM", "--out", "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("BROKEN.BAM"), std::string::npos) << r.err;
    // The damaged one leaves no file; the sound one beside it is still written.
    EXPECT_EQ(filesIn("out"), (std::set<std::string>{"ANIM-0.png", "ANIM-1.png", "ANIM-2.png"}));
}

TEST_F(PngCli, AnyNumberOfJobsWritesTheFilesAndLinesOfOne) {
    // Many pictures in override/, damaged ones among them, and a still whose
    // name is an animation's frame's: the later of the two is numbered.
    for (int k = 0; k < 24; ++k) {
        testing::BamSpec b;
        b.palette = {{0, 255, 0}, {static_cast<std::uint8_t>(k * 10), 0, 0}};
        b.frames = {{2, 2, 0, 0, {1, 1, 0, 1}, false}, {1, 1, 0, 0, {1}, false}};
        b.cycles = {{0, 1}, {1}};
        Bytes bytes = testing::bamBytes(b);
        if (k % 7 == 3) bytes.resize(40);
        testing::writeFile(game() / "override" / ("B" + std::to_string(k) + ".bam"), bytes);
    }
    testing::writeFile(game() / "override" / "ANIM-1.bmp", bmp(kWhite));
    testing::writeFile(game() / "override" / "B5-c0.bmp", bmp(kRed));

    auto tree = [&](const std::string& rel) {
        std::map<std::string, Bytes> files;
        for (const auto& e : fs::directory_iterator(work() / rel))
            files[e.path().filename().string()] = testing::readFile(e.path());
        return files;
    };
    // The closing line without its folder and time.
    auto untimed = [](std::string out) { return out.substr(0, out.rfind(" into ")); };
    for (const char* form : {"--frames", "--sheet"}) {
        SCOPED_TRACE(form);
        const std::string first = std::string(form + 2) + "1";
        auto one = cli({"png", "*", form, "--jobs", "1", "--out", first});
        EXPECT_EQ(one.status, 1);  // the damaged ones
        EXPECT_NE(one.err.find("B3.BAM"), std::string::npos) << one.err;
        EXPECT_GT(tree(first).size(), 40u);
        for (const char* jobs : {"2", "5"}) {
            SCOPED_TRACE(jobs);
            const std::string rel = std::string(form + 2) + jobs;
            auto many = cli({"png", "*", form, "--jobs", jobs, "--out", rel});
            EXPECT_EQ(many.status, one.status);
            EXPECT_EQ(many.err, one.err);
            EXPECT_EQ(untimed(many.out), untimed(one.out));
            EXPECT_TRUE(tree(rel) == tree(first));
        }
    }
    EXPECT_EQ(filesIn("frames1").count("ANIM-1~2.png"), 1u);
}

#if !defined(_WIN32)
// The address space (KiB) harrowdig-cli needs to start at all: its shared
// libraries' mappings, FFmpeg's and the codecs' it loads among them where the
// sound decoders are built.
long startingAddressSpace(const fs::path& cwd) {
    long low = 8 * 1024, high = 1024 * 1024;  // fails at low, runs at high
    while (high - low > 1024) {
        const long mid = (low + high) / 2;
        auto r = testing::runProgram(
            {"/bin/sh", "-c", "ulimit -v " + std::to_string(mid) + " && exec \"$0\" --version",
             HARROWDIG_CLI},
            cwd, cwd);
        (r.status == 0 ? high : low) = mid;
    }
    return high;
}
#endif

#if !defined(_WIN32)  // the limit is set with the POSIX shell's ulimit
// Each cycle's sheet is written as it is made: 12 cycles of a 24 MiB sheet
// each are 288 MiB together, and the tool runs within 160 MiB of address
// space beyond what it needs to start.
TEST(PngSheets, AreWrittenOneAtATime) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
#endif
    testing::TempDir root;
    fs::create_directories(root.path() / "game" / "data");
    fs::create_directories(root.path() / "work");
    testing::BamSpec anim;
    anim.palette = {{0, 0, 0}, {255, 0, 0}};
    testing::BamFrameSpec big{512, 512, 0, 0, std::vector<std::uint8_t>(512 * 512, 0), true};
    big.indices[0] = 1;
    anim.frames = {big, {1, 1, 0, 0, {1}, false}};
    anim.cycles.assign(12, std::vector<std::uint16_t>(24, 0));  // each 12288 x 512
    testing::BifSpec bif;
    bif.entries = {entry(0, kBam, testing::bamBytes(anim))};
    testing::writeFile(root.path() / "game" / "data" / "Anim.bif", testing::bifBytes(bif));
    testing::KeySpec key;
    testing::KeyBif b;
    b.path = "data\\Anim.bif";
    key.bifs.push_back(b);
    key.resources = {res("BIG", kBam, 0, 0)};
    testing::writeFile(root.path() / "game" / "chitin.key", testing::keyBytes(key));

    const long limit = startingAddressSpace(root.path() / "work") + 160 * 1024;
    auto r = testing::runProgram(
        {"/bin/sh", "-c", "ulimit -v " + std::to_string(limit) + " && exec \"$@\"", "sh",
         HARROWDIG_CLI, "--game", (root.path() / "game").string(), "png", "BIG.BAM", "--sheet",
         "--out", "sheets"},
        root.path() / "work", root.path() / "wine");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::size_t written = 0;
    for (const auto& e : fs::directory_iterator(root.path() / "work" / "sheets"))
        written += e.path().extension() == ".png";
    EXPECT_EQ(written, 12u);
}
#endif

}  // namespace
}  // namespace hd
