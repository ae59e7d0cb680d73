/*
 * Tests the zip reader against zips built in memory from a ZipSpec and written to a temporary
 * folder. ZipFile::open parses the directory, find looks entries up, and readWhole or dataOffset
 * read them through a File that the caller opens separately. Damage is made by editing the spec
 * before writing (cut, moved directory, entry count, CRC) or by flipping bytes afterwards. Each
 * failure must be an error that names the zip, and also the entry when a read fails. The last test
 * opens archives held inside the zip through Archive::openInZip and reads them as plain archives.
 */
#include "zip.h"

#include <gtest/gtest.h>

#include "bif.h"
#include "gamewriter.h"
#include "zipwriter.h"

namespace hd {
namespace {

using namespace hd::testing;

// Opens its own handle because readWhole takes the file apart from the ZipFile; the 16 MiB cap (1
// << 24) is above every entry here. On failure it records the failure and returns an empty buffer,
// so the caller's comparison fails instead of reading a bad result.
Bytes readAll(const ZipFile& zip, const ZipEntry& e) {
    auto f = File::openRead(zip.path());
    EXPECT_TRUE(f);
    auto bytes = zip.readWhole(*f, e, 1 << 24);
    EXPECT_TRUE(bytes) << describe(bytes.error());
    return bytes ? *bytes : Bytes{};
}

TEST(Zip, StoredDeflatedAndZip64EntriesReadBackByAnySpellingOfTheirPath) {
    TempDir dir;
    // Each layout is built twice, plain and zip64, and both directory forms must give the same
    // four entries and bytes.
    for (bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64 ? "zip64" : "zip");
        ZipSpec layout;
        layout.zip64 = zip64;
        layout.items = {stored("mod.key", pattern(40, 1)),
                        deflated("data/Big.bif", compressible(70000, 2)), stored("override/", {}),
                        stored("lang/en_US/dialog.tlk", pattern(5, 3))};
        const Bytes bytes = zipBytes(layout);
        writeFile(dir.path() / "d.zip", bytes);
        auto zip = ZipFile::open(dir.path() / "d.zip");
        ASSERT_TRUE(zip) << describe(zip.error());
        ASSERT_EQ(zip->entries().size(), 4u);
        EXPECT_TRUE(zip->entries()[2].folder());
        // Lookup ignores case and takes backslashes for slashes, so "DATA\\big.BIF" finds
        // "data/Big.bif"; the prefix "data/big.bi" finds nothing, so the whole name must match.
        const ZipEntry* big = zip->find("DATA\\big.BIF");
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(big->method, kZipDeflated);
        EXPECT_EQ(big->size, 70000u);
        // A packed size below 70000 shows the compressible data really went through deflate.
        EXPECT_LT(big->packedSize, 70000u);
        EXPECT_EQ(readAll(*zip, *big), compressible(70000, 2));
        EXPECT_EQ(zip->find("data/big.bi"), nullptr);

        // A stored entry's data offset is where its bytes lie in the zip.
        const ZipEntry* tlk = zip->find("lang/en_us/DIALOG.TLK");
        ASSERT_NE(tlk, nullptr);
        auto f = File::openRead(dir.path() / "d.zip");
        // The offset indexes the written bytes directly, so the five bytes found there must be the
        // stored entry's own data.
        auto at = zip->dataOffset(*f, *tlk);
        ASSERT_TRUE(at) << describe(at.error());
        EXPECT_EQ(Bytes(bytes.begin() + *at, bytes.begin() + *at + 5), pattern(5, 3));
        EXPECT_EQ(readAll(*zip, *tlk), pattern(5, 3));
    }
}

TEST(Zip, DamageIsAnErrorNamingTheZipOrTheEntry) {
    TempDir dir;
    ZipSpec good;
    good.items = {stored("a.bin", pattern(100, 1)), deflated("b.bin", compressible(5000, 2))};
    // The undamaged zip's length, so the first row can cut 10 bytes before its end.
    const std::size_t size = zipBytes(good).size();
    struct Row {
        const char* what;
        std::function<void(ZipSpec&)> damage;
        const char* expected;  // in the error's detail
        bool atOpen;
    } rows[] = {
        {"cut before its end record", [&](ZipSpec& s) { s.truncateTo = size - 10; },
         "no end of central directory", true},
        {"directory offset past its end", [](ZipSpec& s) { s.directoryOffset = 0x7FFFFFF0; },
         "runs past the end of the zip", true},
        {"more entries than its directory holds", [](ZipSpec& s) { s.entryCount = 900; },
         "cannot hold 900 entries", true},
        {"directory offset into the data", [](ZipSpec& s) { s.directoryOffset = 4; },
         "has no entry signature", true},
        {"a stored entry whose CRC is wrong", [](ZipSpec& s) { s.items[0].crc = 1234; },
         "a.bin: does not match its CRC", false},
        {"a deflated entry whose CRC is wrong", [](ZipSpec& s) { s.items[1].crc = 1234; },
         "b.bin: does not match its CRC", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ZipSpec layout = good;
        r.damage(layout);
        writeFile(dir.path() / "bad.zip", zipBytes(layout));
        auto zip = ZipFile::open(dir.path() / "bad.zip");
        Error e;
        // Directory damage must stop ZipFile::open; CRC damage must let it succeed and fail only
        // on reading.
        if (r.atOpen) {
            ASSERT_FALSE(zip);
            e = zip.error();
        } else {
            ASSERT_TRUE(zip) << describe(zip.error());
            auto f = File::openRead(dir.path() / "bad.zip");
            // Every entry is read and the last error kept; each row breaks one entry's CRC, so
            // that entry's error is the one checked.
            bool failed = false;
            for (const auto& entry : zip->entries()) {
                auto bytes = zip->readWhole(*f, entry, 1 << 20);
                if (!bytes) {
                    e = bytes.error();
                    failed = true;
                }
            }
            ASSERT_TRUE(failed);
        }
        EXPECT_NE(e.file.find("bad.zip"), std::string::npos) << describe(e);
        EXPECT_NE(e.detail.find(r.expected), std::string::npos) << describe(e);
    }
}

TEST(Zip, ADeflatedEntryCutShortOrGarbledIsRefusedNamingIt) {
    TempDir dir;
    ZipSpec layout;
    layout.items = {deflated("data/x.bif", compressible(20000, 5))};
    Bytes bytes = zipBytes(layout);
    // The entry's deflated data begin after the 30-byte local header and its name.
    for (std::size_t i = 30 + 10 + 20; i < 30 + 10 + 60; ++i)
        bytes[i] ^= 0x5A;
    // The flipped bytes are 60 to 99: 30 header bytes plus the 10-byte name "data/x.bif" start the
    // data at 40, so the damage lies 20 to 59 bytes into the deflated stream.
    writeFile(dir.path() / "g.zip", bytes);
    auto zip = ZipFile::open(dir.path() / "g.zip");
    // The directory is untouched, so opening succeeds and only inflating the entry fails.
    ASSERT_TRUE(zip);
    auto f = File::openRead(dir.path() / "g.zip");
    auto read = zip->readWhole(*f, zip->entries()[0], 1 << 20);
    ASSERT_FALSE(read);
    EXPECT_NE(describe(read.error()).find("g.zip"), std::string::npos) << describe(read.error());
    EXPECT_NE(describe(read.error()).find("data/x.bif"), std::string::npos)
        << describe(read.error());
}

// Every archive form, stored or deflated in a zip, reads as the plain archive.
TEST(Zip, ArchivesInsideAZipReadAsOnDisk) {
    TempDir dir;
    BifSpec b;
    b.entries = {entry(0, 1010, pattern(300, 1)), entry(1, 1001, pattern(9000, 2))};
    // One two-entry BIF is packed in each form below, so every form must report plain.size() and
    // give back entry 1's 9000 bytes.
    const Bytes plain = bifBytes(b);
    ZipSpec layout;
    layout.items = {stored("mod.key", pattern(30, 9)), stored("data/Plain.bif", plain),
                    deflated("data/Deflated.bif", plain),
                    stored("data/Blocks.bif", bifcBytes(plain, 1000)),
                    stored("data/Stream.cbf", cbfBytes(plain, "data\\Stream.bif"))};
    writeFile(dir.path() / "dlc.zip", zipBytes(layout));
    auto zip = ZipFile::open(dir.path() / "dlc.zip");
    ASSERT_TRUE(zip) << describe(zip.error());
    for (const char* name :
         {"data/Plain.bif", "data/Deflated.bif", "data/Blocks.bif", "data/Stream.cbf"}) {
        SCOPED_TRACE(name);
        // find is dereferenced without a check because each of these names is in the layout.
        auto a = Archive::openInZip(*zip, *zip->find(name));
        ASSERT_TRUE(a) << describe(a.error());
        // A host path below the zip's, shown in the host's separators.
        EXPECT_EQ(displayPath(a->path()), displayPath(dir.path() / "dlc.zip" / name));
        // Compressed forms report the plain archive's size, not their packed size.
        EXPECT_EQ(a->size(), static_cast<std::int64_t>(plain.size()));
        ASSERT_TRUE(a->checkTables());
        auto e = a->entry(1);
        ASSERT_TRUE(e);
        Bytes got(static_cast<std::size_t>(e->size));
        ASSERT_TRUE(a->readExact(e->offset, got, "entry 1"));
        EXPECT_EQ(got, pattern(9000, 2));
        // Reads stop at the entry's end, not the zip's.
        std::uint8_t past[4];
        // Asking for 4 bytes 2 before the end returns 2, so reads are clipped at the archive's
        // size.
        auto n = a->readAt(a->size() - 2, past);
        ASSERT_TRUE(n);
        EXPECT_EQ(*n, 2u);
        // Read ahead on threads, the blocks come from the entry's place in
        // the zip too.
        const std::pair<std::int64_t, std::int64_t> ranges[] = {{e->offset, e->size}};
        a->readAhead(ranges, 2);
        Bytes ahead(static_cast<std::size_t>(e->size));
        ASSERT_TRUE(a->readExact(e->offset, ahead, "entry 1"));
        EXPECT_EQ(ahead, pattern(9000, 2));
        // Read-ahead is ended here, after the reads that use it.
        a->endReadAhead();
    }
    // A stored archive is read where it lies: no copy, the zip's own file.
    auto plainIn = Archive::openInZip(*zip, *zip->find("data/plain.bif"));
    ASSERT_TRUE(plainIn);
    ASSERT_NE(plainIn->plainFile(), nullptr);
    // The base is above 0 because the entry's bytes follow its local header inside the zip.
    EXPECT_GT(plainIn->plainBase(), 0);
}

}  // namespace
}  // namespace hd
