// The check of an install: a table of damaged installs, each row one fault,
// with the findings it must give and nothing else. Each install has a DLC
// (dlc/sod.zip, its archive kept compressed) checked as the key's archives
// are.
#include "check.h"

#include <gtest/gtest.h>

#include <functional>

#include "gamewriter.h"
#include "zipwriter.h"

namespace hd {
namespace {

namespace fs = std::filesystem;
using namespace hd::testing;

// One install's makings: the key, ITEMS.bif written plain, AREAS.bif compressed, loose extra files
// and a DLC zip; a row removes or replaces pieces through the flags and the optional bytes.
struct Install {
    KeySpec key;
    BifSpec items;  // data\ITEMS.bif, plain
    BifSpec areas;  // data\AREAS.bif, kept compressed (BIFCV1.0)
    BifcSpec areasPacking;
    bool writeItems = true, writeAreas = true;
    // When set, these bytes are written as ITEMS.bif in place of `items`.
    std::optional<Bytes> itemsBytes;  // instead of the archive
    // Written under the game folder by relative path, such as an archive the key does not name or
    // a broken zip.
    std::vector<std::pair<std::string, Bytes>> extraFiles;
    KeySpec dlcKey;  // dlc/sod.zip's mod.key
    BifSpec dlcBif;  // its data/SOD.bif (BIFCV1.0)
    BifcSpec dlcPacking;
    bool writeDlcBif = true;
    std::vector<ZipItem> dlcExtra;
};

// The install that every row starts from, with five key records, 0 to 4, so a record a row adds is
// number 5, as "records 0 and 5" expects.
Install healthy() {
    Install g;
    g.key.bifs = {{"data\\ITEMS.bif"}, {"data\\AREAS.bif"}};
    // AR0100 appears both as an area and as a tileset; the two are told apart by type, so this is
    // no repeat.
    g.key.resources = {res("SW1H01", 1005, 0, 0), res("SW1H02", 1005, 0, 1),
                       res("AR0100", 1010, 1, 0), res("AR0101", 1010, 1, 1),
                       tilesetRes("AR0100", 1, 1)};
    g.items.entries = {entry(0, 1005, pattern(300, 1)), entry(1, 1005, pattern(200, 2))};
    g.areas.entries = {entry(0, 1010, compressible(3000, 3)),
                       entry(1, 1010, compressible(5000, 4))};
    g.areas.tilesets = {tileset(1, 5120, pattern(5120 * 2, 5))};
    g.areasPacking.blockSize = 2048;  // block 2 lies inside AR0101.ARE
    g.dlcKey.bifs = {{"data\\SOD.bif"}};
    g.dlcKey.resources = {res("SODITEM", 1005, 0, 0), res("SODAREA", 1010, 0, 1)};
    g.dlcBif.entries = {entry(0, 1005, compressible(3000, 6)),
                        entry(1, 1010, compressible(5000, 7))};
    g.dlcPacking.blockSize = 2048;  // block 2 lies inside SODAREA.ARE
    return g;
}

// A row: the change to the install, whether the check goes deep, the findings' kinds in order, and
// a text the first finding's "file: detail" must hold.
struct Fault {
    const char* what;
    std::function<void(Install&)> apply;
    bool deep;
    std::vector<FindingKind> kinds;  // the findings, in order
    const char* detailHolds;         // in the first finding's file or detail
};

void PrintTo(const Fault& f, std::ostream* os) {
    *os << f.what;
}

class CheckInstall : public ::testing::TestWithParam<Fault> {};

TEST_P(CheckInstall, FindsEachFaultAndNothingElse) {
    const Fault& f = GetParam();
    Install g = healthy();
    f.apply(g);
    TempDir game;
    writeFile(game.path() / "chitin.key", keyBytes(g.key));
    if (g.writeItems)
        writeFile(game.path() / "data" / "ITEMS.bif", g.itemsBytes.value_or(bifBytes(g.items)));
    if (g.writeAreas)
        writeFile(game.path() / "data" / "AREAS.bif", bifcBytes(bifBytes(g.areas), g.areasPacking));
    for (const auto& [name, bytes] : g.extraFiles)
        writeFile(game.path() / name, bytes);
    ZipSpec dlc;
    // The zip holds mod.key, then SOD.bif unless the row drops it, then the row's extra items.
    dlc.items = {stored("mod.key", keyBytes(g.dlcKey))};
    if (g.writeDlcBif)
        dlc.items.push_back(stored("data/SOD.bif", bifcBytes(bifBytes(g.dlcBif), g.dlcPacking)));
    dlc.items.insert(dlc.items.end(), g.dlcExtra.begin(), g.dlcExtra.end());
    writeZip(game.path() / "dlc" / "sod.zip", dlc);

    CheckOptions options;
    options.deep = f.deep;
    // A list of findings comes back even for a badly damaged install; only an install that cannot
    // be checked at all gives an error, as the last test shows.
    auto found = checkInstall(bgpathOf(game.path()), options);
    ASSERT_TRUE(found) << describe(found.error());
    std::vector<FindingKind> kinds;
    std::string all;
    for (const auto& x : *found) {
        kinds.push_back(x.kind);
        // Every finding, one per line, for the failure message when the kinds differ.
        all += std::string(findingKindName(x.kind)) + " " + x.file + ": " + x.detail + "\n";
    }
    EXPECT_EQ(kinds, f.kinds) << all;
    if (!found->empty()) {
        // File and detail are joined with ": ", so a DLC row's text can span both, as in
        // "dlc/sod.zip/data/SOD.bif: is not in the zip".
        const std::string first = found->front().file + ": " + found->front().detail;
        EXPECT_NE(first.find(f.detailHolds), std::string::npos) << first;
    }
}

using K = FindingKind;

INSTANTIATE_TEST_SUITE_P(
    Rows, CheckInstall,
    ::testing::Values(
        Fault{"a sound install", [](Install&) {}, false, {}, ""},
        Fault{"a sound install, deep", [](Install&) {}, true, {}, ""},
        Fault{"a missing archive",
              [](Install& g) { g.writeAreas = false; },
              false,
              {K::MissingArchive},
              "AREAS.bif"},
        Fault{"an archive cut inside its table",
              [](Install& g) { g.items.truncateTo = 40; },
              false,
              {K::UnreadableArchive},
              "ITEMS.bif"},
        Fault{"a file that is no archive",
              [](Install& g) { g.itemsBytes = pattern(64, 7); },
              false,
              {K::UnreadableArchive},
              "is not an archive"},
        Fault{"a record past its archive's table",
              [](Install& g) { g.key.resources.push_back(res("SW1H09", 1005, 0, 9)); },
              false,
              {K::MissingEntry},
              "entry 9 for SW1H09.ITM"},
        Fault{"a record of a tileset the archive lacks",
              [](Install& g) { g.key.resources.push_back(tilesetRes("AR0200", 1, 2)); },
              false,
              {K::MissingEntry},
              "tileset 2 for AR0200.TIS"},
        Fault{"a record of an archive the key does not list",
              [](Install& g) { g.key.resources.push_back(res("GHOST", 1005, 5, 0)); },
              false,
              {K::UnknownArchive},
              "names archive 5"},
        Fault{"an entry past the end of its archive",
              [](Install& g) { g.items.entries[1].offset = 1 << 20; },
              false,
              {K::EntryOutside},
              "entry 1 (SW1H02.ITM)"},
        Fault{"a resource cut short",
              [](Install& g) { g.items.truncateTo = bifBytes(g.items).size() - 1; },
              false,
              {K::EntryOutside},
              "entry 1 (SW1H02.ITM)"},
        Fault{"a tileset reaching outside its archive",
              [](Install& g) { g.areas.tilesets[0].count = 1000; },
              false,
              {K::EntryOutside},
              "tileset 0 (AR0100.TIS)"},
        Fault{"two records naming one resource",
              [](Install& g) { g.key.resources.push_back(res("sw1h01", 1005, 0, 1)); },
              false,
              {K::RepeatedResource},
              "records 0 and 5"},
        Fault{"an archive the key does not name",
              [](Install& g) {
                  // An archive built from an empty spec, present on disk but not in the key.
                  g.extraFiles.push_back({"data/OLD.bif", bifBytes({})});
              },
              false,
              {K::UnnamedArchive},
              "OLD.bif"},
        Fault{"the key's resource table cut short",
              [](Install& g) { g.key.truncateTo = keyBytes(g.key).size() - 14 - 3; },
              false,
              {K::DamagedKey},
              "runs past its end after 3"},
        Fault{"a damaged compressed block, not read without --deep",
              [](Install& g) { g.areasPacking.garbled = {2}; },
              false,
              {},
              ""},
        Fault{"a damaged compressed block, deep",
              [](Install& g) { g.areasPacking.garbled = {2}; },
              true,
              {K::DamagedData},
              "entry 1 (AR0101.ARE) cannot be read"},
        Fault{"several faults at once",
              [](Install& g) {
                  // Three faults: ITEMS.bif left out, a second record for AR0100 of the same type
                  // in archive 1, and a file the key does not name; they must come back in this
                  // order.
                  g.writeItems = false;
                  g.key.resources.push_back(res("AR0100", 1010, 1, 1));
                  g.extraFiles.push_back({"movies/INTRO.cbf", pattern(10, 1)});
              },
              false,
              {K::MissingArchive, K::RepeatedResource, K::UnnamedArchive},
              "ITEMS.bif"},
        Fault{"a DLC's archive missing from its zip",
              [](Install& g) { g.writeDlcBif = false; },
              false,
              {K::MissingArchive},
              "dlc/sod.zip/data/SOD.bif: is not in the zip (archive 0 of its mod.key, 2"},
        Fault{"a DLC's record past its archive's table",
              [](Install& g) { g.dlcKey.resources.push_back(res("SODLOST", 1005, 0, 7)); },
              false,
              {K::MissingEntry},
              "dlc/sod.zip/data/SOD.bif: holds no entry 7 for SODLOST.ITM"},
        Fault{"a DLC's key naming one resource twice",
              [](Install& g) { g.dlcKey.resources.push_back(res("SODITEM", 1005, 0, 1)); },
              false,
              {K::RepeatedResource},
              "dlc/sod.zip/mod.key: SODITEM.ITM is named by records 0 and 2"},
        Fault{"an archive in a DLC's zip that its key does not name",
              [](Install& g) { g.dlcExtra.push_back(stored("data/Old.cbf", pattern(10, 1))); },
              false,
              {K::UnnamedArchive},
              "dlc/sod.zip/data/Old.cbf"},
        Fault{"a damaged compressed block of a DLC's archive, deep",
              [](Install& g) { g.dlcPacking.garbled = {2}; },
              true,
              {K::DamagedData},
              "dlc/sod.zip/data/SOD.bif: entry 1 (SODAREA.ARE) cannot be read"},
        Fault{"a zip taken for a DLC that cannot be read",
              [](Install& g) {
                  // 64 bytes that are no zip, in the folder where DLC zips are looked for.
                  g.extraFiles.push_back({"dlc/broken.zip", pattern(64, 3)});
              },
              false,
              {K::UnreadableArchive},
              "broken.zip"},
        Fault{"faults of the key, a broken zip and a DLC, in that order",
              [](Install& g) {
                  // Faults of the key come first, then the broken zip, then the DLC's missing
                  // archive.
                  g.writeItems = false;
                  g.writeDlcBif = false;
                  g.extraFiles.push_back({"dlc/broken.zip", pattern(64, 3)});
              },
              false,
              {K::MissingArchive, K::UnreadableArchive, K::MissingArchive},
              "ITEMS.bif"}));

// An empty game folder has no chitin.key, and that is an error rather than a list of findings.
TEST(CheckInstall, AnInstallWithoutAKeyIsAnError) {
    TempDir game;
    EXPECT_FALSE(checkInstall(bgpathOf(game.path())));
}

}  // namespace
}  // namespace hd
