// Hostile game folders through harrowdig-cli: names built to collide or to
// reach a terminal, keys and pictures that say nothing is there, links and
// leftovers where the output goes. Each row is one input and what the user
// must see. Whatever the row, the output is valid UTF-8 holding no escape
// code, and nothing is written outside the work folder.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>

#include "gamewriter.h"
#include "hostfs.h"
#include "run_tool.h"
#include "text.h"
#ifdef HARROWDIG_PICTURES
#include "picturewriter.h"
#endif

namespace hd {
namespace {

namespace fs = std::filesystem;
using namespace hd::testing;

constexpr std::int16_t kBam = 1000, kMos = 1004, kItm = 1005, kTis = 1003;

// A game folder: its key, its archives' bytes and any other file, by their
// paths below the folder.
struct Game {
    // The name is UTF-8 text, turned into a host path when the folder is created, so one row can
    // give it bytes that are not UTF-8.
    std::string folder = "game";
    KeySpec key;
    // Keys are paths with forward slashes, relative to the game folder. A row may add, replace or
    // erase entries.
    std::map<std::string, Bytes> files;
};

// One hostile case. An empty vector in it checks nothing, and a -1 line count is not checked.
struct Row {
    const char* what;
    std::function<void(Game&)> make;
    // Runs after the game is written and before the tool starts, and may be empty.
    std::function<void(const fs::path& work)> prepare;  // what stands in the work folder
    std::vector<std::string> args;                      // after "--game GAME"
    int status;
    std::vector<std::string> errHolds;
    std::vector<std::string> outHolds;
    std::vector<std::string> filesAfter;  // in the work folder
    std::vector<std::string> filesGone;
    int outLines = -1;  // lines of the output, where they count
    int errLines = -1;  // lines of the error output, where they count
};

// Lets gtest print a row by its description in failure messages, instead of dumping its bytes.
void PrintTo(const Row& r, std::ostream* os) {
    *os << r.what;
}

// DEFAULT.bif with three resources whose names are given, ITM each, and a
// string table.
Game itemsNamed(std::vector<std::string> names) {
    Game g;
    g.key.bifs = {{"data\\DEFAULT.bif"}};
    BifSpec bif;
    for (std::size_t k = 0; k < names.size(); ++k) {
        const int i = static_cast<int>(k);
        g.key.resources.push_back(res(names[k], kItm, 0, i));
        // Entry k is 10 + k bytes long, so each resource's size and contents differ from the
        // others'.
        bif.entries.push_back(entry(i, kItm, pattern(10 + k, static_cast<unsigned>(k))));
    }
    g.files["data/DEFAULT.bif"] = bifBytes(bif);
    g.files["Dialog.tlk"] = tlkBytes(TlkSpec{{"zero", "one"}});
    return g;
}

Game plain() {
    return itemsNamed({"ONE", "TWO", "THREE"});
}

std::size_t lines(const std::string& s) {
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

class CliHostile : public ::testing::TestWithParam<Row> {};

TEST_P(CliHostile, RefusedClearlyOrHandledSafely) {
    const Row& row = GetParam();
    Game g = plain();
    row.make(g);
    TempDir root;
    // Creates exactly three folders beside each other: the game, the work folder and wine. The
    // check at the end relies on that count.
    const fs::path game = root.path() / hostPathFromUtf8(g.folder), work = root.path() / "work",
                   wine = root.path() / "wine";
    fs::create_directories(work);
    fs::create_directories(wine);
    fs::create_directories(game);
    writeFile(game / "chitin.key", keyBytes(g.key));
    for (const auto& [path, bytes] : g.files) {
        fs::create_directories((game / path).parent_path());
        writeFile(game / path, bytes);
    }
    // Runs before the tool starts, so the tool finds the links and leftovers already in place.
    if (row.prepare) row.prepare(work);

    std::vector<std::string> args = {HARROWDIG_CLI, "--game", displayPath(game)};
    args.insert(args.end(), row.args.begin(), row.args.end());
    Ran r = runProgram(args, work, wine);

    EXPECT_EQ(r.status, row.status) << r.err;
    for (const auto& text : row.errHolds)
        EXPECT_NE(r.err.find(text), std::string::npos) << text << " in\n" << r.err;
    for (const auto& text : row.outHolds)
        EXPECT_NE(r.out.find(text), std::string::npos) << text << " in\n" << r.out;
    if (row.outLines >= 0) {
        EXPECT_EQ(lines(r.out), static_cast<std::size_t>(row.outLines)) << r.out;
    }
    if (row.errLines >= 0) {
        EXPECT_EQ(lines(r.err), static_cast<std::size_t>(row.errLines)) << r.err;
    }
    for (const auto& file : row.filesAfter)
        EXPECT_TRUE(fs::exists(work / hostPathFromUtf8(file))) << file;
    for (const auto& file : row.filesGone)
        EXPECT_FALSE(fs::exists(work / hostPathFromUtf8(file))) << file;
    // What a script or a terminal reads: UTF-8, and no control sequence.
    for (const std::string* s : {&r.out, &r.err}) {
        EXPECT_EQ(validUtf8(*s), *s);
        EXPECT_EQ(s->find('\x1B'), std::string::npos) << *s;
    }
    // Nothing new may appear beside the three folders. A write that escaped the work folder, such
    // as one through a link, would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 3);
}

const Row kRows[] = {
    {"names that come out alike keep apart in extract of names",
     [](Game& g) {
         g = itemsNamed({"A/B", "A\\B", "A_B", "CON", "con"});
     },
     {},
     {"extract", "DEFAULT", "*.ITM"},
     0,
     {},
     {"Extracted 5 resources"},
     {"WorkDir/A_B.ITM", "WorkDir/A_B~1.ITM", "WorkDir/A_B~2.ITM", "WorkDir/_CON.ITM",
      "WorkDir/con~4.ITM"}},
    {"device names and C1 bytes get one rule in get",
     [](Game& g) {
         g = itemsNamed({"COM\xB9", "CONIN$", "A\x81\x8D\x8F\x90\x9D"});
     },
     {},
     {"get", "*"},
     0,
     {},
     {"Got 3 resources"},
     {"WorkDir/_COM\xC2\xB9.ITM", "WorkDir/_CONIN$.ITM", "WorkDir/A_____.ITM"}},
    {"a killed get's leftover goes at the next get",
     [](Game&) {},
     [](const fs::path& w) {
         fs::create_directories(w / "WorkDir");
         // This leftover partial file from a killed run must be gone once the next get into the
         // same folder has finished.
         writeFile(w / "WorkDir" / ".ONE.ITM.99999999-5.hdpart", Bytes{1});
     },
     {"get", "ONE.ITM"},
     0,
     {},
     {},
     {"WorkDir/ONE.ITM"},
     {"WorkDir/.ONE.ITM.99999999-5.hdpart"}},
    {"tabs and line breaks in names keep list's columns",
     [](Game& g) {
         g = itemsNamed({"T\tAB", "N\nL", "C\rR"});
     },
     {},
     {"list", "DEFAULT"},
     0,
     {},
     {"0\tT\\tAB.ITM\t", "1\tN\\nL.ITM\t", "2\tC\\rR.ITM\t"},
     {},
     {},
     3},
    {"string sends no escape code to the terminal",
     [](Game& g) {
         g.files["Dialog.tlk"] = tlkBytes(TlkSpec{{"zero", "red \x1B[31mtext\x07"}});
     },
     {},
     {"string", "1"},
     0,
     {},
     {"red \\x1b[31mtext\\x07\n"}},
    {"strings sends no escape code either",
     [](Game& g) {
         g.files["Dialog.tlk"] = tlkBytes(TlkSpec{{"zero", "red \x1B[31mtext\x7F"}});
     },
     {},
     {"strings", "red"},
     0,
     {},
     {"1\tred \\x1b[31mtext\\x7f\n"}},
    {"strings --json of an Enhanced Edition table that is not UTF-8",
     [](Game& g) {
         g.files.erase("Dialog.tlk");
         g.files["lang/en_US/dialog.tlk"] = tlkBytes(TlkSpec{{"zero", "bad \xFF\xC3 end"}});
     },
     {},
     {"strings", "bad", "--json"},
     0,
     {},
     {"{\"number\":1,\"text\":\"bad \xEF\xBF\xBD\xEF\xBF\xBD end\","}},
#ifndef _WIN32
    // Only a Linux folder name can be bytes that are not UTF-8.
    {"archives --json of a game folder whose name is not UTF-8",
     [](Game& g) { g.folder = "game\xFF"; },
     {},
     {"archives", "--json"},
     0,
     {},
     {"game\xEF\xBF\xBD"}},
    {"a link in place of the archive's folder is refused",
     [](Game&) {},
     [](const fs::path& w) {
         fs::create_directories(w / "elsewhere");
         fs::create_directory_symlink(w / "elsewhere", w / "DEFAULT");
     },
     {"extract", "DEFAULT"},
     1,
     {"DEFAULT: is a link, not a folder"},
     {},
     {},
     {"elsewhere/ONE.ITM", "DEFAULT.log"},
     -1,
     1},
    {"a link at the log's name is replaced, not written through",
     [](Game&) {},
     [](const fs::path& w) {
         writeFile(w / "precious", Bytes{'k'});
         fs::create_symlink(w / "precious", w / "DEFAULT.log");
     },
     {"extract", "--all"},
     0,
     {},
     {"Extracted 1 archive"},
     {"DEFAULT/ONE.ITM"}},
#endif
    {"an empty key fails extract --all",
     [](Game& g) { g.key.truncateTo = 0; },
     {},
     {"extract", "--all"},
     1,
     {"chitin.key", "the header runs past the end"},
     {},
     {},
     {},
     -1,
     1},
    {"a key cut in its archive table fails extract --all",
     [](Game& g) { g.key.truncateTo = 30; },
     {},
     {"extract", "--all"},
     1,
     {"chitin.key", "the table of 1 archives"},
     {},
     {},
     {},
     -1,
     1},
    {"a missing archive is one line with its count",
     [](Game& g) {
         g.key.bifs.push_back({"data\\GONE.bif"});
         for (int k = 0; k < 5; ++k)
             g.key.resources.push_back(res("LOST" + std::to_string(k), kItm, 1, k));
     },
     {},
     {"get", "*"},
     1,
     {"GONE.bif", "not on disk", "for 5 resources"},
     {"Got 3 resources"},
     {"WorkDir/ONE.ITM"},
     {},
     -1,
     1},
    {"an archive name with an escape code reaches the error line written out",
     [](Game& g) {
         g.key.bifs.push_back({"data\\G\x1B[2J.bif"});
         g.key.resources.push_back(res("LOST", kItm, 1, 0));
     },
     {},
     {"get", "LOST.ITM"},
     1,
     {"G\\x1b[2J.bif"},
     {},
     {},
     {},
     -1,
     1},
#ifdef HARROWDIG_PICTURES
    {"png of names that match no picture",
     [](Game&) {},
     {},
     {"png", "T*"},
     1,
     {"none of the 2 resources named is a picture"},
     {},
     {},
     {},
     -1,
     1},
    {"png of a BAM of no frames",
     [](Game& g) {
         g.key.resources.push_back(res("EMPTY", kBam, 0, 3));
         BifSpec bif;
         for (int k = 0; k < 3; ++k)
             bif.entries.push_back(entry(k, kItm, pattern(4)));
         // A BAM that has a palette but no frames, placed after the three items so their positions
         // stay 0 to 2.
         bif.entries.push_back(entry(3, kBam, bamBytes(BamSpec{{{0, 0, 0}}, 0, {}, {}, {}})));
         g.files["data/DEFAULT.bif"] = bifBytes(bif);
     },
     {},
     {"png", "EMPTY.BAM"},
     1,
     {"EMPTY.BAM", "no pixels"},
     {},
     {},
     {},
     -1,
     1},
    {"png of a tileset of no tiles",
     [](Game& g) {
         g.key.resources.push_back(res("NOTILES", kTis, 0, 3));
         BifSpec bif;
         for (int k = 0; k < 3; ++k)
             bif.entries.push_back(entry(k, kItm, pattern(4)));
         // A tileset holding no tiles. The error only has to name the resource.
         bif.entries.push_back(entry(3, kTis, tisBytes({}, true)));
         g.files["data/DEFAULT.bif"] = bifBytes(bif);
     },
     {},
     {"png", "NOTILES.TIS"},
     1,
     {"NOTILES.TIS"},
     {},
     {},
     {},
     -1,
     1},
    {"png --sheet of a cycle too wide to draw",
     [](Game& g) {
         g.key.resources.push_back(res("WIDE", kBam, 0, 3));
         BamSpec wide{{{0, 0, 0}, {255, 0, 0}}, 0, {}, {{0, 1}, {0}}, {}};
         // The two frames' offsets are the extremes of the signed 16-bit range. Cycle 0 holds both
         // frames and fails, while cycle 1 holds only frame 0 and is still written.
         wide.frames = {{1, 1, 32767, 32767, {1}, false}, {1, 1, -32768, -32768, {1}, false}};
         BifSpec bif;
         for (int k = 0; k < 3; ++k)
             bif.entries.push_back(entry(k, kItm, pattern(4)));
         bif.entries.push_back(entry(3, kBam, bamBytes(wide)));
         g.files["data/DEFAULT.bif"] = bifBytes(bif);
     },
     {},
     {"png", "WIDE.BAM", "--sheet"},
     1,
     {"WIDE.BAM: cycle 0"},
     {},
     {"WorkDir/WIDE-c1.png"},
     {"WorkDir/WIDE-c0.png"},
     -1,
     1},
    {"a missing texture page names the picture that needs it",
     [](Game& g) {
         g.key.resources.push_back(res("PAGED", kMos, 0, 3));
         BifSpec bif;
         for (int k = 0; k < 3; ++k)
             bif.entries.push_back(entry(k, kItm, pattern(4)));
         // The MOS refers to texture page 45, which the game does not hold, so the error names the
         // PVRZ file by that number.
         bif.entries.push_back(entry(3, kMos, mosV2Bytes(4, 4, {{45, 0, 0, 4, 4, 0, 0}})));
         g.files["data/DEFAULT.bif"] = bifBytes(bif);
     },
     {},
     {"png", "PAGED.MOS"},
     1,
     {"PAGED.MOS: ", "MOS0045.PVRZ"},
     {},
     {},
     {},
     -1,
     1},
    {"a picture that is not one says so without a device error",
     [](Game& g) {
         g.key.resources.push_back(res("FAKE", kBam, 0, 3));
         BifSpec bif;
         for (int k = 0; k < 3; ++k)
             bif.entries.push_back(entry(k, kItm, pattern(4)));
         // The signature says BAM, but the version is one the reader does not know. The data is
         // padded with zero bytes to 64.
         Bytes fake = {'B', 'A', 'M', ' ', 'V', '9', ' ', ' '};
         fake.resize(64, 0);
         bif.entries.push_back(entry(3, kBam, fake));
         g.files["data/DEFAULT.bif"] = bifBytes(bif);
     },
     {},
     {"png", "FAKE.BAM"},
     1,
     {"FAKE.BAM", "(321 : Invalid file format)"},
     {},
     {},
     {},
     -1,
     1},
#endif
};

// Each test is named after its row's description, with every character that is not a letter or
// digit turned into an underscore.
INSTANTIATE_TEST_SUITE_P(Cli, CliHostile, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace
}  // namespace hd
