// harrowdig-cli over the whole game: get, find, extract --all and strings, run
// as a program on a game folder that the game-file writer makes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <map>

#include "gamewriter.h"
#include "run_tool.h"

namespace hd {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::bytesOf;
using testing::entry;
using testing::pattern;
using testing::res;

// A classic layout: Default.bif and Items.bif in data\, Spells.bif below
// movies\ under the same base name as an archive of data\ (Items), an archive
// the key names that is not on disk, and a loose file in override\.
class WholeGameCli : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* d : {"game/data", "game/movies", "game/override", "work", "wine"})
            fs::create_directories(root_.path() / d);
        testing::KeySpec key;
        for (const char* p : {"data\\Default.bif", "data\\Items.bif", "movies\\ITEMS.bif",
                              "data\\Gone.bif", "data\\Hostile.bif"}) {
            testing::KeyBif b;
            b.path = p;
            key.bifs.push_back(b);
        }
        key.resources = {
            res("STRTGOLD", 1012, 0, 0),
            res("SW1H01", 1005, 1, 0),
            res("RING01", 1005, 1, 1),
            res("SPWI101", 1006, 2, 0),
            res("SW1H02", 1005, 2, 1),
            res("LOST", 1005, 3, 0),
            // Names that try to leave the output folder.
            res("..\\EVIL", 1005, 4, 0),
            res("/ABS", 1005, 4, 1),
            res("C:DRIVE", 1005, 4, 2),
            res("..", 1005, 4, 3),
        };
        testing::writeFile(game() / "chitin.key", testing::keyBytes(key));
        writeBif("data/Default.bif", {entry(0, 1012, bytesOf("2DA V1.0\r\n"))});
        writeBif("data/Items.bif",
                 {entry(0, 1005, pattern(30, 1)), entry(1, 1005, pattern(31, 2))});
        writeBif("movies/ITEMS.bif",
                 {entry(0, 1006, pattern(40, 3)), entry(1, 1005, pattern(41, 4))});
        writeBif("data/Hostile.bif",
                 {entry(0, 1005, pattern(5, 5)), entry(1, 1005, pattern(6, 6)),
                  entry(2, 1005, pattern(7, 7)), entry(3, 1005, pattern(8, 8))});
        testing::writeFile(game() / "override" / "Sw1h01.Itm", pattern(9, 9));
        testing::writeFile(
            game() / "Dialog.tlk",
            testing::tlkBytes(
                {{"Hello there", "A long sword", "Two\r\nlines", "hello \xC9lan"}, {}, {}, {}}));
    }
    void writeBif(const std::string& rel, std::vector<testing::BifEntry> entries) {
        testing::BifSpec b;
        b.entries = std::move(entries);
        testing::writeFile(game() / rel, testing::bifBytes(b));
    }

    fs::path game() const { return root_.path() / "game"; }
    fs::path work() const { return root_.path() / "work"; }

    testing::Ran cli(std::vector<std::string> args) {
        args.insert(args.begin(), {HARROWDIG_CLI, "--game", game().string()});
        return testing::runProgram(args, work(), root_.path() / "wine");
    }

    testing::TempDir root_;
};

std::map<std::string, Bytes> tree(const fs::path& dir) {
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[fs::relative(e.path(), dir).generic_string()] = testing::readFile(e.path());
    return files;
}

// Override wins even though its file is named Sw1h01.Itm and the request is lower case; RING01 has
// no loose copy, so it comes from Items.bif at position 1.
TEST_F(WholeGameCli, GetTakesOverrideFirstIgnoringCaseThenTheArchives) {
    auto r = cli({"get", "sw1h01.itm", "RING01.ITM"});
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 is a prefix test. The rest of the line holds a timing that varies
    // between runs. The 40 bytes are 9 from the override copy plus 31 from RING01. With no --out,
    // the files go to WorkDir under the working folder.
    EXPECT_EQ(r.out.rfind("Got 2 resources (40 bytes) into WorkDir, in ", 0), 0u) << r.out;
    const std::map<std::string, Bytes> got = {{"WorkDir/SW1H01.ITM", pattern(9, 9)},
                                              {"WorkDir/RING01.ITM", pattern(31, 2)}};
    // Comparing the whole work tree also proves that nothing else was written, such as a log or a
    // second copy.
    EXPECT_EQ(tree(work()), got);

    // With --no-override the same name resolves to Items.bif position 0, pattern(30, 1), instead
    // of the loose file.
    auto archives = cli({"get", "--no-override", "--out", "plain", "SW1H01.ITM"});
    ASSERT_EQ(archives.status, 0) << archives.err;
    EXPECT_EQ(testing::readFile(work() / "plain" / "SW1H01.ITM"), pattern(30, 1));
}

TEST_F(WholeGameCli, GetWritesEveryMatchAcrossArchivesAndFailsAfterwardsForANameWithNone) {
    // Names with no match are reported only after the matches of the other names are written, and
    // they turn the status to 1. SW1H0? matches both SW1H01 and SW1H02.
    auto r = cli({"--quiet", "get", "--out", "o", "SW1H0?", "nothing.itm", "SP*.spl", "no*"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "harrowdig-cli: no resource 'nothing.itm' in the game\n"
              "harrowdig-cli: no resource 'no*' in the game\n");
    // SW1H01 from override, SW1H02 and SPWI101 from the archive below movies\.
    const std::map<std::string, Bytes> got = {{"SW1H01.ITM", pattern(9, 9)},
                                              {"SW1H02.ITM", pattern(41, 4)},
                                              {"SPWI101.SPL", pattern(40, 3)}};
    EXPECT_EQ(tree(work() / "o"), got);

    auto items = cli({"--quiet", "get", "--type", "itm", "--out", "items", "--no-override"});
    // No name plus --type itm means every ITM. SW1H01, RING01 and SW1H02 are found, LOST is not on
    // disk, and Hostile.bif holds four, so 3 + 4 = 7 files are written.
    EXPECT_EQ(items.status, 1) << "LOST is in an archive that is not on disk";
    EXPECT_NE(items.err.find("Gone.bif: the archive is not on disk"), std::string::npos)
        << items.err;
    EXPECT_EQ(tree(work() / "items").size(), 7u);
    EXPECT_EQ(testing::readFile(work() / "items" / "SW1H01.ITM"), pattern(30, 1));
}

TEST_F(WholeGameCli, NothingIsWrittenOutsideTheOutputFolderWhateverTheNames) {
    // A snapshot of the whole temporary root, taken before both runs, so that any stray write
    // anywhere in it shows up as a difference.
    const auto before = tree(root_.path());
    auto get = cli({"--quiet", "get", "--out", "o", "*.ITM"});
    EXPECT_EQ(get.status, 1) << "LOST's archive is not on disk";
    // extract --all still returns 0 although Gone.bif is absent, unlike get, which fails for LOST.
    auto all = cli({"--quiet", "extract", "--all", "--out", "x"});
    EXPECT_EQ(all.status, 0) << all.err;

    auto after = tree(root_.path());
    // Every file under the two output folders is dropped, so what remains must match the snapshot
    // exactly.
    for (auto it = after.begin(); it != after.end();) {
        if (it->first.rfind("work/o/", 0) == 0 || it->first.rfind("work/x/", 0) == 0)
            it = after.erase(it);
        else
            ++it;
    }
    EXPECT_EQ(after, before);
    const auto o = tree(work() / "o");
    // Backslash, slash and colon in a key name each become '_'. The name ".." only gains the
    // extension, giving "...ITM", and stays inside o.
    for (const char* name : {".._EVIL.ITM", "_ABS.ITM", "C_DRIVE.ITM", "...ITM"})
        EXPECT_EQ(o.count(name), 1u) << name;
    // extract --all puts each archive's resources under a folder named after the archive, so the
    // same names land in Hostile/.
    EXPECT_EQ(tree(work() / "x").count("Hostile/C_DRIVE.ITM"), 1u);
}

TEST_F(WholeGameCli, FindSaysWhereEachMatchLives) {
    // The results come in key order, with SW1H01 listed once, from override. The columns are name,
    // location, position, offset, size and type code. The override file has no position or offset,
    // and LOST, whose archive is missing, has no size either. The data follows the entry table, so
    // the first offset is 36 in a one-entry archive and 52 in a two-entry one; the second offset
    // is 92, which is 52 plus the first entry's 40 bytes.
    auto r = cli({"find", "S*", "lost.itm"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "STRTGOLD.2DA\tdata\\Default.bif\t0\t36\t10\t1012\n"
              "SW1H01.ITM\toverride\\Sw1h01.Itm\t-\t-\t9\t1005\n"
              "SPWI101.SPL\tmovies\\ITEMS.bif\t0\t52\t40\t1006\n"
              "SW1H02.ITM\tmovies\\ITEMS.bif\t1\t92\t41\t1005\n"
              "LOST.ITM\tdata\\Gone.bif\t-\t-\t-\t1005\n");

    // In JSON, the backslash in the archive path is doubled. A resource whose archive is missing
    // gets on_disk false in place of position, offset and size.
    auto json = cli({"find", "--json", "--no-override", "sw1h01.itm", "lost.*"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\"name\":\"SW1H01.ITM\",\"code\":1005,\"archive\":\"data\\\\Items.bif\","
              "\"position\":0,\"offset\":52,\"size\":30}\n"
              "{\"name\":\"LOST.ITM\",\"code\":1005,\"archive\":\"data\\\\Gone.bif\","
              "\"on_disk\":false}\n");

    // No name stands for '*', and the message echoes both that pattern and the type.
    auto none = cli({"find", "--type", "BAM"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "harrowdig-cli: no resource '*' in the game of type BAM\n");
}

TEST_F(WholeGameCli, ExtractAllGoesOnPastADamagedArchiveAndKeepsSameNamesApart) {
    // Default.bif is replaced by bytes that do not make a readable archive, so extracting it must
    // fail while the other archives go on.
    testing::writeFile(game() / "data" / "Default.bif", bytesOf("BIFFV1  \xFF\xFF\xFF\x7F"));
    auto r = cli({"extract", "--all", "--jobs", "2", "--out", "all"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("harrowdig-cli: 1 archive failed:\n  ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Default.bif"), std::string::npos) << r.err;
    // movies\ITEMS.bif has the same name as data\Items.bif once letter case is ignored, and
    // data\Items.bif comes earlier in the key. So the later one gets the ~2 suffix rather than
    // sharing or overwriting the folder.
    EXPECT_NE(r.out.find("movies\\ITEMS.bif: into ITEMS~2, as an archive before it in the key "
                         "has its name\n"),
              std::string::npos)
        << r.out;
    // The 8 resources are 2 from Items, 2 from ITEMS~2 and 4 from Hostile. Default failed and Gone
    // is missing, so neither is counted.
    EXPECT_NE(r.out.find("Extracted 3 archives (8 resources, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 of the key's archives are not on disk"), std::string::npos) << r.out;

    auto files = tree(work() / "all");
    EXPECT_EQ(files["Items/SW1H01.ITM"], pattern(30, 1));
    EXPECT_EQ(files["ITEMS~2/SW1H02.ITM"], pattern(41, 4));
    // Each archive gets a log beside its folder, listing its resources in position order with CRLF
    // line ends.
    EXPECT_EQ(testing::readText(work() / "all" / "ITEMS~2.log"), "SPWI101.SPL\r\nSW1H02.ITM\r\n");
    EXPECT_EQ(testing::readText(work() / "all" / "Items.log"), "SW1H01.ITM\r\nRING01.ITM\r\n");
    // The failed archive leaves no folder at all, not even a partly written one.
    EXPECT_FALSE(fs::exists(work() / "all" / "Default")) << "nothing that looks done";
}

// The Enhanced Editions' string table is lang/<code>/dialog.tlk in UTF-8; some
// games keep an archive compressed as NAME.cbf ("BIF V1.0": one zlib stream).
TEST_F(WholeGameCli, EnhancedEditionTableAndACompressedArchive) {
    // This key replaces the one SetUp wrote, so only Packed.bif and its two resources exist in
    // this test.
    testing::KeySpec key;
    testing::KeyBif packed;
    packed.path = "data\\Packed.bif";
    key.bifs = {packed};
    key.resources = {res("INSIDE", 1005, 0, 0), res("TOO", 1011, 0, 1)};
    testing::writeFile(game() / "chitin.key", testing::keyBytes(key));
    testing::BifSpec plain;
    // The first entry's 70000 bytes put the second entry at 52 + 70000 = 70052, the offset that
    // find reports later.
    plain.entries = {entry(0, 1005, pattern(70000, 1)), entry(1, 1011, bytesOf("DLG"))};
    Bytes inner = testing::bifBytes(plain);
    // compressBound gives the worst-case deflated size. compress2 then overwrites packedSize with
    // the real size, and the buffer is cut to that size below.
    uLongf packedSize = compressBound(static_cast<uLong>(inner.size()));
    Bytes z(packedSize);
    ASSERT_EQ(compress2(z.data(), &packedSize, inner.data(), static_cast<uLong>(inner.size()), 9),
              Z_OK);
    z.resize(packedSize);
    Bytes cbf = bytesOf("BIF V1.0");
    // Writes v little-endian, lowest byte first.
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            cbf.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put32(11);  // the name's length, its NUL counted
    for (char c : std::string("Packed.bif"))
        cbf.push_back(static_cast<std::uint8_t>(c));
    cbf.push_back(0);
    put32(static_cast<std::uint32_t>(inner.size()));  // inflated
    put32(static_cast<std::uint32_t>(z.size()));      // deflated
    cbf.insert(cbf.end(), z.begin(), z.end());
    // The key names Packed.bif, but only Packed.cbf exists on disk, so the tool has to look for
    // the compressed form under the same base name.
    testing::writeFile(game() / "data" / "Packed.cbf", cbf);
    // Removing the classic table leaves the UTF-8 table under lang/en_US as the only one that
    // strings can read.
    fs::remove(game() / "Dialog.tlk");
    fs::create_directories(game() / "lang" / "en_US");
    testing::writeFile(game() / "lang" / "en_US" / "dialog.tlk",
                       testing::tlkBytes({{"plain", "\xC3\x89lan in UTF-8"}, {}, {}, {}}));

    auto get = cli({"--quiet", "get", "--out", "o", "inside.ITM"});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_EQ(testing::readFile(work() / "o" / "INSIDE.ITM"), pattern(70000, 1));
    auto find = cli({"find", "TOO"});
    EXPECT_EQ(find.out, "TOO.DLG\tdata\\Packed.bif\t1\t70052\t3\t1011\n") << find.err;
    auto all = cli({"--quiet", "extract", "--all", "--out", "all"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(testing::readText(work() / "all" / "Packed.log"), "INSIDE.ITM\r\nTOO.DLG\r\n");
    // This is the lower-case é in UTF-8. It must not match the upper-case É in the table, because
    // case folding covers ASCII letters only.
    auto strings = cli({"strings", "\xC3\xA9LAN"});
    EXPECT_EQ(strings.status, 1) << "letter case is ignored for ASCII letters only";
    strings = cli({"strings", "\xC3\x89lan"});
    EXPECT_EQ(strings.out, "1\t\xC3\x89lan in UTF-8\n");
}

TEST_F(WholeGameCli, StringsFindsTextsByPartOrExpression) {
    // Each row holds arguments, the expected exit status and the exact stdout.
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // Matching ignores case unless --case is given. CR and LF in a text are printed as \r and \n
    // so that each match stays on one line. In the last row, a regex that does not compile exits
    // with 2, as a usage error does, rather than 1.
    const std::vector<Row> rows = {
        {{"strings", "HELLO"}, 0, "0\tHello there\n3\thello \xC3\x89lan\n"},
        {{"strings", "--case", "hello"}, 0, "3\thello \xC3\x89lan\n"},
        {{"strings", "--regex", "^(a|two)\\b"}, 0, "1\tA long sword\n2\tTwo\\r\\nlines\n"},
        {{"strings", "\xC3\x89lan"}, 0, "3\thello \xC3\x89lan\n"},
        {{"strings", "--json", "two"},
         0,
         "{\"number\":2,\"text\":\"Two\\r\\nlines\",\"sound\":\"\",\"flags\":1}\n"},
        {{"strings", "dragon"}, 1, ""},
        {{"strings", "--regex", "(unclosed"}, 2, ""},
    };
    for (const Row& row : rows) {
        auto r = cli(row.args);
        // The last argument labels a failing row.
        EXPECT_EQ(r.status, row.status) << row.args.back() << r.err;
        EXPECT_EQ(r.out, row.out) << row.args.back();
    }
}

TEST_F(WholeGameCli, WrongUsageOfTheWholeGameCommands) {
    struct Row {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Row> rows = {
        {{"get"}, "get needs a name"},
        {{"get", "--type", "XYZ"}, "--type needs an extension of the type table, not 'XYZ'"},
        {{"extract", "--all", "Default"}, "extract --all takes no archive"},
        {{"extract", "--all", "--jobs", "0"}, "--jobs needs a number from 1 to 1024, not '0'"},
        {{"extract", "Default", "--jobs", "2"}, "--jobs goes with extract --all only"},
        {{"extract", "Default", "X.ITM", "--out", "o"},
         "--out goes with get, png and the whole-archive"},
        {{"strings", "x", "--type", "ITM"}, "--type goes with get, find, png, wav and text only"},
        {{"find", "x", "--regex"}, "--regex goes with strings only"},
        {{"get", "--out"}, "--out needs a folder"},
    };
    for (const Row& row : rows) {
        auto r = cli(row.args);
        // Each misuse exits with 2. Only a distinctive part of the message is checked, not the
        // whole line.
        EXPECT_EQ(r.status, 2) << row.err;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    }
    // No misuse may create an output folder, not even the default WorkDir.
    EXPECT_TRUE(fs::is_empty(work()));
}

}  // namespace
}  // namespace hd
