// harrowdig-cli, run as a program on game folders made by the game-file writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "extract.h"
#include "gamewriter.h"
#include "registry.h"
#include "run_tool.h"
#include "selection.h"

namespace hd {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::bytesOf;

// A game whose key lists, in this table order, archives that the list sorts
// and filters; Default.bif (code 0, so position 0) and SFXSOUND.BIF are on disk.
class Cli : public ::testing::Test {
  protected:
    // Puts eight archives into the key in unsorted order, two of them (alpha and ALPHA) differing
    // only in letter case. Only Default.bif, with six entries, and sfxsound.bif, spelled in lower
    // case on disk, are written here. Dialog.tlk holds three strings.
    void SetUp() override {
        fs::create_directories(game());
        fs::create_directories(work());
        fs::create_directories(wine());
        testing::KeySpec key;
        for (const char* p :
             {"data\\Default.bif", "data\\zeta.bif", "data\\AREA010A.bif", "movies\\MOVIECD1.bif",
              "data\\alpha.bif", "data\\Missing.bif", "data\\SFXSOUND.BIF", "data\\ALPHA.bif"}) {
            testing::KeyBif b;
            b.path = p;
            key.bifs.push_back(b);
        }
        testing::BifSpec bif;
        bif.entries = {
            testing::entry(0, 1012, bytesOf("2DA V1.0\r\n0\r\nA B\r\n")),
            testing::entry(1, 1008, bytesOf("IDS V1.0\r\n0 NONE\r\n")),
            testing::entry(2, 4, testing::pattern(70000)),     // more than one piece
            testing::entry(3, 1025, testing::pattern(10, 3)),  // no extension of its own
            testing::entry(4, 1005, testing::pattern(20, 4)),
            testing::entry(5, 1007, testing::pattern(30, 5)),
        };
        key.resources = {
            testing::res("STRTGOLD", 1012, 0, 0),
            testing::res("RACE", 1008, 0, 1),
            testing::res("SOUND", 4, 0, 2),
            testing::res("ODD", 1025, 0, 3),
            testing::res("\xC7"
                         "AIN",
                         1005, 0, 4),              // C7 is a C cedilla in Windows-1252
            testing::res("..\\EVIL", 1007, 0, 5),  // a name that tries to leave the folder
        };
        testing::writeFile(game() / "chitin.key", testing::keyBytes(key));
        testing::writeFile(game() / "data" / "Default.bif", testing::bifBytes(bif));
        testing::BifSpec sfx;
        sfx.entries = {testing::entry(0, 4, testing::pattern(8))};
        testing::writeFile(game() / "data" / "sfxsound.bif", testing::bifBytes(sfx));
        // String 1 holds the Windows-1252 byte 0xE9 and string 2 a CR LF, both checked by the
        // string command's test.
        testing::writeFile(game() / "Dialog.tlk",
                           testing::tlkBytes({{"zero", "Caf\xE9", "two\r\nlines"}, {}, {}, {}}));
    }

    fs::path game() const { return root_.path() / "game"; }
    fs::path work() const { return root_.path() / "work"; }
    fs::path wine() const { return root_.path() / "wine"; }

    // The tool in the work folder on the game folder.
    testing::Ran cli(std::vector<std::string> args, fs::path cwd = {}) {
        // Options come before the command, so --game and the game folder go first and the test's
        // arguments follow.
        args.insert(args.begin(), {HARROWDIG_CLI, "--game", game().string()});
        return testing::runProgram(args, cwd.empty() ? work() : cwd, wine());
    }
    // The tool with no --game: it finds the game itself.
    testing::Ran bare(std::vector<std::string> args, const fs::path& cwd) {
        args.insert(args.begin(), HARROWDIG_CLI);
        return testing::runProgram(args, cwd, wine());
    }

    testing::TempDir root_;
};

// Every file below dir, by its path relative to dir, with its bytes.
std::map<std::string, Bytes> tree(const fs::path& dir) {
    std::map<std::string, Bytes> files;
    // Keys use '/' separators so the same expected names work on every host; only regular files
    // are kept, so an empty folder adds nothing.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[fs::relative(e.path(), dir).generic_string()] = testing::readFile(e.path());
    return files;
}

TEST_F(Cli, ArchivesListsEveryArchiveOfTheKeySortedLikeTheList) {
    // The order is listOrderLess: MOVIECD1 after Missing because 'o' follows 'i' once folded, and
    // zeta last although it alone is lower case.
    auto r = cli({"archives"});
    EXPECT_EQ(r.status, 0);
    // alpha before ALPHA: equal ignoring case, so table order stands. The
    // lettered area archive the window leaves out is named too.
    EXPECT_EQ(r.out,
              "alpha.bif\nALPHA.bif\nAREA010A.bif\nDefault.bif\nMissing.bif\nMOVIECD1.bif\n"
              "SFXSOUND.BIF\nzeta.bif\n");
    EXPECT_EQ(r.err, "");

    auto json = cli({"archives", "--json"});
    EXPECT_EQ(json.status, 0);
    // position is the index in the key's table, not the sorted place: Default.bif is 0 and
    // Missing.bif 5, though both sort elsewhere.
    EXPECT_NE(json.out.find("{\"name\":\"Default.bif\",\"path\":\"data\\\\Default.bif\","
                            "\"position\":0,\"listed\":true,\"on_disk\":true,"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"format\":\"plain\",\"entries\":6,\"tilesets\":0}"),
              std::string::npos);
    EXPECT_NE(json.out.find("{\"name\":\"Missing.bif\",\"path\":\"data\\\\Missing.bif\","
                            "\"position\":5,\"listed\":true,\"on_disk\":false}"),
              std::string::npos);
}

TEST_F(Cli, ListGivesEachEntryInTableOrderAsTextOrJson) {
    auto text = cli({"list", "DEFAULT"});
    EXPECT_EQ(text.status, 0) << text.err;
    // Columns are position, name, offset, size, type code and type text. Each offset adds the
    // previous size: 116 + 18 = 134, 134 + 18 = 152, 152 + 70000 = 70152, then 70162 and 70182.
    // Byte 0xC7 is below 0x80..0x9F's end? No: it lies above that range, so it is its own code
    // point, written as C3 87.
    EXPECT_EQ(text.out,
              "0\tSTRTGOLD.2DA\t116\t18\t1012\tUnidentified, part of Default.bif\n"
              "1\tRACE.IDS\t134\t18\t1008\tUnidentified\n"
              "2\tSOUND.WAV\t152\t70000\t4\tSounds Files,\n"
              "3\tODD. 1025\t70152\t10\t1025\tUnknow File Type, Please inform Mervane \n"
              "4\t\xC3\x87"
              "AIN.ITM\t70162\t20\t1005\tItems Definitions files\n"
              // One field a name: its backslash written out, as strings writes it.
              "5\t..\\\\EVIL.BCS\t70182\t30\t1007\tMonsters' Scripts\n");

    // --json may come before the command. The archive is named Default.bif here and DEFAULT above,
    // so the match ignores letter case and takes the name with or without its extension.
    auto json = cli({"--json", "list", "Default.bif"});
    EXPECT_EQ(json.status, 0) << json.err;
    std::istringstream lines(json.out);
    std::string first, line, last;
    std::getline(lines, first);
    while (std::getline(lines, line))
        last = line;
    EXPECT_EQ(first,
              "{\"position\":0,\"name\":\"STRTGOLD.2DA\",\"offset\":116,\"size\":18,"
              "\"code\":1012,\"type\":\"Unidentified, part of Default.bif\"}");
    EXPECT_EQ(last,
              "{\"position\":5,\"name\":\"..\\\\EVIL.BCS\",\"offset\":70182,\"size\":30,"
              "\"code\":1007,\"type\":\"Monsters' Scripts\"}");
}

TEST_F(Cli, ExtractWritesWhatTheWindowsPassWrites) {
    // 70096 is the sum of the six sizes: 18 + 18 + 70000 + 10 + 20 + 30.
    auto r = cli({"extract", "default"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Extracted 6 resources (70096 bytes) into Default, listed in "
                          "Default.log, in ",
                          0),
              0u)
        << r.out;
    EXPECT_EQ(r.err, "") << "no progress bar when stderr is no terminal";

    testing::TempDir core;
    {
        // The same extraction run in-process from a separate folder; the command line's output
        // must match it file for file.
        testing::CurrentDir in(core.path());
        Selection s;
        s.BGpath = testing::bgpathOf(game());
        ASSERT_TRUE(chooseArchive(s, "Default.bif"));
        ASSERT_TRUE(extractArchive(s, {}));
    }
    auto written = tree(work());
    EXPECT_EQ(written, tree(core.path()));
    // Only the folder and its log: the hostile name stayed inside.
    EXPECT_EQ(std::distance(fs::directory_iterator(work()), fs::directory_iterator()), 2);
    EXPECT_EQ(written["Default/SOUND.WAV"], testing::pattern(70000));
    // The log separates names with CR LF and keeps them in Windows-1252 (byte 0xC7 as it is), and
    // it shows the backslash of ..\EVIL turned into '_'.
    EXPECT_EQ(testing::readText(work() / "Default.log"),
              "STRTGOLD.2DA\r\nRACE.IDS\r\nSOUND.WAV\r\nODD. 1025\r\n\xC7"
              "AIN.ITM\r\n"
              ".._EVIL.BCS\r\n");
}

TEST_F(Cli, ExtractTakesTheArchivesTheWindowRefuses) {
    // The archive is named as spelled on disk, sfxsound.bif, while the key says SFXSOUND.BIF; the
    // output folder takes the key's spelling.
    auto r = cli({"extract", "sfxsound.bif"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testing::readFile(work() / "SFXSOUND" / "UNLISTED_0.WAV"), testing::pattern(8));
    // An archive with no entries, written only now, so extracting the lettered area archive has
    // something to open.
    testing::writeFile(game() / "data" / "AREA010A.bif", testing::bifBytes({}));
    EXPECT_EQ(cli({"extract", "AREA010A"}).status, 0);
}

TEST_F(Cli, AGameFolderNamedInAnyScriptWorks) {
    // игра/游戏: Cyrillic, then Chinese.
    const fs::path unicode =
        root_.path() / fs::path(u8"\u0438\u0433\u0440\u0430") / fs::path(u8"\u6e38\u620f");
    fs::create_directories(unicode / "data");
    for (const char* f : {"chitin.key", "Dialog.tlk", "data/Default.bif"})
        fs::copy_file(game() / f, unicode / f);
    // u8string holds char8_t, so its bytes are copied into a std::string for the argument list.
    auto u8 = unicode.u8string();
    auto r = testing::runProgram(
        {HARROWDIG_CLI, "--game", std::string(u8.begin(), u8.end()), "extract", "default"}, work(),
        wine());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testing::readFile(work() / "Default" / "SOUND.WAV"), testing::pattern(70000));
    EXPECT_EQ(testing::readText(work() / "Default.log").rfind("STRTGOLD.2DA\r\nRACE.IDS\r\n", 0),
              0u);
}

TEST_F(Cli, ExtractOfNamesCopiesTheMatchingEntriesIntoWorkDir) {
    // Patterns match ignoring letter case, with '*' for any run and '?' for one character: '*.2da'
    // takes STRTGOLD.2DA and 's?und.*' takes SOUND.WAV, so three entries of 18 + 18 + 70000 =
    // 70036 bytes.
    auto r = cli({"extract", "Default", "*.2da", "race.IDS", "s?und.*"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Extracted 3 resources (70036 bytes) into WorkDir, in ", 0), 0u) << r.out;
    auto files = tree(work());
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files["WorkDir/STRTGOLD.2DA"], bytesOf("2DA V1.0\r\n0\r\nA B\r\n"));
    EXPECT_EQ(files["WorkDir/RACE.IDS"], bytesOf("IDS V1.0\r\n0 NONE\r\n"));
    EXPECT_EQ(files["WorkDir/SOUND.WAV"], testing::pattern(70000));

    // A name that matches nothing stops the command before anything is written.
    fs::remove_all(work() / "WorkDir");
    auto miss = cli({"extract", "Default", "race.ids", "nope.*"});
    EXPECT_EQ(miss.status, 1);
    EXPECT_NE(miss.err.find("Default.bif: holds no resource 'nope.*'"), std::string::npos)
        << miss.err;
    EXPECT_FALSE(fs::exists(work() / "WorkDir"));
}

TEST_F(Cli, StringPrintsTheTextAsUtf8) {
    struct Row {
        const char* number;
        const char* out;
    };
    // Each string is converted from Windows-1252 to UTF-8; a CR LF inside a string comes out
    // unchanged, and one line feed ends the output.
    for (const Row& row :
         {Row{"0", "zero\n"}, Row{"1", "Caf\xC3\xA9\n"}, Row{"2", "two\r\nlines\n"}}) {
        auto r = cli({"string", row.number});
        EXPECT_EQ(r.status, 0) << row.number;
        EXPECT_EQ(r.out, row.out) << row.number;
    }
    // A number outside the table is an error, 32-bit numbers included.
    for (const char* n : {"-1", "3", "7", "4294967295"}) {
        // 3 is one past the last of the three strings, and -1 and 4294967295 have the same 32
        // bits, so both must fail in the same way.
        auto r = cli({"string", n});
        EXPECT_EQ(r.status, 1) << n;
        EXPECT_EQ(r.out, "") << n;
        EXPECT_NE(r.err.find("is not in the table of 3 strings"), std::string::npos) << r.err;
    }
}

// Status 1 is a failure on the data and 2 wrong usage. Every first line starts with the program's
// name, and runs with status 1 must print exactly that one line.
TEST_F(Cli, FailuresAndWrongUsageGiveTheirStatusAndOneLine) {
    fs::create_directories(root_.path() / "empty");
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string err;  // what the first line of stderr holds
    };
    const std::string emptyDir = (root_.path() / "empty").string();
#ifdef _WIN32  // the host's separator, and its letter case as the key spells it
    const std::string missing = "data\\Missing.bif";
#else
    const std::string missing = "data/Missing.bif";
#endif
    // '4294967296' is 2^32, beyond any 32-bit number, so it is refused as usage (status 2), while
    // 4294967295 above parses and fails as outside the table (status 1).
    const std::vector<Row> rows = {
        {{"--game", emptyDir, "archives"}, 1, "chitin.key: no chitin.key in this folder"},
        {{"--game", emptyDir + "/none", "archives"}, 1, "/none: no such folder"},
        {{"extract", "Missing"},
         1,
         missing + ": This BIFF file is not on your hard drive, please copy it from CDROM "
                   "to the appropriate folder (either the DATA or MOVIES folder)."},
        {{"list", "missing.bif"}, 1, missing + ": This BIFF file is not on your hard drive"},
        {{"extract", "AREA0100"}, 1, "chitin.key: lists no archive 'AREA0100'"},
        {{"--bogus", "archives"}, 2, "harrowdig-cli: unknown option '--bogus'"},
        {{}, 2, "harrowdig-cli: no command given"},
        {{"unpack"}, 2, "harrowdig-cli: unknown command 'unpack'"},
        {{"list"}, 2, "harrowdig-cli: list needs an archive"},
        {{"list", "a", "b"}, 2, "too many arguments for list"},
        {{"string", "x1"}, 2, "string needs a string number, not 'x1'"},
        {{"string", "4294967296"}, 2, "not '4294967296'"},
        {{"--json", "string", "1"},
         2,
         "--json goes with archives, list, find, strings, tlk, saves, save and check only"},
        {{"archives", "--game"}, 2, "--game needs a folder"},
    };
    for (const Row& row : rows) {
        std::string shown;
        for (const auto& a : row.args)
            shown += a + " ";
        auto r = cli(row.args);
        EXPECT_EQ(r.status, row.status) << shown;
        EXPECT_EQ(r.out, "") << shown;
        std::string first = r.err.substr(0, r.err.find('\n'));
        EXPECT_EQ(first.rfind("harrowdig-cli: ", 0), 0u) << shown << r.err;
        EXPECT_NE(first.find(row.err), std::string::npos) << shown << r.err;
        if (row.status == 1) {
            EXPECT_EQ(r.err, first + "\n") << shown;
        }
    }
    // No row got far enough to create WorkDir or anything else in the work folder.
    EXPECT_FALSE(fs::exists(work() / "WorkDir"));
    EXPECT_TRUE(fs::is_empty(work()));
}

TEST_F(Cli, FindsTheGameAsTheWindowDoes) {
#ifdef _WIN32
    if (!findGamePath(*systemRegistry()).empty())
        GTEST_SKIP() << "this machine's registry names a game";
#endif
    // No registry value and no key here: nothing to work on.
    auto none = bare({"archives"}, work());
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no game found"), std::string::npos) << none.err;

    // Started inside the game folder, the key of the current folder is the game.
    auto here = bare({"list", "default"}, game());
    EXPECT_EQ(here.status, 0) << here.err;
    EXPECT_EQ(here.out.rfind("0\tSTRTGOLD.2DA", 0), 0u);

#ifndef _WIN32  // Windows reads its own registry: the Wine run of ./test covers it
    // The registry value, with a drive letter mapped through the Wine prefix.
    fs::create_directories(wine() / "dosdevices");
    // With c: pointing at root, C:\GAME becomes root/GAME. The folder on disk is named game, so
    // the lookup has to ignore letter case.
    fs::create_symlink(root_.path(), wine() / "dosdevices" / "c:");
    testing::writeFile(wine() / "system.reg",
                       bytesOf("WINE REGISTRY Version 2\n\n"
                               "[Software\\\\Microsoft\\\\DirectPlay\\\\Applications\\\\Baldur's "
                               "Gate] 1700000000\n\"Path\"=\"C:\\\\GAME\\\\\"\n"));
    auto found = bare({"string", "1"}, work());
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, "Caf\xC3\xA9\n");
#endif
}

TEST_F(Cli, MessagesShowPathsWithoutDotDotSteps) {
    fs::create_directories(root_.path() / "empty");
    // The path goes into work and back up; the message must name root/empty/chitin.key with the
    // '..' step removed.
    const std::string roundabout = (work() / ".." / "empty").string();
    auto missing =
        testing::runProgram({HARROWDIG_CLI, "--game", roundabout, "archives"}, work(), wine());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "harrowdig-cli: " + (root_.path() / "empty" / "chitin.key").string() +
                               ": no chitin.key in this folder\n");

    // The game reached the same way is read as usual, and what is written is
    // named plainly too.
    auto extracted = testing::runProgram(
        {HARROWDIG_CLI, "--game", (work() / ".." / "game").string(), "extract", "default"}, work(),
        wine());
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_NE(extracted.out.find("into Default, listed in Default.log"), std::string::npos)
        << extracted.out;
}

TEST_F(Cli, HelpAndVersion) {
    auto version = cli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "harrowdig-cli 2.0.0\n");
    // Runs with no --game from the work folder, which holds no key, so help needs no game.
    auto help = bare({"--help"}, work());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: harrowdig-cli", 0), 0u);
}

}  // namespace
}  // namespace hd
