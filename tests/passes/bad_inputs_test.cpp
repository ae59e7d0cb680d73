// Damaged and hostile game files through the core's passes: each row is one
// damage, with what the user should get. Whatever the row, nothing is written
// outside the output folder and files already written stay.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>

#include "extract.h"
#include "gamewriter.h"
#include "text.h"

namespace hd {
namespace {

namespace fs = std::filesystem;
using namespace hd::testing;

// One row of the table: a change to the key and archive specs, the error number expected from each
// of the three passes, a text the extract message must hold, and an optional repacking of the
// archive's bytes.
struct Damage {
    const char* what;
    std::function<void(KeySpec&, BifSpec&)> apply;
    // The outcome: 0 for a pass that succeeds, else the error number, and a
    // text the message must hold.
    int chooseError;
    // The listing carries its error apart from its entries, so a row can expect some entries and
    // an error together.
    int listError;
    int extractError;
    // Looked at only when extraction fails; rows where it succeeds give "".
    const char* messageHolds;
    // The archive's bytes as written to disk, when not plain.
    std::function<Bytes(const Bytes&)> pack = {};
};

// A failing row is named by what it does, not shown as bytes.
void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.what;
}

// The key lists two archives, but the test writes only DEFAULT.bif to disk.
KeySpec baseKey() {
    KeySpec k;
    k.bifs = {{"data\\DEFAULT.bif"}, {"data\\AREA0100.bif"}};
    k.resources = {res("ONE", 1000, 0, 0), res("TWO", 1000, 0, 1), res("THREE", 1001, 0, 2)};
    return k;
}

// Entry 0 holds 100 bytes and entry 1 70,000, so a cut at 20 + 48 + 150 = 218 falls 50 bytes into
// entry 1, which its row's "entry 1" message expects.
BifSpec baseBif() {
    BifSpec b;
    b.entries = {entry(0, 1000, pattern(100, 1)), entry(1, 1000, pattern(70000, 2)),
                 entry(2, 1001, pattern(9, 3))};
    return b;
}

class BadInputs : public ::testing::TestWithParam<Damage> {};

TEST_P(BadInputs, RefusedClearlyOrHandled) {
    const Damage& d = GetParam();
    // `game` holds the inputs; `out` becomes the current folder, where the passes write.
    TempDir game, out;
    KeySpec key = baseKey();
    BifSpec bif = baseBif();
    // The row changes the specs before any bytes are made from them.
    d.apply(key, bif);
    writeFile(game.path() / "chitin.key", keyBytes(key));
    Bytes archive = bifBytes(bif);
    // `pack` lets a row store the archive compressed, or cut after compression.
    writeFile(game.path() / "data" / "DEFAULT.bif", d.pack ? d.pack(archive) : archive);
    // Held for the whole test, so everything the passes write lands in `out`, the folder searched
    // below.
    CurrentDir here(out.path());

    Selection s;
    s.BGpath = bgpathOf(game.path());
    auto chosen = chooseArchive(s, "DEFAULT.bif");
    // 0 stands for a pass that succeeds, so one comparison covers success and each error.
    EXPECT_EQ(chosen ? 0 : chosen.error().number, d.chooseError) << d.what;
    if (!chosen) {
        EXPECT_NE(describe(chosen.error()).find("DEFAULT.bif"), std::string::npos) << d.what;
        // After a refused archive nothing can be listed or extracted, so the list and extract
        // columns of such rows are never checked.
        return;
    }
    Listing listing = listEntries(s);
    // Damaged counts such as 2^31 - 1 must not make the listing longer than the entries and
    // tilesets actually written.
    EXPECT_LE(listing.entries.size(), bif.entries.size() + bif.tilesets.size()) << d.what;
    EXPECT_EQ(listing.error ? listing.error->number : 0, d.listError) << d.what;

    auto pass = extractArchive(s, {});
    EXPECT_EQ(pass ? 0 : pass.error().number, d.extractError) << d.what;
    if (!pass) {
        EXPECT_NE(describe(pass.error()).find(d.messageHolds), std::string::npos)
            << d.what << ": " << describe(pass.error());
    }

    // Every file in the output is one the log names, and inside the folder.
    std::string log8;
    for (auto b : readFile(out.path() / "DEFAULT.log"))
        log8 += static_cast<char>(b);
    // The log and the host names hold the same text (decoded from the key's
    // 8-bit names, or raw where a reader still hands them over 8-bit).
    const std::string log = log8 + cp1252ToUtf8(log8);
    for (auto& e : fs::recursive_directory_iterator(out.path())) {
        if (e.is_directory()) {
            // The only folder allowed is out/DEFAULT; any other would mean a resource name made or
            // escaped into a folder of its own.
            EXPECT_EQ(e.path(), out.path() / "DEFAULT") << d.what;
            continue;
        }
        if (e.path().filename() == "DEFAULT.log") continue;
        EXPECT_EQ(e.path().parent_path(), out.path() / "DEFAULT") << d.what;
        // Each file's name must appear in the log followed by CRLF.
        EXPECT_NE(log.find(displayPath(e.path().filename()) + "\r\n"), std::string::npos)
            << d.what << ": " << e.path();
    }
    // Game files are only read.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(game.path()),
                            fs::recursive_directory_iterator()),
              3)
        << d.what;

    // A single entry is extracted only when there is one to take and WorkDir can be made; if it
    // succeeds, WorkDir must be inside `out`.
    if (!listing.entries.empty() && prepareWorkDir()) {
        auto one = extractEntry(s, 0, listing.entries[0].text());
        if (one) {
            EXPECT_TRUE(fs::exists(out.path() / "WorkDir")) << d.what;
        }
    }
}

const Damage kDamages[] = {
    {"intact", [](KeySpec&, BifSpec&) {}, 0, 0, 0, ""},
    {"archive cut inside its count", [](KeySpec&, BifSpec& b) { b.truncateTo = 10; }, 62, 0, 0, ""},
    {"archive cut inside the entry table", [](KeySpec&, BifSpec& b) { b.truncateTo = 20 + 16 + 5; },
     62, 62, 62, "runs past the end"},
    {"archive cut inside a resource", [](KeySpec&, BifSpec& b) { b.truncateTo = 20 + 48 + 150; }, 0,
     0, 62, "entry 1"},
    {"entry count 2^31 - 1", [](KeySpec&, BifSpec& b) { b.count = 0x7FFFFFFF; }, 62, 62, 62,
     "runs past the end"},
    {"negative entry count", [](KeySpec&, BifSpec& b) { b.count = -5; }, 62, 62, 62, "-5 entries"},
    {"negative offset", [](KeySpec&, BifSpec& b) { b.entries[1].offset = -1; }, 0, 0, 62,
     "entry 1"},
    {"negative size", [](KeySpec&, BifSpec& b) { b.entries[1].size = -1; }, 0, 0, 62, "entry 1"},
    {"size past the end", [](KeySpec&, BifSpec& b) { b.entries[2].size = 1 << 30; }, 0, 0, 62,
     "entry 2"},
    {"offset and size wrap when added",
     [](KeySpec&, BifSpec& b) {
         // Each value fits a signed 32-bit field, but their sum, 0xFFFFFFE0, does not; the row
         // expects extraction to refuse entry 0.
         b.entries[0].offset = 0x7FFFFFF0;
         b.entries[0].size = 0x7FFFFFF0;
     },
     0, 0, 62, "entry 0"},
    {"key cut inside its header", [](KeySpec& k, BifSpec&) { k.truncateTo = 21; }, 0, 62, 62,
     "resource-table offset"},
    {"key cut inside a resource record", [](KeySpec& k, BifSpec&) { k.truncateTo = 130; }, 0, 0, 0,
     ""},
    {"resource table offset past the end",
     [](KeySpec& k, BifSpec&) { k.resourceOffset = 0xFFFFFFF0u; }, 0, 0, 0, ""},
    {"resource names with separators and dots",
     [](KeySpec& k, BifSpec&) {
         // Names that would leave or escape the output folder if used as paths; all passes must
         // still succeed, and the checks above keep every file in out/DEFAULT.
         k.resources[0].name = "..\\..\\..";
         k.resources[1].name = "/etc/x";
         k.resources[2].name = "C:..";
     },
     0, 0, 0, ""},
    {"resource names with control bytes and 0xFF",
     [](KeySpec& k, BifSpec&) {
         // Control bytes, 0xFF bytes and eight NULs; the 0xFF names are what makes the log search
         // need the CP1252 decoding.
         k.resources[0].name = "\x01\x02\x1F";
         k.resources[1].name = "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF";
         k.resources[2].name = std::string(8, '\0');
     },
     0, 0, 0, ""},
    {"every resource unlisted", [](KeySpec& k, BifSpec&) { k.resources.clear(); }, 0, 0, 0, ""},
    {"table at the end", [](KeySpec&, BifSpec& b) { b.tableAtEnd = true; }, 0, 0, 0, ""},
    {"table offset past the end",
     [](KeySpec&, BifSpec& b) {
         // The table is moved to the end, and its offset then set far past the file's size.
         b.tableAtEnd = true;
         b.tableOffset = 0xFFFFFF00u;
     },
     62, 62, 62, "runs past the end"},
    {"tileset count 2^31 - 1", [](KeySpec&, BifSpec& b) { b.tilesetCount = 0x7FFFFFFF; }, 62, 62,
     62, "runs past the end"},
    {"tileset data past the end",
     [](KeySpec&, BifSpec& b) {
         // A 5,120-byte tileset at offset 2^30, past the archive's end; it is counted after the
         // three entries, hence "entry 3".
         b.tilesets = {tileset(0, 5120, pattern(5120))};
         b.tilesets[0].offset = 1 << 30;
     },
     0, 0, 62, "entry 3"},
    {"tile count times tile size past 2^62",
     [](KeySpec&, BifSpec& b) {
         // Count and size are each 2^31 - 1, so their product is near 2^62 and must not wrap to a
         // small size that looks valid.
         b.tilesets = {tileset(0, 5120, pattern(5120))};
         b.tilesets[0].count = 0x7FFFFFFF;
         b.tilesets[0].size = 0x7FFFFFFF;
     },
     0, 0, 62, "entry 3"},
    {"negative tile size",
     [](KeySpec&, BifSpec& b) {
         // A negative size for the only tileset, whose data is 24 bytes.
         b.tilesets = {tileset(0, 12, pattern(24))};
         b.tilesets[0].size = -12;
     },
     0, 0, 62, "entry 3"},
    {"compressed in blocks", [](KeySpec&, BifSpec&) {}, 0, 0, 0, "",
     [](const Bytes& b) { return bifcBytes(b, 4096); }},
    {"compressed, a resource past the end",
     [](KeySpec&, BifSpec& b) { b.entries[2].size = 1 << 20; }, 0, 0, 62, "entry 2",
     [](const Bytes& b) { return bifcBytes(b, 4096); }},
    {"compressed, cut inside a block", [](KeySpec&, BifSpec&) {}, 62, 0, 0, "",
     [](const Bytes& b) {
         // Compressed in 4,096-byte blocks, then the last 100 bytes dropped; choosing fails, so
         // this row's list and extract columns are not reached.
         Bytes c = bifcBytes(b, 4096);
         c.resize(c.size() - 100);
         return c;
     }},
};

// Each row's test name is made from its `what`, with every character that is not a letter or digit
// turned to an underscore: "negative size" becomes "negative_size".
INSTANTIATE_TEST_SUITE_P(Core, BadInputs, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(BadInputsNaming, AHundredThousandEntryTableOverATinyKeyIsNamedInOnePass) {
    TempDir game;
    KeySpec key = baseKey();
    writeFile(game.path() / "chitin.key", keyBytes(key));
    BifSpec bif;
    // 100,000 entries with no data, against a key that names only three resources.
    bif.entries.resize(100000);
    for (int k = 0; k < 100000; ++k)
        bif.entries[k] = entry(k, 1000, {});
    writeFile(game.path() / "data" / "DEFAULT.bif", bifBytes(bif));
    Selection s;
    s.BGpath = bgpathOf(game.path());
    ASSERT_TRUE(chooseArchive(s, "DEFAULT.bif"));
    Listing l = listEntries(s);
    ASSERT_EQ(l.entries.size(), 100000u);
    // The first two entries take their names from the key's records.
    EXPECT_EQ(l.entries[0].text(), "ONE.BAM");
    EXPECT_EQ(l.entries[1].text(), "TWO.BAM");
    // The key's third record has type 1001 while this entry is 1000, so the entry gets an unlisted
    // name with the archive's type.
    EXPECT_EQ(l.entries[2].text(), unlistedName(2) + ".BAM");  // the key says WED
    EXPECT_EQ(l.entries[99999].text(), unlistedName(99999) + ".BAM");
}

}  // namespace
}  // namespace hd
