// The archive's layouts and forms through the passes: the table at either
// end, tilesets, the two compressed forms, archives kept in the game's other
// folders, and damaged compressed archives.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "extract.h"
#include "gamewriter.h"
#include "reader.h"

namespace hd {
namespace {

namespace fs = std::filesystem;
using namespace hd::testing;

// Every file below a folder with its bytes, by path relative to it.
std::map<std::string, Bytes> tree(const fs::path& dir) {
    std::map<std::string, Bytes> files;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).generic_string()] = readFile(e);
    return files;
}

std::string textOf(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// A TIS as the pass writes it: the 24-byte header, then the tiles.
Bytes tis(std::uint32_t count, std::uint32_t size, const Bytes& tiles) {
    Bytes b = {'T', 'I', 'S', ' ', 'V', '1', ' ', ' '};
    for (std::uint32_t v : {count, size, 24u, 64u})
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    b.insert(b.end(), tiles.begin(), tiles.end());
    return b;
}

// A key naming DEFAULT, an area archive AREA0100 at position 3 and two
// others; the area archive holds files and tilesets.
class Forms : public ::testing::Test {
  protected:
    void SetUp() override {
        key.bifs = {{"data\\DEFAULT.bif"},
                    {"data\\AREA2600.bif"},
                    {"data\\OTHER.bif"},
                    {"data\\AREA0100.bif"}};
        key.resources = {
            res("AR0100", 1010, 3, 0),
            res("AR0100", 1001, 3, 1),
            res("SOUND", 4, 3, 2),
            res("BIGMOS", 1004, 3, 3),
            tilesetRes("AR0100", 3, 0),
            // The same index in another archive, and index 1 of this one,
            // whose low half equals index 5's: neither names index 5.
            tilesetRes("WRONGBIF", 2, 5),
            tilesetRes("WRONGIDX", 3, 1),
            tilesetRes("AR0101", 3, 5),
            tilesetRes("AR0102", 3, 63),
        };
        area.entries = {entry(0, 1010, pattern(300, 1)), entry(1, 1001, pattern(70000, 2)),
                        entry(2, 4, {}), entry(3, 1004, pattern(20000, 3))};
        area.tilesets = {tileset(0, 5120, pattern(2 * 5120, 4)), tileset(5, 12, pattern(36, 5)),
                         tileset(63, 5120, pattern(5120, 6))};
        // An entry's own bits above the index say nothing: the key's position names it.
        area.tilesets[1].locator = 99u << 20 | 5u << 14;
        fs::create_directories(game.path() / "data");
    }
    void writeKey() { writeFile(game.path() / "chitin.key", keyBytes(key)); }
    Selection choose(const std::string& listText) {
        Selection s;
        s.BGpath = bgpathOf(game.path());
        auto r = chooseArchive(s, listText);
        EXPECT_TRUE(r) << (r ? "" : describe(r.error()));
        return s;
    }
    // Extracts AREA0100 into a fresh folder and returns what it wrote.
    std::map<std::string, Bytes> extractArea(const fs::path& where) {
        fs::create_directories(where);
        CurrentDir in(where);
        Selection s = choose("AREA0100.bif");
        auto r = extractArchive(s, {});
        EXPECT_TRUE(r) << (r ? "" : describe(r.error()));
        return tree(where);
    }

    TempDir game, out;
    KeySpec key;
    BifSpec area;
};

TEST_F(Forms, EveryLayoutAndFormGivesTheSameFilesLogAndListing) {
    writeKey();
    const std::string expectedLog =
        "AR0100.ARE\r\nAR0100.WED\r\nSOUND.WAV\r\nBIGMOS.MOS\r\n"
        "AR0100.TIS\r\nAR0101.TIS\r\nAR0102.TIS\r\n";
    std::map<std::string, Bytes> first;
    std::vector<std::string> firstListing;
    std::map<bool, std::vector<std::int64_t>> offsetsByLayout;
    struct Row {
        const char* what;
        bool tableAtEnd;
        int form;  // 0 plain, 1 BIFC, 2 BIF V1.0 as .cbf
        std::size_t blockSize;
    } rows[] = {
        {"plain", false, 0, 0},
        {"plain, table at the end", true, 0, 0},
        {"BIFC, resources across blocks", false, 1, 4096},
        {"BIFC, table at the end, one block", true, 1, 1 << 20},
        {"BIFC, blocks of 7 bytes: fields split across blocks", true, 1, 7},
        {"BIF V1.0", false, 2, 0},
        {"BIF V1.0, table at the end", true, 2, 0},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        area.tableAtEnd = row.tableAtEnd;
        Bytes plain = bifBytes(area);
        fs::remove(game.path() / "data" / "AREA0100.bif");
        fs::remove(game.path() / "data" / "AREA0100.cbf");
        if (row.form == 0) writeFile(game.path() / "data" / "AREA0100.bif", plain);
        if (row.form == 1)
            writeFile(game.path() / "data" / "AREA0100.bif", bifcBytes(plain, row.blockSize));
        if (row.form == 2)
            writeFile(game.path() / "data" / "AREA0100.cbf", cbfBytes(plain, "AREA0100.bif"));

        auto files = extractArea(out.path() / std::to_string(n++));
        EXPECT_EQ(textOf(files["AREA0100.log"]), expectedLog);
        Selection s = choose("AREA0100.bif");
        EXPECT_EQ(s.nbfile, 4);
        EXPECT_EQ(s.nbtiles, 3);
        Listing l = listEntries(s);
        ASSERT_FALSE(l.error);
        // Names and sizes; the offsets move with the table.
        std::vector<std::string> listing;
        std::vector<std::int64_t> offsets;
        for (const auto& e : l.entries) {
            listing.push_back(e.text() + " " + std::to_string(e.size()));
            offsets.push_back(e.entry.offset);
        }
        if (first.empty()) {
            first = files;
            firstListing = listing;
        }
        EXPECT_EQ(files, first);  // byte for byte, the log included
        EXPECT_EQ(listing, firstListing);
        auto [known, fresh] = offsetsByLayout.emplace(row.tableAtEnd, offsets);
        EXPECT_EQ(offsets, known->second);
    }
    EXPECT_EQ(first["AREA0100/AR0100.WED"], pattern(70000, 2));
    EXPECT_EQ(first["AREA0100/BIGMOS.MOS"], pattern(20000, 3));
    EXPECT_EQ(first["AREA0100/SOUND.WAV"], Bytes{});
    EXPECT_EQ(first["AREA0100/AR0100.TIS"], tis(2, 5120, pattern(2 * 5120, 4)));
    EXPECT_EQ(first["AREA0100/AR0101.TIS"], tis(3, 12, pattern(36, 5)));
    EXPECT_EQ(first["AREA0100/AR0102.TIS"], tis(1, 5120, pattern(5120, 6)));
    EXPECT_EQ(first.size(), 8u);
}

TEST_F(Forms, TilesetsAreListedAfterTheFilesWithTheirTisSize) {
    area.tableAtEnd = true;
    writeKey();
    writeFile(game.path() / "data" / "AREA0100.bif", bifBytes(area));
    Selection s = choose("AREA0100.bif");
    Listing l = listEntries(s);
    ASSERT_FALSE(l.error);
    ASSERT_EQ(l.entries.size(), 7u);
    auto archive = Archive::open(game.path() / "data" / "AREA0100.bif");
    ASSERT_TRUE(archive);
    // Tile data follow the files' data: 300 + 70000 + 0 + 20000 bytes after the header.
    const std::int64_t tiles0 = 20 + 300 + 70000 + 20000;
    struct Row {
        std::size_t line;
        const char* text;
        std::int64_t offset, size;
    } rows[] = {
        {0, "AR0100.ARE", 20, 300},
        {4, "AR0100.TIS", tiles0, 24 + 2 * 5120},
        {5, "AR0101.TIS", tiles0 + 2 * 5120, 24 + 3 * 12},
        {6, "AR0102.TIS", tiles0 + 2 * 5120 + 36, 24 + 5120},
    };
    for (const auto& r : rows) {
        const ListedEntry& e = l.entries[r.line];
        EXPECT_EQ(e.text(), r.text);
        EXPECT_TRUE(e.listed) << r.text;
        EXPECT_EQ(e.tileset, r.line >= 4) << r.text;
        EXPECT_EQ(e.size(), r.size) << r.text;
        EXPECT_EQ(e.entry.offset, r.offset) << r.text;
        // What the editor's details show for the line.
        auto p = placementOf(*archive, static_cast<std::int64_t>(r.line), s.nbfile_2);
        ASSERT_TRUE(p) << r.text;
        EXPECT_EQ(p->offset, r.offset) << r.text;
        EXPECT_EQ(p->size, r.size) << r.text;
    }

    // One tileset chosen in the editor is the same .TIS as the whole pass writes.
    CurrentDir in(out.path());
    ASSERT_TRUE(prepareWorkDir());
    auto written = extractEntry(s, 5, l.entries[5].text());
    ASSERT_TRUE(written) << describe(written.error());
    EXPECT_EQ(*written, 24 + 36);
    EXPECT_EQ(readFile(out.path() / "WorkDir" / "AR0101.TIS"), tis(3, 12, pattern(36, 5)));

    // A tileset the key does not name keeps its line under its position.
    key.resources.pop_back();
    writeKey();
    l = listEntries(s);
    EXPECT_EQ(l.entries[6].text(), unlistedName(6) + ".TIS");
    EXPECT_FALSE(l.entries[6].listed);
}

TEST_F(Forms, AnArchiveTheKeyDoesNotNameIsNamedByItsOwnLocators) {
    // A copy of AREA0100 under another name: its entries' high halves and its
    // tilesets' bits 20 to 31 say position 3.
    writeKey();
    for (auto& e : area.entries)
        e.locatorhigh = 3 * 16;
    area.tilesets[0].locator = 3u << 20 | 0u << 14;
    area.tilesets[1].locator = 3u << 20 | 5u << 14;
    area.tilesets[2].locator = 3u << 20 | 63u << 14;
    writeFile(game.path() / "data" / "EXTRA.bif", bifcBytes(bifBytes(area), 1000));
    Selection s = choose("EXTRA.bif");
    EXPECT_EQ(s.biffid, kNoBiffid);
    Listing l = listEntries(s);
    ASSERT_FALSE(l.error);
    std::vector<std::string> names;
    for (const auto& e : l.entries)
        names.push_back(e.text());
    EXPECT_EQ(names,
              (std::vector<std::string>{"AR0100.ARE", "AR0100.WED", "SOUND.WAV", "BIGMOS.MOS",
                                        "AR0100.TIS", "AR0101.TIS", "AR0102.TIS"}));
}

TEST_F(Forms, AClassicGameGivesTheSameResultsWithTheFormatsExtensions) {
    // The classic key's order: Default at 0, AREA2600 at 1; entries numbered
    // as the table lists them. Only the extensions of IDS, 2DA and GAM changed.
    key.resources = {res("RACE", 1008, 0, 0),   res("STRTGOLD", 1012, 0, 1),
                     res("BALDUR", 1013, 0, 2), res("START", 1, 0, 3),
                     res("AR2600", 1010, 1, 0), res("SPWI112", 1006, 0, 4),
                     res("NOTHERE", 1005, 0, 9)};
    writeKey();
    BifSpec def;
    def.entries = {entry(0, 1008, pattern(10, 1)), entry(1, 1012, pattern(11, 2)),
                   entry(2, 1013, pattern(12, 3)), entry(3, 1, pattern(13, 4)),
                   entry(4, 1006, pattern(14, 5)), entry(5, 1025, pattern(15, 6))};
    writeFile(game.path() / "data" / "DEFAULT.bif", bifBytes(def));
    CurrentDir in(out.path());
    Selection s = choose("DEFAULT.bif");
    EXPECT_EQ(s.biffid, 0);
    EXPECT_EQ(s.nbtiles, 0);
    auto r = extractArchive(s, {});
    ASSERT_TRUE(r) << describe(r.error());
    EXPECT_EQ(textOf(readFile(out.path() / "DEFAULT.log")),
              "RACE.IDS\r\nSTRTGOLD.2DA\r\nBALDUR.GAM\r\nSTART.BMP\r\nSPWI112.SPL\r\n" +
                  unlistedName(5) + ". 1025\r\n");
    EXPECT_EQ(readFile(out.path() / "DEFAULT" / "STRTGOLD.2DA"), pattern(11, 2));
    EXPECT_EQ(readFile(out.path() / "DEFAULT" / "BALDUR.GAM"), pattern(12, 3));
    EXPECT_EQ(tree(out.path() / "DEFAULT").size(), 6u);
}

TEST_F(Forms, AnArchiveIsFoundInTheGamesCacheAndCdFolders) {
    writeKey();
    const Bytes plain = bifBytes(area);
    struct Row {
        const char* path;  // below the game folder
        Bytes bytes;
    } rows[] = {
        {"cache/data/AREA0100.bif", plain},
        {"CD2/data/AREA0100.bif", plain},
        {"CD6/data/AREA0100.cbf", cbfBytes(plain, "AREA0100.bif")},
        {"CD1/data/AREA0100.bif", bifcBytes(plain, 1000)},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        for (const char* dir : {"cache", "CD1", "CD2", "CD6"})
            fs::remove_all(game.path() / dir);
        writeFile(game.path() / row.path, row.bytes);
        Selection s = choose("AREA0100.bif");
        EXPECT_EQ(fs::path(mapToHost(s.archivePath())), game.path() / row.path);
        auto files = extractArea(out.path() / std::to_string(n++));
        EXPECT_EQ(files["AREA0100/AR0100.WED"], pattern(70000, 2));
        EXPECT_EQ(files.size(), 8u);
    }
    // The archive in its usual place comes before any copy.
    writeFile(game.path() / "data" / "AREA0100.bif", bifcBytes(plain, 500));
    EXPECT_EQ(choose("AREA0100.bif").found, "");

    // Nowhere: the error of its usual path.
    for (const char* dir : {"cache", "CD1", "CD2", "CD6"})
        fs::remove_all(game.path() / dir);
    fs::remove(game.path() / "data" / "AREA0100.bif");
    Selection s;
    s.BGpath = bgpathOf(game.path());
    auto r = chooseArchive(s, "AREA0100.bif");
    ASSERT_FALSE(r);
    EXPECT_TRUE(isMissing(r.error()));
}

// ---- damaged compressed archives

struct Damage {
    const char* what;
    std::function<Bytes(const Bytes& plain)> make;
    const char* file;          // the archive's name in data\.
    bool foundAtChoice;        // the choice itself fails (else the pass does)
    const char* messageHolds;  // in the error's text
};

// A failing row is named by what it does, not shown as bytes.
void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.what;
}

class DamagedCompressed : public Forms, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedCompressed, AClearErrorNamingTheFileAndNothingThatLooksDone) {
    const Damage& d = GetParam();
    writeKey();
    writeFile(game.path() / "data" / d.file, d.make(bifBytes(area)));
    // The single-stream form may not leave a temporary file behind.
    TempDir tmp;
    ScopedTmpdir useTmp(tmp.path());

    CurrentDir in(out.path());
    Selection s;
    s.BGpath = bgpathOf(game.path());
    auto chosen = chooseArchive(s, "AREA0100.bif");
    std::optional<Error> failure;
    if (!chosen) failure = chosen.error();
    EXPECT_EQ(!chosen, d.foundAtChoice) << (chosen ? "" : describe(chosen.error()));
    if (chosen) {
        auto pass = extractArchive(s, {});
        ASSERT_FALSE(pass);
        failure = pass.error();
    } else {
        // The pass, run on the archive the choice refused, refuses it the
        // same way before making anything.
        s.targetdir = "data\\";
        s.targetfile = "AREA0100";
        s.nbfile = 4;
        s.found = bgpathOf(game.path()) + "data\\" + d.file;
        auto pass = extractArchive(s, {});
        ASSERT_FALSE(pass);
        EXPECT_EQ(describe(pass.error()), describe(chosen.error()));
    }
    const std::string message = describe(*failure);
    EXPECT_NE(message.find(d.file), std::string::npos) << message;
    EXPECT_NE(message.find(d.messageHolds), std::string::npos) << message;

    if (d.foundAtChoice) {
        EXPECT_TRUE(fs::is_empty(out.path()));
    } else {
        // Reached during the pass: what is there is whole and in the log, and
        // the damaged resource has no file.
        const std::string log = textOf(readFile(out.path() / "AREA0100.log"));
        for (auto& e : fs::directory_iterator(out.path() / "AREA0100"))
            EXPECT_NE(log.find(e.path().filename().string() + "\r\n"), std::string::npos)
                << e.path();
        EXPECT_EQ(log.find("AR0100.WED"), std::string::npos);
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// A braced layout names one overload of bifcBytes only through a parameter.
Bytes bifc(const Bytes& plain, BifcSpec layout) {
    return bifcBytes(plain, layout);
}

const Damage kDamages[] = {
    {"BIFC cut inside its last block",
     [](const Bytes& p) {
         Bytes b = bifcBytes(p, 4096);
         b.resize(b.size() - 10);
         return b;
     },
     "AREA0100.bif", true, "runs past the end"},
    {"BIFC cut inside its size",
     [](const Bytes& p) {
         return bifc(p, {4096, {}, {}, {}, {}, {}, 10});
     },
     "AREA0100.bif", true, "inflated size"},
    {"BIFC blocks holding less than its header",
     [](const Bytes& p) {
         return bifc(p, {4096, {}, {}, {}, {}, 2});
     },
     "AREA0100.bif", true, "its blocks end after"},
    {"BIFC header larger than its blocks",
     [](const Bytes& p) {
         return bifc(p, {4096, static_cast<std::uint32_t>(p.size() + 1)});
     },
     "AREA0100.bif", true, "its blocks end after"},
    {"BIFC blocks holding more than its header",
     [](const Bytes& p) {
         return bifc(p, {4096, static_cast<std::uint32_t>(p.size() - 100)});
     },
     "AREA0100.bif", true, "hold more than"},
    {"BIFC block claiming 4 GiB",
     [](const Bytes& p) {
         return bifc(p, {4096, {}, {{3, 0xFFFFFFFFu}}});
     },
     "AREA0100.bif", true, "more than any archive holds"},
    {"BIFC deflated size past the end",
     [](const Bytes& p) {
         return bifc(p, {4096, {}, {}, {{2, 1u << 24}}});
     },
     "AREA0100.bif", true, "runs past the end of the file"},
    {"BIFC deflated size one short",
     // The next block's sizes are then read one byte early: nonsense.
     [](const Bytes& p) {
         BifcSpec layout{4096};
         Bytes z = bifcBytes(Bytes(p.begin(), p.begin() + 4096), 4096);
         layout.deflated[0] = static_cast<std::uint32_t>(z.size() - 12 - 8 - 1);
         return bifc(p, layout);
     },
     "AREA0100.bif", true, "AREA0100"},
    {"BIFC bad zlib data in the header's block",
     [](const Bytes& p) {
         return bifc(p, {4096, {}, {}, {}, {0}});
     },
     "AREA0100.bif", true, "compressed data is damaged"},
    {"BIFC bad zlib data under a resource",
     [](const Bytes& p) {
         return bifc(p, {4096, {}, {}, {}, {5}});
     },
     "AREA0100.bif", false, "compressed data is damaged"},
    {"BIFC block sizes that sum right but lie each",
     [](const Bytes& p) {
         return bifc(p, {4096, {}, {{4, 4095}, {5, 4097}}});
     },
     "AREA0100.bif", false, "inflate to the 4095 bytes"},
    {"BIF V1.0 stream cut short",
     [](const Bytes& p) {
         return cbfBytes(p, "AREA0100.bif", {{}, {}, false, 400});
     },
     "AREA0100.cbf", true, "runs past the end"},
    {"BIF V1.0 inflated size too large",
     [](const Bytes& p) {
         return cbfBytes(p, "AREA0100.bif", {static_cast<std::uint32_t>(p.size() + 1)});
     },
     "AREA0100.cbf", true, "does not inflate to the"},
    {"BIF V1.0 inflated size too small",
     [](const Bytes& p) {
         return cbfBytes(p, "AREA0100.bif", {static_cast<std::uint32_t>(p.size() - 1)});
     },
     "AREA0100.cbf", true, "does not inflate to the"},
    {"BIF V1.0 deflated size short of the stream",
     [](const Bytes& p) {
         return cbfBytes(p, "AREA0100.bif", {{}, 100u});
     },
     "AREA0100.cbf", true, "does not inflate to the"},
    {"BIF V1.0 bad zlib data",
     [](const Bytes& p) {
         return cbfBytes(p, "AREA0100.bif", {{}, {}, true});
     },
     "AREA0100.cbf", true, "compressed data is damaged"},
    {"BIF V1.0 holding something else",
     [](const Bytes&) { return cbfBytes(Bytes(64, 'x'), "AREA0100.bif"); }, "AREA0100.cbf", true,
     "holds no plain archive but \"xxxxxxxx\""},
    {"wrong signature",
     [](const Bytes& p) {
         Bytes b = p;
         std::copy_n("BIFFV2  ", 8, b.begin());
         return b;
     },
     "AREA0100.bif", true, "begins with \"BIFFV2  \""},
};

INSTANTIATE_TEST_SUITE_P(Archives, DamagedCompressed, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

}  // namespace
}  // namespace hd
