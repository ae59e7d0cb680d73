// Damaged and hostile game files, and output folders in the way, through
// harrowdig-cli as a user runs it: each row is one damage and what the user
// should see. Whatever the row, nothing is written outside the work folder,
// files already written stay, and the game folder is only read.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>

#include "gamewriter.h"
#include "run_tool.h"

namespace hd {
namespace {

namespace fs = std::filesystem;
using namespace hd::testing;

// The inputs a row may damage before they are written out: the key, the single archive, the string
// table, and registry text for the Wine prefix.
struct Files {
    KeySpec key;
    BifSpec bif;
    TlkSpec tlk;
    std::string systemReg;  // written into the Wine prefix when not empty
};

// One case of the table. damage edits the files from baseFiles, prepare may put things in the work
// folder first, and the rest is what the run must show. Here status 0 is success and 1 a refused
// input.
struct Row {
    const char* what;
    std::function<void(Files&)> damage;
    std::function<void(const fs::path& work)> prepare;  // what stands in the work folder
    std::vector<std::string> args;                      // after "--game GAME" unless noGame
    // When set, no --game is given, so the program has to find the game itself, here through the
    // system.reg text the row supplies.
    bool noGame;
    int status;
    std::vector<std::string> errHolds;    // the error line names the file and the problem
    std::vector<std::string> filesAfter;  // files that must exist in the work folder after
};

// A failing row is named by what it does, not shown as bytes.
void PrintTo(const Row& r, std::ostream* os) {
    *os << r.what;
}

// A key naming one archive and three resources at its entries 0..2: two of type 1000 and one of
// type 1001, which the intact row expects as .BAM and .WED files. Entry 1 holds 70000 bytes, far
// more than the others, and rows refer to entries and resources by these indexes.
Files baseFiles() {
    Files f;
    f.key.bifs = {{"data\\DEFAULT.bif"}};
    f.key.resources = {res("ONE", 1000, 0, 0), res("TWO", 1000, 0, 1), res("THREE", 1001, 0, 2)};
    f.bif.entries = {entry(0, 1000, pattern(100, 1)), entry(1, 1000, pattern(70000, 2)),
                     entry(2, 1001, pattern(9, 3))};
    f.tlk.strings = {"zero", "one"};
    return f;
}

class CliBadInputs : public ::testing::TestWithParam<Row> {};

TEST_P(CliBadInputs, RefusedClearlyOrHandled) {
    const Row& row = GetParam();
    Files f = baseFiles();
    row.damage(f);
#ifdef _WIN32
    // Windows reads its own registry, not Wine's file.
    if (!f.systemReg.empty()) GTEST_SKIP() << "a system.reg case";
#endif
    // The end of the test expects exactly three entries under root: game, work and wine.
    TempDir root;
    const fs::path game = root.path() / "game", work = root.path() / "work",
                   wine = root.path() / "wine";
    fs::create_directories(work);
    fs::create_directories(wine);
    writeFile(game / "chitin.key", keyBytes(f.key));
    writeFile(game / "data" / "DEFAULT.bif", bifBytes(f.bif));
    writeFile(game / "Dialog.tlk", tlkBytes(f.tlk));
    // Only rows that set systemReg write this file, so in every other row the prefix holds no
    // registry value.
    if (!f.systemReg.empty()) writeFile(wine / "system.reg", bytesOf(f.systemReg));
    if (row.prepare) row.prepare(work);

    std::vector<std::string> args = {HARROWDIG_CLI};
    if (!row.noGame) args.insert(args.end(), {"--game", game.string()});
    args.insert(args.end(), row.args.begin(), row.args.end());
    Ran r = runProgram(args, work, wine);

    EXPECT_EQ(r.status, row.status) << row.what << "\n" << r.err;
    for (const auto& text : row.errHolds)
        EXPECT_NE(r.err.find(text), std::string::npos) << row.what << ": " << r.err;
    if (row.status != 0) {
        // One line, no crash report.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << row.what << ": " << r.err;
    }
    for (const auto& file : row.filesAfter)
        EXPECT_TRUE(fs::exists(work / file)) << row.what << ": " << file;
    // Nothing outside the work folder; the game folder holds what it held.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 3)
        << row.what;
    // chitin.key, Dialog.tlk, the data folder and data/DEFAULT.bif make four, so any file added
    // anywhere in the game folder changes the count.
    EXPECT_EQ(
        std::distance(fs::recursive_directory_iterator(game), fs::recursive_directory_iterator()),
        4)
        << row.what;
}

// Each row gives, in order: what, damage, prepare, args, noGame, status, errHolds, filesAfter.
const Row kRows[] = {
    {"intact archive extracts",
     [](Files&) {},
     {},
     {"extract", "DEFAULT.bif"},
     false,
     0,
     {},
     {"DEFAULT/ONE.BAM", "DEFAULT/TWO.BAM", "DEFAULT/THREE.WED", "DEFAULT.log"}},
    {"archive cut inside its entry count",
     [](Files& f) { f.bif.truncateTo = 10; },
     {},
     {"extract", "DEFAULT.bif"},
     false,
     1,
     {"DEFAULT"},
     {}},
    {"archive cut inside the entry table",
     [](Files& f) { f.bif.truncateTo = 30; },
     {},
     {"extract", "DEFAULT.bif"},
     false,
     1,
     {"DEFAULT.bif", "runs past the end"},
     {}},
    {"entry count 2^31 - 1",
     [](Files& f) { f.bif.count = 0x7FFFFFFF; },
     {},
     {"list", "DEFAULT.bif"},
     false,
     1,
     {"DEFAULT.bif", "2147483647 entries"},
     {}},
    {"a resource past the end keeps the files before it",
     [](Files& f) { f.bif.entries[1].size = 1 << 30; },
     {},
     {"extract", "DEFAULT.bif"},
     false,
     1,
     {"DEFAULT.bif", "entry 1"},
     {"DEFAULT/ONE.BAM", "DEFAULT.log"}},
    {"negative offset",
     [](Files& f) { f.bif.entries[0].offset = -4; },
     {},
     {"extract", "DEFAULT.bif", "ONE.BAM"},
     false,
     1,
     {"DEFAULT.bif"},
     {}},
    {"offset and size wrap when added",
     [](Files& f) {
         // Both are 2^31 - 1, so offset plus size is 0xFFFFFFFE, past what a signed 32-bit sum can
         // hold; TWO.BAM, written before entry 2, must still be there.
         f.bif.entries[2].offset = 0x7FFFFFFF;
         f.bif.entries[2].size = 0x7FFFFFFF;
     },
     {},
     {"extract", "DEFAULT.bif"},
     false,
     1,
     {"entry 2"},
     {"DEFAULT/TWO.BAM"}},
    {"key cut inside its header",
     [](Files& f) { f.key.truncateTo = 21; },
     {},
     {"extract", "DEFAULT.bif"},
     false,
     1,
     {"chitin.key"},
     {}},
    {"hostile resource names stay inside",
     [](Files& f) {
         // Parent steps, an absolute path and a drive letter with raw bytes. The expected files
         // show the first two written inside DEFAULT, with each backslash or slash turned into
         // '_'.
         f.key.resources[0].name = "..\\..\\..";
         f.key.resources[1].name = "/tmp/x";
         f.key.resources[2].name = "C:\x01\xFF";
     },
     {},
     {"extract", "DEFAULT.bif"},
     false,
     0,
     {},
     {"DEFAULT/.._.._...BAM", "DEFAULT/_tmp_x.BAM"}},
    {"an output file name that is a folder",
     [](Files&) {},
     [](const fs::path& w) { fs::create_directories(w / "DEFAULT" / "TWO.BAM"); },
     {"extract", "DEFAULT.bif"},
     false,
     1,
     {"TWO.BAM", "Path/File access error"},
     {"DEFAULT/ONE.BAM"}},
    {"a file in place of the output folder",
     [](Files&) {},
     [](const fs::path& w) { writeFile(w / "DEFAULT", Bytes{1}); },
     {"extract", "DEFAULT.bif"},
     false,
     1,
     {"DEFAULT", "is a file, not a folder"},
     {}},
    {"a file in place of WorkDir",
     [](Files&) {},
     [](const fs::path& w) { writeFile(w / "WorkDir", Bytes{1}); },
     {"extract", "DEFAULT.bif", "ONE.BAM"},
     false,
     1,
     {"WorkDir"},
     {}},
    {"string table cut short is an error naming it",
     [](Files& f) { f.tlk.truncateTo = 50; },
     {},
     {"string", "1"},
     false,
     1,
     {"Dialog.tlk", "runs past the end"},
     {}},
    {"a NUL inside the registry value is a bad file name, not a shorter path",
     [](Files& f) {
         // The C++ text puts a backslash and a 0 into the value, and the row's name says the
         // program reads this as a NUL inside the path and must refuse it.
         f.systemReg =
             "WINE REGISTRY Version 2\n"
             "[Software\\\\Microsoft\\\\DirectPlay\\\\Applications\\\\Baldur's Gate]\n"
             "\"Path\"=\"..\\\\game\\0\\\\\"\n";
     },
     {},
     {"archives"},
     true,
     1,
     {"52 : Bad file name"},
     {}},
    {"a damaged system.reg finds no game",
     [](Files& f) {
         // The Path value has no closing quote.
         f.systemReg =
             "WINE REGISTRY Version 2\n"
             "[Software\\\\Microsoft\\\\DirectPlay\\\\Applications\\\\Baldur's Gate]\n"
             "\"Path\"=\"C:\\\\unterminated\n";
     },
     {},
     {"archives"},
     true,
     1,
     {"no game found"},
     {}},
};

// Test names come from what, with every character that is not a letter or digit turned into '_',
// the only characters such names may hold.
INSTANTIATE_TEST_SUITE_P(Cli, CliBadInputs, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace
}  // namespace hd
