// The save container: entries read back as written, and every kind of damage
// refused with the save and the entry named, before anything is allocated
// from a lying length.
#include "sav.h"

#include <gtest/gtest.h>

#include <functional>

#include "gamewriter.h"

namespace hd {
namespace {

using namespace hd::testing;

// Two entries of 5000 and 700 bytes. The damage rows below refer to them as entry 0 and entry 1.
SavSpec twoAreas() {
    SavSpec s;
    s.entries = {{"AR2600.ARE", compressible(5000, 1)}, {"AR2602.STO", pattern(700, 2)}};
    return s;
}

TEST(Sav, ReadsEveryEntryBackAndWritesTheSameEntries) {
    TempDir dir;
    writeFile(dir.path() / "BALDUR.SAV", savBytes(twoAreas()));
    auto sav = SavFile::open(dir.path() / "BALDUR.SAV");
    ASSERT_TRUE(sav) << describe(sav.error());
    ASSERT_EQ(sav->entries().size(), 2u);
    EXPECT_EQ(sav->entries()[0].name, "AR2600.ARE");
    EXPECT_EQ(sav->entries()[1].size, 700u);
    EXPECT_EQ(*sav->read(0), compressible(5000, 1));
    EXPECT_EQ(*sav->read(1), pattern(700, 2));

    // Written again by the writer, the entries inflate to the same bytes.
    auto w = SavWriter::begin(dir.path() / "NEW.SAV");
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->add("AR2600.ARE", *sav->read(0)));
    // An empty entry is accepted and read back as zero bytes.
    ASSERT_TRUE(w->add("EMPTY.ARE", {}));
    ASSERT_TRUE(w->commit());
    auto again = SavFile::open(dir.path() / "NEW.SAV");
    ASSERT_TRUE(again) << describe(again.error());
    ASSERT_EQ(again->entries().size(), 2u);
    EXPECT_EQ(*again->read(0), compressible(5000, 1));
    EXPECT_TRUE(again->read(1)->empty());
}

// One kind of damage. apply edits a copy of twoAreas before it is written.
struct SavDamage {
    const char* what;
    std::function<void(SavSpec&)> apply;
    const char* messageHolds;  // besides the save's name
    bool atOpen;               // refused when the entries are walked, else when read
};

// gtest uses this to name a parameter in its output, so each row shows its description instead of
// raw bytes.
void PrintTo(const SavDamage& d, std::ostream* os) {
    *os << d.what;
}

class DamagedSav : public ::testing::TestWithParam<SavDamage> {};

// For damage found only on read, both entries are read and at least one must fail. The error
// checked comes from the first read that fails.
TEST_P(DamagedSav, IsRefusedNamingTheSaveAndTheEntry) {
    const SavDamage& d = GetParam();
    TempDir dir;
    SavSpec s = twoAreas();
    d.apply(s);
    writeFile(dir.path() / "BALDUR.SAV", savBytes(s));
    auto sav = SavFile::open(dir.path() / "BALDUR.SAV");
    Error e;
    if (d.atOpen) {
        ASSERT_FALSE(sav);
        e = sav.error();
    } else {
        ASSERT_TRUE(sav) << describe(sav.error());
        auto first = sav->read(0);
        auto second = sav->read(1);
        ASSERT_FALSE(first && second);
        // If the first read succeeded, the second must be the one that failed.
        e = first ? second.error() : first.error();
    }
    const std::string message = describe(e);
    EXPECT_NE(message.find("BALDUR.SAV"), std::string::npos) << message;
    EXPECT_NE(message.find(d.messageHolds), std::string::npos) << message;
}

// Rows marked true must fail in open itself. The last three change only an inflated size or the
// zlib data, which open accepts and read refuses.
INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedSav,
    ::testing::Values(
        SavDamage{"cut inside the second entry's data",
                  [](SavSpec& s) { s.truncateTo = savBytes(s).size() - 10; },
                  "entry 1 (AR2602.STO)", true},
        SavDamage{"cut inside the second entry's name",
                  [](SavSpec& s) {
                      SavSpec first = s;
                      first.entries.pop_back();
                      // A save holding only the first entry ends where the second entry's record
                      // begins, so 6 bytes further lies inside that record's name.
                      s.truncateTo = savBytes(first).size() + 6;
                  },
                  "entry 1", true},
        SavDamage{"a name length past the end of the file",
                  [](SavSpec& s) {
                      // The data is cut to 10 bytes, so a 200-byte name runs past the end of the
                      // file instead of into the data.
                      s.entries[1].data = pattern(10, 3);
                      s.entries[1].nameLength = 200;
                  },
                  "entry 1: its name runs past the end", true},
        SavDamage{"a name longer than any name", [](SavSpec& s) { s.entries[1].nameLength = 5000; },
                  "entry 1 claims a name", true},
        SavDamage{"a name length of four gigabytes",
                  [](SavSpec& s) { s.entries[0].nameLength = 0xFFFFFFFFu; }, "entry 0", true},
        SavDamage{"a name length of zero", [](SavSpec& s) { s.entries[0].nameLength = 0; },
                  "entry 0 has no name", true},
        SavDamage{"a deflated length past the end of the file",
                  [](SavSpec& s) { s.entries[1].packed = 1u << 30; }, "entry 1 (AR2602.STO)", true},
        SavDamage{"an inflated length zlib cannot reach",
                  [](SavSpec& s) { s.entries[0].size = 0xFFFFFFF0u; }, "entry 0 (AR2600.ARE)",
                  true},
        SavDamage{"an inflated length one byte long", [](SavSpec& s) { s.entries[1].size = 701; },
                  "entry 1 (AR2602.STO)", false},
        SavDamage{"an inflated length one byte short", [](SavSpec& s) { s.entries[0].size = 4999; },
                  "entry 0 (AR2600.ARE)", false},
        SavDamage{"bad zlib data", [](SavSpec& s) { s.entries[1].garbled = true; },
                  "entry 1 (AR2602.STO)", false}));

TEST(Sav, AFileThatIsNoSaveIsRefused) {
    TempDir dir;
    // Eight bytes with a different version. The refusal quotes the signature it expected.
    writeFile(dir.path() / "BALDUR.SAV", Bytes{'S', 'A', 'V', ' ', 'V', '2', '.', '0'});
    auto sav = SavFile::open(dir.path() / "BALDUR.SAV");
    ASSERT_FALSE(sav);
    EXPECT_NE(describe(sav.error()).find("SAV V1.0"), std::string::npos);
}

}  // namespace
}  // namespace hd
