// harrowdig-cli on saves, the string table, text resources and the check of
// an install: the commands as a script runs them.
#include <gtest/gtest.h>

#include <filesystem>

#include "gamewriter.h"
#include "run_tool.h"
#include "sav.h"

namespace hd {
namespace {

namespace fs = std::filesystem;
using namespace hd::testing;

// A classic game: one archive with an encrypted 2DA and a plain IDS, a string
// table with sounds, and two saves.
class Tool : public ::testing::Test {
  protected:
    // Types 1012 and 1008 are the ones the tool names .2DA and .IDS, as the text test reads them
    // back by those names.
    void SetUp() override {
        fs::create_directories(work());
        KeySpec key;
        key.bifs = {{"data\\Default.bif"}};
        key.resources = {res("CLASSES", 1012, 0, 0), res("RACE", 1008, 0, 1)};
        BifSpec bif;
        bif.entries = {entry(0, 1012, encryptedText(kTable)),
                       entry(1, 1008, bytesOf("IDS V1.0\r\n1 HUMAN\r\n2 ELF\r\n"))};
        writeFile(game() / "chitin.key", keyBytes(key));
        writeFile(game() / "data" / "Default.bif", bifBytes(bif));
        // Entry 1 holds the single byte 0xE9 and tildes; the exports show it as the two UTF-8
        // bytes C3 A9 and quote it with double quotes.
        TlkSpec tlk{{"Hail!", "Caf\xE9 ~50%~", "no sound"}};
        // The third string has no sound, which leaves its [sound] out of the TRA export and gives
        // it flags 1 instead of 3.
        tlk.sounds = {"GREET01", "BARTEND", ""};
        writeFile(game() / "dialog.tlk", tlkBytes(tlk));
        SavSpec sav;
        // The ARE is compressible, so its packed size differs from its 9000 bytes, and the
        // listing's fourth column is checked against what SavFile reads.
        sav.entries = {{"AR2600.ARE", compressible(9000, 1)}, {"AR2600.STO", pattern(300, 2)}};
        // Both saves hold the same entries; the tests pick one by its number, or by its name in
        // any case.
        writeFile(game() / "save" / "000000001-Quick-Save" / "BALDUR.SAV", savBytes(sav));
        writeFile(game() / "save" / "000000002-Candlekeep" / "BALDUR.SAV", savBytes(sav));
    }

    // The plain text of the 2DA; the archive stores it encrypted.
    static constexpr const char* kTable =
        "2DA V1.0\r\n*\r\n          HP  THAC0\r\nFIGHTER   10  20\r\nMAGE      4   20\r\n"
        "THIEF     6   20\r\n";

    fs::path game() const { return root_.path() / "game"; }
    fs::path work() const { return root_.path() / "work"; }
    Ran cli(std::vector<std::string> args) {
        args.insert(args.begin(), {HARROWDIG_CLI, "--game", game().string()});
        // root_ itself serves as the Wine prefix.
        return runProgram(args, work(), root_.path());
    }

    TempDir root_;
};

TEST_F(Tool, SavesAreListedUnpackedAndPackedAgain) {
    auto saves = cli({"saves"});
    EXPECT_EQ(saves.status, 0) << saves.err;
    // Tab-separated fields: the folder, the save's number, and its name without the number.
    EXPECT_NE(saves.out.find("000000002-Candlekeep\t2\tCandlekeep\t"), std::string::npos)
        << saves.out;

    auto list = cli({"save", "list", "quick-save"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(
        list.out.substr(0, list.out.find('\n')),
        "0\tAR2600.ARE\t9000\t" +
            std::to_string(SavFile::open(game() / "save" / "000000001-Quick-Save" / "BALDUR.SAV")
                               ->entries()[0]
                               .packed));
    // Positions count from 0, so position 1 is AR2600.STO.
    auto json = cli({"save", "list", "2", "--json"});
    EXPECT_NE(json.out.find("{\"position\":1,\"name\":\"AR2600.STO\",\"size\":300,"),
              std::string::npos)
        << json.out;

    auto extract = cli({"--quiet", "save", "extract", "1", "--out", "areas"});
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(readFile(work() / "areas" / "AR2600.ARE"), compressible(9000, 1));
    // The STO is replaced with 10 other bytes, so the packed save shows that pack takes the
    // folder's files.
    writeFile(work() / "areas" / "AR2600.STO", pattern(10, 7));
    const fs::path original = game() / "save" / "000000001-Quick-Save" / "BALDUR.SAV";
    const Bytes before = readFile(original);
    auto pack = cli({"--quiet", "save", "pack", "areas", "--to", "NEW.SAV", "--like", "1"});
    EXPECT_EQ(pack.status, 0) << pack.err;
    // Packing with --like only reads save 1; its file stays byte for byte the same.
    EXPECT_EQ(readFile(original), before);
    auto packed = SavFile::open(work() / "NEW.SAV");
    ASSERT_TRUE(packed) << describe(packed.error());
    EXPECT_EQ(*packed->read(1), pattern(10, 7));

    // A damaged save names the save and the entry; a wrong word is usage.
    Bytes cut = before;
    cut.resize(cut.size() - 5);
    writeFile(original, cut);
    auto damaged = cli({"save", "extract", "1", "--out", "cut"});
    // A damaged save exits with 1; the wrong word "unpack" and a pack without --to exit with 2,
    // the usage status.
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.err.find("BALDUR.SAV: entry 1 (AR2600.STO)"), std::string::npos)
        << damaged.err;
    EXPECT_EQ(cli({"save", "unpack", "1"}).status, 2);
    EXPECT_EQ(cli({"save", "pack", "areas"}).status, 2);
}

TEST_F(Tool, TheStringTableIsExportedInEachForm) {
    auto tra = cli({"tlk", "export", "--tra"});
    EXPECT_EQ(tra.status, 0) << tra.err;
    // TRA wraps text in tildes unless it contains one, as entry 1 does, and then uses double
    // quotes.
    EXPECT_EQ(tra.out,
              "@0 = ~Hail!~ [GREET01]\n"
              "@1 = \"Caf\xC3\xA9 ~50%~\" [BARTEND]\n"
              "@2 = ~no sound~\n");
    auto json = cli({"tlk", "export", "--json", "--out", "strings.json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(readText(work() / "strings.json"),
              "{\"number\":0,\"text\":\"Hail!\",\"sound\":\"GREET01\",\"flags\":3}\n"
              "{\"number\":1,\"text\":\"Caf\xC3\xA9 ~50%~\",\"sound\":\"BARTEND\",\"flags\":3}\n"
              "{\"number\":2,\"text\":\"no sound\",\"sound\":\"\",\"flags\":1}\n");
    // "caf" finds "Café", so the search ignores case.
    auto strings = cli({"strings", "caf", "--json"});
    EXPECT_EQ(strings.out,
              "{\"number\":1,\"text\":\"Caf\xC3\xA9 ~50%~\",\"sound\":\"BARTEND\",\"flags\":3}\n");
    // --json and --tra together are a usage error.
    EXPECT_EQ(cli({"tlk", "export", "--json", "--tra"}).status, 2);
}

TEST_F(Tool, EncryptedTextIsReadDecrypted) {
    auto text = cli({"text", "classes.2da", "RACE.IDS"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, std::string(kTable) + "IDS V1.0\r\n1 HUMAN\r\n2 ELF\r\n");

    // With --decrypt, get writes the plain text; without it, get writes the stored encrypted bytes
    // as they are.
    EXPECT_EQ(cli({"--quiet", "get", "CLASSES.2DA", "--decrypt", "--out", "plain"}).status, 0);
    EXPECT_EQ(readText(work() / "plain" / "CLASSES.2DA"), kTable);
    EXPECT_EQ(cli({"--quiet", "get", "CLASSES.2DA", "--out", "stored"}).status, 0);
    EXPECT_EQ(readFile(work() / "stored" / "CLASSES.2DA"), encryptedText(kTable));
}

TEST_F(Tool, APatternPrintsTextResourcesOnly) {
    // A binary item that even holds an escape sequence, and a BIO text without a final newline.
    writeFile(game() / "override" / "SWORD.ITM", bytesOf("ITM V1  \x01\x00\x1b[2J"));
    writeFile(game() / "override" / "SWORDBIO.BIO", bytesOf("Born in Candlekeep."));
    const std::string ids = "IDS V1.0\r\n1 HUMAN\r\n2 ELF\r\n";

    auto all = cli({"text", "*"});
    EXPECT_EQ(all.status, 0) << all.err;
    // A pattern prints only the text resources, and the BIO gets a newline added, while the IDS,
    // which ends in \r\n, gets none.
    EXPECT_EQ(all.out, std::string(kTable) + ids + "Born in Candlekeep.\n");

    auto binary = cli({"text", "SWORD.*"});
    // When a pattern matches no text at all, nothing is printed and the exit status is 1.
    EXPECT_EQ(binary.status, 1);
    EXPECT_EQ(binary.out, "");
    EXPECT_NE(binary.err.find("none of the 1 resource named is text"), std::string::npos)
        << binary.err;

    // Given whole, a resource of any type is printed.
    auto named = cli({"text", "sword.itm"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out.substr(0, 6), "ITM V1");
}

TEST_F(Tool, CheckReportsEachProblemAndItsCount) {
    auto sound = cli({"check", "--deep"});
    EXPECT_EQ(sound.status, 0) << sound.out << sound.err;
    EXPECT_EQ(sound.out, "No problems found.\n");

    // Two faults: an archive the key does not list, and Default.bif cut by 4 bytes so that
    // RACE.IDS, its last entry, runs past the end.
    writeFile(game() / "data" / "Spare.bif", bifBytes({}));
    Bytes bif = readFile(game() / "data" / "Default.bif");
    bif.resize(bif.size() - 4);  // RACE.IDS cut short
    writeFile(game() / "data" / "Default.bif", bif);
    auto faults = cli({"check"});
    EXPECT_EQ(faults.status, 1);
    EXPECT_NE(faults.out.find("Default.bif: entry 1 (RACE.IDS) at offset"), std::string::npos)
        << faults.out;
    EXPECT_NE(faults.out.find("Spare.bif: is an archive the key does not name\n"),
              std::string::npos);
    // The last line is the count alone, found after the next-to-last newline.
    EXPECT_EQ(faults.out.substr(faults.out.rfind('\n', faults.out.size() - 2) + 1),
              "2 problems found.\n");
    auto json = cli({"check", "--json"});
    // The JSON form gives one object per problem, then a closing object with the count.
    EXPECT_NE(json.out.find("{\"kind\":\"entry-outside\",\"file\":"), std::string::npos);
    EXPECT_NE(json.out.find("{\"count\":2}\n"), std::string::npos);
}

}  // namespace
}  // namespace hd
