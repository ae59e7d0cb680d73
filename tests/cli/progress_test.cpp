// The progress line: what it draws for a state and when it redraws, on a fake
// clock; then the real harrowdig-cli on a pseudo-terminal, on a game whose one
// resource is several MiB.
#include "progress.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "gamewriter.h"
#ifdef HARROWDIG_MEDIA
#include "soundwriter.h"
#endif
#include "run_tool.h"
#endif

namespace hd::cli {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressLine::Clock;

// Sizes below are built from this, so 3 * kMiB is the "3.0 MiB" the expected lines show and 6 *
// kMiB + 5 is the 6291461 bytes the closing line counts.
constexpr std::int64_t kMiB = 1024 * 1024;

// One row of the table: `what` describes the case and becomes its test name, the next four fields
// are format's inputs, and `line` is the exact text format must return.
struct LineCase {
    const char* what;
    std::string label;
    std::int64_t done, total;
    Clock::duration elapsed;
    std::string line;
};

// GoogleTest finds this overload by argument lookup when it prints a failing parameter; printing
// only the description keeps the message readable instead of a dump of the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.what;
}

class ProgressLineFormat : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineFormat, DrawsTheShareTheBytesTheRateAndTheTimeLeft) {
    const LineCase& c = GetParam();
    EXPECT_EQ(ProgressLine::format(c.label, c.done, c.total, c.elapsed), c.line);
}

// Each case traced: half way, 1.5 MiB in 1 s is 1.5 MiB/s and the 1.5 MiB left take 0:01. In the
// slow case, 1024 B in 10 s shows as 102 B/s, but the time left uses the unrounded 102.4 B/s:
// 104856576 B left / 102.4 = 1023990 s = 284:26:30. Each of the ten cells is a tenth of the total.
// An empty total shows 0% and no rate even after a second. A name longer than nine bytes keeps
// nine and adds "...", backing off to eight when the ninth would split the two bytes of a UTF-8
// character.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressLineFormat,
    ::testing::Values(LineCase{"at the start: no rate yet", "AREA0100", 0, 3 * kMiB, 0s,
                               "[..........]   0%  0 B of 3.0 MiB  AREA0100"},
                      LineCase{
                          "half way after a second", "AREA0100", 3 * kMiB / 2, 3 * kMiB, 1s,
                          "[#####.....]  50%  1.5 MiB of 3.0 MiB  1.5 MiB/s  0:01 left  AREA0100"},
                      LineCase{"slow, hours left", "", 1024, 100 * kMiB, 10s,
                               "[..........]   0%  1.0 KiB of 100.0 MiB  102 B/s  284:26:30 left"},
                      LineCase{"done", "X.BMP", 700, 700, 2s,
                               "[##########] 100%  700 B of 700 B  350 B/s  0:00 left  X.BMP"},
                      LineCase{"empty task", "", 0, 0, 1s, "[..........]   0%  0 B of 0 B"},
                      LineCase{"a long name keeps its start", "AVERYLONGNAME.BIF", 0, 10, 0s,
                               "[..........]   0%  0 B of 10 B  AVERYLONG..."},
                      LineCase{"a long name is cut between characters", "ABCDEFGH\xC3\xA9X.BIF", 0,
                               10, 0s, "[..........]   0%  0 B of 10 B  ABCDEFGH..."},
                      LineCase{"a name's escape code is written out", "\x1B]0;X.ITM", 0, 10, 0s,
                               "[..........]   0%  0 B of 10 B  \\x1b]0;X.ITM"}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
        std::string name;
        // Test names may hold only letters, digits and underscores, so every other character of
        // the description becomes '_'.
        for (const char* c = info.param.what; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(ProgressLineText, BytesAndClock) {
    // Below 1024 a count stays in whole bytes; from 1024 up it is divided by 1024 for each unit
    // and shown with one decimal, so 1536 / 1024 gives 1.5 KiB.
    EXPECT_EQ(ProgressLine::bytesText(1023), "1023 B");
    EXPECT_EQ(ProgressLine::bytesText(1536), "1.5 KiB");
    EXPECT_EQ(ProgressLine::bytesText(5.0 * 1024 * kMiB), "5.0 GiB");
    // Minutes and seconds, with hours added only from an hour up: 3662 s is 1 h 1 min 2 s. A
    // negative count is shown as 0:00.
    EXPECT_EQ(ProgressLine::clockText(75), "1:15");
    EXPECT_EQ(ProgressLine::clockText(3600 + 62), "1:01:02");
    EXPECT_EQ(ProgressLine::clockText(-3), "0:00");
}

// A clock the test moves by hand.
struct FakeClock {
    Clock::time_point t{};
    // The callable captures this and reads t on each call, so the FakeClock must outlive any
    // ProgressLine given it, and moving t moves the time the bar sees.
    ProgressLine::Now now() {
        return [this] { return t; };
    }
};

TEST(ProgressLineRedraw, AtMostTenTimesASecondEachOverThePreviousLine) {
    std::ostringstream out;
    FakeClock clock;
    ProgressLine bar(out, clock.now());
    bar.start("BIG", 1000 * kMiB);
    EXPECT_EQ(bar.redraws(), 1);  // at once, so a long first piece shows its name

    // A piece every 7 ms for two seconds: 20 more redraws, not 285.
    for (int i = 1; i <= 285; ++i) {
        clock.t += 7ms;
        bar.add(kMiB);
    }
    // The interval runs from the last redraw: 15 pieces of 7 ms are the first step at or past 100
    // ms, so the bar redraws at pieces 15, 30, …, 285. That is 19 redraws plus the one at start,
    // and the last one shows all 285 MiB.
    EXPECT_EQ(bar.redraws(), 20);

    // Each redraw starts by going back and erasing, and none ends a line.
    const std::string drawn = out.str();
    std::size_t erases = 0;
    for (std::size_t at = drawn.find("\r\033[K"); at != std::string::npos;
         at = drawn.find("\r\033[K", at + 1))
        ++erases;
    EXPECT_EQ(erases, 20u);
    EXPECT_EQ(drawn.find('\n'), std::string::npos);
    EXPECT_NE(drawn.rfind("285.0 MiB of 1000.0 MiB"), std::string::npos) << drawn;

    // A burst within the same tenth of a second draws nothing more.
    bar.add(kMiB);
    bar.add(kMiB);
    EXPECT_EQ(bar.redraws(), 20);

    bar.finish();
    // finish writes only the four bytes of a carriage return and an erase-line sequence, with no
    // newline, so whatever is written next starts at the beginning of the cleared line.
    EXPECT_EQ(out.str().substr(drawn.size()), "\r\033[K");
    bar.finish();  // nothing shown: nothing to erase
    EXPECT_EQ(out.str().size(), drawn.size() + 4);
}

TEST(ProgressLineRedraw, BytesPastTheTotalShowTheTotal) {
    std::ostringstream out;
    FakeClock clock;
    ProgressLine bar(out, clock.now());
    bar.start("", 10);
    // Moving the clock a second puts the update past the redraw interval, so it is drawn, and the
    // 25 bytes are shown capped at the total of 10.
    clock.t += 1s;
    bar.update(25);
    EXPECT_NE(out.str().find("100%  10 B of 10 B"), std::string::npos) << out.str();
}

#ifndef _WIN32

namespace fs = std::filesystem;

// What a program writes to a terminal on its error output, while its standard
// output goes to a file.
struct OnTerminal {
    // Set only when forkpty fails; every other field then keeps its default.
    bool noTerminal = false;  // the system gave no pseudo-terminal
    // Stays -1 unless the child exited normally.
    int status = -1;
    // Everything read from the master side, which is the child's error output, because its
    // standard output is moved to a file.
    std::string terminal;
    std::string out;
};

// forkpty makes the pseudo-terminal the child's standard input, output and error. The child then
// points fd 1 at a capture file, so only its error output reaches the terminal that the parent
// reads.
OnTerminal runOnTerminal(const std::vector<std::string>& argv, const fs::path& cwd,
                         const fs::path& wine) {
    testing::TempDir capture;
    const fs::path outFile = capture.path() / "out";
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Exit code 127, as shells use for a command that could not be run, marks a child that
        // could not be set up or started.
        if (out < 0 || dup2(out, 1) < 0 || chdir(cwd.c_str()) != 0) _exit(127);
        // As in runProgram, the child gets a Wine prefix in the test's folder and not the user's.
        setenv("WINEPREFIX", wine.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv does not search PATH, so argv[0] must be a path to the program.
        execv(args[0], args.data());
        _exit(127);
    }
    OnTerminal r;
    if (pid < 0) {
        r.noTerminal = true;
        return r;
    }
    char buf[4096];
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0)
            r.terminal.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // EIO once the child has closed its side
    }
    // Close only after the read loop ends, so nothing the child drew is lost before waitpid reaps
    // it.
    close(master);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    // Read after the child has exited, so the file holds everything the child wrote.
    r.out = testing::readText(outFile);
    return r;
}

// A game whose single resource, HUGE of type 1, is 6 MiB + 5 bytes in BIG.bif, large enough for
// the extract commands to draw the bar.
class ProgressOnTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(work());
        fs::create_directories(wine());
        testing::KeySpec key;
        key.bifs = {{"data\\BIG.bif"}};
        key.resources = {testing::res("HUGE", 1, 0, 0)};
        testing::BifSpec bif;
        bif.entries = {testing::entry(0, 1, testing::pattern(6 * kMiB + 5))};
        testing::writeFile(game() / "chitin.key", testing::keyBytes(key));
        testing::writeFile(game() / "data" / "BIG.bif", testing::bifBytes(bif));
    }
    fs::path game() const { return root_.path() / "game"; }
    fs::path work() const { return root_.path() / "work"; }
    fs::path wine() const { return root_.path() / "wine"; }
    // Returns the argument list instead of running it, so each test chooses between a
    // pseudo-terminal and plain pipes.
    std::vector<std::string> cli(std::vector<std::string> args) const {
        args.insert(args.begin(), {HARROWDIG_CLI, "--game", game().string()});
        return args;
    }

    testing::TempDir root_;
};

// Naming the archive labels the line "BIG" and writes under BIG/. Naming the resource too labels
// it "HUGE.BMP", so type 1 is shown as BMP, and writes under WorkDir/.
TEST_F(ProgressOnTerminal, DrawsBytesOnTheErrorOutputAndErasesItsLine) {
    for (const auto& args : {std::vector<std::string>{"extract", "big"},
                             std::vector<std::string>{"extract", "big", "huge.bmp"}}) {
        SCOPED_TRACE(args.back());
        OnTerminal r = runOnTerminal(cli(args), work(), wine());
        if (r.noTerminal) GTEST_SKIP() << "no pseudo-terminal here";
        ASSERT_EQ(r.status, 0) << r.terminal;
        // rfind at position 0 is a prefix test: the terminal's first bytes are an erase followed
        // by the bar's opening bracket.
        EXPECT_EQ(r.terminal.rfind("\r\033[K[", 0), 0u) << r.terminal;
        EXPECT_NE(r.terminal.find(" of 6.0 MiB"), std::string::npos) << r.terminal;
        const std::string label = args.size() == 3 ? "  HUGE.BMP" : "  BIG";
        EXPECT_NE(r.terminal.find(label), std::string::npos) << r.terminal;
        // The last thing on the terminal erases the line; the closing line
        // goes to standard output alone.
        EXPECT_EQ(r.terminal.substr(r.terminal.size() - 4), "\r\033[K") << r.terminal;
        EXPECT_EQ(r.out.find('\r'), std::string::npos);
        EXPECT_EQ(r.out.rfind("Extracted 1 resource (6291461 bytes)", 0), 0u) << r.out;
    }
    EXPECT_EQ(testing::readFile(work() / "BIG" / "HUGE.BMP").size(), 6u * kMiB + 5);
    EXPECT_EQ(testing::readFile(work() / "WorkDir" / "HUGE.BMP").size(), 6u * kMiB + 5);
}

TEST_F(ProgressOnTerminal, NothingWhenQuietOrWhenTheErrorOutputIsNoTerminal) {
    // --quiet leaves both the terminal and standard output empty, yet the file is still written.
    OnTerminal quiet = runOnTerminal(cli({"--quiet", "extract", "big"}), work(), wine());
    if (quiet.noTerminal) GTEST_SKIP() << "no pseudo-terminal here";
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.terminal, "");
    EXPECT_EQ(quiet.out, "");
    EXPECT_TRUE(fs::exists(work() / "BIG" / "HUGE.BMP"));

    // With the error output sent to a file rather than a terminal, no bar is drawn at all.
    testing::Ran piped = testing::runProgram(cli({"extract", "big"}), work(), wine());
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_NE(piped.out.find("Extracted 1 resource"), std::string::npos);
}

#ifdef HARROWDIG_MEDIA
// wav --jobs: the sounds converted side by side feed one line, by the bytes
// of the sounds read.
TEST_F(ProgressOnTerminal, WavSideBySideDrawsOneLineOfTheSoundsBytes) {
    const fs::path sounds = root_.path() / "sounds";
    testing::KeySpec key;
    key.bifs = {{"data\\VOICES.bif"}};
    testing::BifSpec bif;
    // 200000 mono samples, a ramp from -1000 to 999 that repeats every 2000 samples.
    std::vector<int> values(200000);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int>(i % 2000) - 1000;
    const testing::Bytes wavc =
        testing::wavcBytes({1, 22050}, testing::acmBytes(testing::plainAcm(values)));
    for (int k = 0; k < 8; ++k) {
        key.resources.push_back(testing::res("V" + std::to_string(k), 4, 0, k));
        bif.entries.push_back(testing::entry(k, 4, wavc));
    }
    testing::writeFile(sounds / "chitin.key", testing::keyBytes(key));
    testing::writeFile(sounds / "data" / "VOICES.bif", testing::bifBytes(bif));
    OnTerminal r = runOnTerminal({HARROWDIG_CLI, "--game", sounds.string(), "wav", "*", "--type",
                                  "WAV", "--jobs", "4", "--out", "voices"},
                                 work(), wine());
    if (r.noTerminal) GTEST_SKIP() << "no pseudo-terminal here";
    ASSERT_EQ(r.status, 0) << r.terminal;
    EXPECT_EQ(r.terminal.rfind("\r\033[K[", 0), 0u) << r.terminal;
    EXPECT_NE(r.terminal.find(" of 3.1 MiB"), std::string::npos) << r.terminal;
    EXPECT_EQ(r.terminal.substr(r.terminal.size() - 4), "\r\033[K") << r.terminal;
    // Each sound lasts 200000 / 22050 ≈ 9.07 s, so 8 of them make 72.6 s in total.
    EXPECT_NE(r.out.find("Wrote 8 WAV files (72.6 s of sound)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("4 at a time"), std::string::npos) << r.out;
    // A 44-byte header and 200000 samples of 2 bytes each.
    EXPECT_EQ(testing::readFile(work() / "voices" / "V7.wav").size(), 44u + 400000u);
}
#endif

#endif

}  // namespace
}  // namespace hd::cli
