// harrowdig-cli on an install laid out like a digital-store Enhanced Edition
// with its DLC: a zip in dlc/ with its own key, archives, override/ and
// string table, beside lang/ folders and a player's profile.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "gamewriter.h"
#include "run_tool.h"
#include "zipwriter.h"

namespace hd {
namespace {

namespace fs = std::filesystem;
using namespace hd::testing;

constexpr std::int16_t kItm = 1005;

// Puts text k at entry position k as an ITM. The key's resource entries below point at these
// positions.
Bytes archiveOf(const std::vector<std::string>& texts) {
    BifSpec b;
    for (std::size_t k = 0; k < texts.size(); ++k)
        b.entries.push_back(entry(static_cast<int>(k), kItm, bytesOf(texts[k])));
    return bifBytes(b);
}

// Each line's tab-separated columns.
std::vector<std::vector<std::string>> rows(const std::string& text) {
    std::vector<std::vector<std::string>> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cols;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            cols.push_back(cell);
        out.push_back(cols);
    }
    return out;
}

class DlcCli : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(work());
        fs::create_directories(root_.path() / "wine");
        KeySpec key;
        key.bifs = {{"data\\Base.bif"}};
        // In the base key, PICK, SHARED and BASEONLY point at entries 0, 1 and 2 of Base.bif. Only
        // PICK also has a loose copy in the install's override folder.
        key.resources = {res("PICK", kItm, 0, 0), res("SHARED", kItm, 0, 1),
                         res("BASEONLY", kItm, 0, 2)};
        writeFile(game() / "chitin.key", keyBytes(key));
        writeFile(game() / "data/Base.bif", archiveOf({"base PICK", "base SHARED", "base ONLY"}));
        writeFile(game() / "engine.lua", bytesOf("engine_name = \"Harrowdig Test Game\"\n"));
        writeFile(game() / "lang/en_US/dialog.tlk", tlkBytes({{"base en"}}));
        writeFile(game() / "lang/de_DE/dialog.tlk", tlkBytes({{"base de"}}));
        writeFile(game() / "override/PICK.ITM", bytesOf("install override"));

        KeySpec mod;
        mod.bifs = {{"data\\SoDArea.bif"}};
        // The DLC maps the same names in a different order. Its PICK is the third entry, entry 2,
        // of SoDArea.bif, which is what the find test checks. Its PICK.ITM override is deflated,
        // so reading it needs the zip's decompression.
        mod.resources = {res("SHARED", kItm, 0, 0), res("SODONLY", kItm, 0, 1),
                         res("PICK", kItm, 0, 2)};
        ZipSpec dlc;
        dlc.items = {stored("mod.key", keyBytes(mod)),
                     stored("data/SoDArea.bif", archiveOf({"sod SHARED", "sod ONLY", "sod PICK"})),
                     deflated("override/PICK.ITM", bytesOf("dlc override")),
                     stored("lang/en_US/dialog.tlk", tlkBytes({{"dlc en"}}))};
        // The DLC's own lang folder holds only an en_US table, and no de_DE one.
        writeZip(game() / "dlc/sod-dlc.zip", dlc);
        // Renamed away by the player: the game does not load it.
        writeZip(game() / "dlc/old.zip.disabled", dlc);
        writeFile(profile() / "Baldur.lua",
                  bytesOf("SetPrivateProfileString('Language','Text','de_DE')\n"));
    }

    fs::path game() const { return root_.path() / "game"; }
    fs::path work() const { return root_.path() / "work"; }
    fs::path profile() const { return root_.path() / "profile"; }

    Ran cli(std::vector<std::string> args) {
        // Every run names the game folder first, and runs in the work folder, so relative --out
        // paths and logs land there.
        args.insert(args.begin(), {HARROWDIG_CLI, "--game", game().string()});
        return runProgram(args, work(), root_.path() / "wine");
    }

    TempDir root_;
};

TEST_F(DlcCli, FindAllCopiesListsEveryCopyInTheGamesOrder) {
    auto r = cli({"find", "--all-copies", "PICK.ITM"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = rows(r.out);
    // PICK has four copies. From winner down they are the DLC override, the install override, the
    // DLC archive and the base archive. The seventh column says whether each copy is loaded or
    // shadowed.
    ASSERT_EQ(lines.size(), 4u) << r.out;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"dlc/sod-dlc.zip/override/PICK.ITM", "loaded"},
        {"override\\PICK.ITM", "shadowed"},
        {"dlc/sod-dlc.zip/data/SoDArea.bif", "shadowed"},
        {"data\\Base.bif", "shadowed"}};
    for (std::size_t k = 0; k < lines.size(); ++k) {
        ASSERT_EQ(lines[k].size(), 7u) << r.out;
        EXPECT_EQ(lines[k][0], "PICK.ITM");
        EXPECT_EQ(lines[k][1], expected[k].first);
        EXPECT_EQ(lines[k][6], expected[k].second);
    }
    EXPECT_EQ(lines[2][2], "2") << "the third entry of SoDArea.bif";

    auto once = cli({"find", "PICK.ITM", "SODONLY.ITM"});
    ASSERT_EQ(once.status, 0) << once.err;
    auto winners = rows(once.out);
    ASSERT_EQ(winners.size(), 2u) << once.out;
    EXPECT_EQ(winners[0][1], "dlc/sod-dlc.zip/override/PICK.ITM");
    // Column 4 is the size: "dlc override" is 12 bytes.
    EXPECT_EQ(winners[0][4], "12");
    EXPECT_EQ(winners[1][1], "dlc/sod-dlc.zip/data/SoDArea.bif");

    auto json = cli({"find", "--all-copies", "--json", "PICK.ITM"});
    ASSERT_EQ(json.status, 0) << json.err;
    auto objects = rows(json.out);
    ASSERT_EQ(objects.size(), 4u);
    // The winning object carries no shadowed field at all. Each losing copy carries
    // "shadowed":true.
    EXPECT_EQ(objects[0][0].find("shadowed"), std::string::npos) << json.out;
    for (std::size_t k = 1; k < 4; ++k)
        EXPECT_NE(objects[k][0].find("\"shadowed\":true"), std::string::npos) << json.out;
}

TEST_F(DlcCli, GetReturnsTheCopyTheGameLoads) {
    auto r = cli(
        {"--quiet", "get", "--out", "o", "PICK.ITM", "SHARED.ITM", "SODONLY.ITM", "BASEONLY.ITM"});
    ASSERT_EQ(r.status, 0) << r.err;
    // SHARED comes from the DLC archive over the base archive. BASEONLY exists only in the base,
    // so it is still found.
    EXPECT_EQ(readText(work() / "o/PICK.ITM"), "dlc override");
    EXPECT_EQ(readText(work() / "o/SHARED.ITM"), "sod SHARED");
    EXPECT_EQ(readText(work() / "o/SODONLY.ITM"), "sod ONLY");
    EXPECT_EQ(readText(work() / "o/BASEONLY.ITM"), "base ONLY");
    // --no-override skips both loose copies, so the DLC archive's PICK wins over the base
    // archive's.
    auto archives = cli({"--quiet", "get", "--no-override", "--out", "a", "PICK.ITM"});
    ASSERT_EQ(archives.status, 0) << archives.err;
    EXPECT_EQ(readText(work() / "a/PICK.ITM"), "sod PICK");
}

TEST_F(DlcCli, ArchivesListsTheDlcsAfterTheKeysAndExtractWorksOnThem) {
    auto r = cli({"archives"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The key's archives are listed by bare name. DLC archives come after them, named by their
    // path inside the zip.
    EXPECT_EQ(r.out, "Base.bif\ndlc/sod-dlc.zip/data/SoDArea.bif\n");
    auto json = cli({"archives", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    auto lines = rows(json.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1][0].find("\"dlc\":\"dlc/sod-dlc.zip\",\"key\":\"dlc/sod-dlc.zip/mod.key\""),
              std::string::npos)
        << json.out;
    EXPECT_NE(lines[1][0].find("\"entries\":3"), std::string::npos) << json.out;

    auto one = cli({"--quiet", "extract", "dlc/sod-dlc.zip/data/SoDArea.bif"});
    ASSERT_EQ(one.status, 0) << one.err;
    // The log lists the extracted names in the archive's entry order, one per line, each ending in
    // CRLF. The files go into a folder named after the archive without its extension.
    EXPECT_EQ(readText(work() / "SoDArea.log"), "SHARED.ITM\r\nSODONLY.ITM\r\nPICK.ITM\r\n");
    EXPECT_EQ(readText(work() / "SoDArea/SODONLY.ITM"), "sod ONLY");

    auto all = cli({"--quiet", "extract", "--all", "--out", "all"});
    ASSERT_EQ(all.status, 0) << all.err;
    // --all puts each archive's files in a folder of its own, so the two PICK.ITM copies do not
    // overwrite each other.
    EXPECT_EQ(readText(work() / "all/Base/PICK.ITM"), "base PICK");
    EXPECT_EQ(readText(work() / "all/SoDArea/PICK.ITM"), "sod PICK");
}

TEST_F(DlcCli, TheStringTableFollowsTheLanguageAndTheHighestRootHoldingIt) {
    struct Row {
        std::vector<std::string> options;
        const char* expected;
    } rows[] = {
        {{}, "dlc en\n"},
        {{"--lang", "de_DE"}, "base de\n"},
        {{"--profile", (root_.path() / "profile").string()}, "base de\n"},
        {{"--profile", (root_.path() / "profile").string(), "--lang", "en_US"}, "dlc en\n"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = row.options;
        args.insert(args.end(), {"string", "0"});
        auto r = cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, row.expected);
    }
    auto missing = cli({"--profile", (root_.path() / "nowhere").string(), "string", "0"});
    // A --profile folder that does not exist is an error with exit status 1, not a quiet fall back
    // to the default language.
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("nowhere: no such folder"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace hd
