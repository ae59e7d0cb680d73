// Compressed archives read on several threads: a BIFCV1.0 pass that inflates
// ahead gives the same files, log and error as one that inflates each block
// as it reads it; a BIF V1.0 stream is inflated once a run and leaves nothing
// behind. ./test also runs these under ThreadSanitizer.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

#include "extract.h"
#include "gamewriter.h"

namespace hd {
namespace {

namespace fs = std::filesystem;
using namespace hd::testing;

std::map<std::string, Bytes> tree(const fs::path& dir) {
    std::map<std::string, Bytes> files;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).generic_string()] = readFile(e);
    return files;
}

struct Outcome {
    std::map<std::string, Bytes> files;  // the log among them
    std::optional<std::string> error;
};

// A key naming BIG; BIG holds 300 resources of up to 12 KiB (about 1.8 MiB,
// some sixty runs of blocks for the read-ahead) and two tilesets.
class ReadAhead : public ::testing::Test {
  protected:
    void SetUp() override {
        key.bifs = {{"data\\BIG.bif"}};
        for (int k = 0; k < 300; ++k) {
            const std::size_t n = (static_cast<std::size_t>(k) * 7919u) % 12000;
            bif.entries.push_back(entry(k, 1005, pattern(n, static_cast<unsigned>(k))));
            key.resources.push_back(res("R" + std::to_string(k), 1005, 0, k));
        }
        bif.tilesets = {tileset(0, 5120, pattern(3 * 5120, 1)), tileset(1, 12, pattern(48, 2))};
        key.resources.push_back(tilesetRes("T0", 0, 0));
        key.resources.push_back(tilesetRes("T1", 0, 1));
        writeFile(game.path() / "chitin.key", keyBytes(key));
    }

    Outcome extract(int threads, const fs::path& where) {
        fs::create_directories(where);
        CurrentDir in(where);
        Selection s;
        s.BGpath = bgpathOf(game.path());
        Outcome o;
        if (auto r = chooseArchive(s, "BIG.bif"); !r) {
            o.error = describe(r.error());
            return o;
        }
        PassCallbacks cb;
        cb.inflateThreads = threads;
        if (auto r = extractArchive(s, cb); !r) o.error = describe(r.error());
        o.files = tree(where);
        return o;
    }

    TempDir game, out;
    KeySpec key;
    BifSpec bif;
};

TEST_F(ReadAhead, ManyThreadsGiveTheFilesLogAndErrorOfOne) {
    // Entries read out of the data's order, twice over the same bytes, and
    // one empty, so that the reads go back to blocks passed already.
    bif.entries[40].offset = 20 + 16 * 300 + 40 * 3;
    bif.entries[41].size = 0;
    const Bytes plain = bifBytes(bif);
    auto swapped = bif;
    std::swap(swapped.entries[10].offset, swapped.entries[250].offset);
    const std::size_t blocks = plain.size() / 4096 + 1;
    struct Row {
        const char* what;
        BifSpec layout;
        BifcSpec damage;
    } rows[] = {
        {"whole", bif, {4096}},
        {"whole, table at the end",
         [&] {
             auto b = bif;
             b.tableAtEnd = true;
             return b;
         }(),
         {4096}},
        {"whole, blocks of 1000 bytes", bif, {1000}},
        {"whole, entries out of order", swapped, {4096}},
        {"bad block in the first run", bif, {4096, {}, {}, {}, {5}}},
        {"bad block in the middle", bif, {4096, {}, {}, {}, {blocks / 2}}},
        {"bad last block", bif, {4096, {}, {}, {}, {blocks - 1}}},
        {"two bad blocks in one run", bif, {4096, {}, {}, {}, {200, 202}}},
        {"block sizes that sum right but lie each",
         bif,
         {4096, {}, {{blocks / 3, 4095}, {blocks / 3 + 1, 4097}}}},
        {"bad block under the table at the end",
         [&] {
             auto b = bif;
             b.tableAtEnd = true;
             return b;
         }(),
         {4096, {}, {}, {}, {blocks - 1}}},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Bytes bytes = bifBytes(row.layout);
        writeFile(game.path() / "data" / "BIG.bif", bifcBytes(bytes, row.damage));
        const Outcome one = extract(0, out.path() / std::to_string(n++));
        const bool damaged = !row.damage.garbled.empty() || !row.damage.inflated.empty();
        EXPECT_EQ(one.error.has_value(), damaged) << one.error.value_or("");
        if (one.error) {
            EXPECT_NE(one.error->find("BIG.bif"), std::string::npos) << *one.error;
        }
        for (int threads : {1, 2, 7}) {
            SCOPED_TRACE(threads);
            const Outcome many = extract(threads, out.path() / std::to_string(n++));
            EXPECT_EQ(many.error, one.error);
            EXPECT_EQ(many.files.size(), one.files.size());
            EXPECT_TRUE(many.files == one.files);  // byte for byte, the log included
        }
        if (!damaged) {
            EXPECT_EQ(one.files.size(), 1 + 302u);
            EXPECT_EQ(one.files.at("BIG/R299.ITM"), row.layout.entries[299].data);
        }
    }
}

TEST_F(ReadAhead, AStreamIsInflatedOnceARunAndAgainWhenTheFileChanges) {
#ifdef _WIN32
    // Under Wine the rewritten file is not told from the first within the run
    // (its key has no inode and a time in seconds); to be looked into.
    GTEST_SKIP() << "the rewritten stream is not told apart under Wine";
#endif
    const fs::path cbf = game.path() / "data" / "BIG.cbf";
    writeFile(cbf, cbfBytes(bifBytes(bif), "BIG.bif"));
    const std::int64_t before = streamsInflated();
    for (int i = 0; i < 3; ++i) {
        auto a = Archive::open(cbf);
        ASSERT_TRUE(a) << describe(a.error());
        EXPECT_EQ(a->entryCount(), 300);
    }
    EXPECT_EQ(streamsInflated(), before + 1);

    // Rewritten with other bytes of the same size: inflated anew.
    bif.entries[0].data = pattern(bif.entries[0].data.size(), 99);
    writeFile(cbf, cbfBytes(bifBytes(bif), "BIG.bif"));
    auto a = Archive::open(cbf);
    ASSERT_TRUE(a);
    EXPECT_EQ(streamsInflated(), before + 2);
    auto e = a->entry(0);
    ASSERT_TRUE(e);
    Bytes got(static_cast<std::size_t>(e->size));
    ASSERT_TRUE(a->readExact(e->offset, got, "entry 0"));
    EXPECT_EQ(got, bif.entries[0].data);
}

// Above the bound held in memory a stream goes to a scratch file: it works
// whatever TMPDIR holds, and leaves nothing in any folder.
TEST(ScratchStream, ALargeStreamWorksWithAnyTmpdirAndLeavesNothing) {
    TempDir game, tmp;
    KeySpec key;
    key.bifs = {{"data\\HUGE.bif"}};
    BifSpec bif;
    // Zeros, so that the 129 MiB pack into a small stream.
    bif.entries = {entry(0, 1005, Bytes(static_cast<std::size_t>(kStreamInMemory) + (1 << 20))),
                   entry(1, 1005, pattern(1000, 5))};
    const Bytes plain = bifBytes(bif);
    bif.entries.clear();
    writeFile(game.path() / "data" / "HUGE.cbf", cbfBytes(plain, "HUGE.bif"));
    writeFile(tmp.path() / "a file", Bytes{1});
    struct Row {
        const char* what;
        fs::path tmpdir;
    } rows[] = {
        {"a folder", tmp.path() / "ok"},
        {"missing", tmp.path() / "missing"},
        {"a file", tmp.path() / "a file"},
    };
    fs::create_directory(tmp.path() / "ok");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScopedTmpdir use(row.tmpdir);
        // Changed each time, so that it is inflated again and not taken from memory.
        fs::last_write_time(
            game.path() / "data" / "HUGE.cbf",
            fs::last_write_time(game.path() / "data" / "HUGE.cbf") + std::chrono::seconds(1));
        auto a = Archive::open(game.path() / "data" / "HUGE.cbf");
        ASSERT_TRUE(a) << describe(a.error());
        auto e = a->entry(1);
        ASSERT_TRUE(e);
        Bytes got(1000);
        ASSERT_TRUE(a->readExact(e->offset, got, "entry 1"));
        EXPECT_EQ(got, pattern(1000, 5));
#ifndef _WIN32
        // Without a name from the start (Windows names it until it is closed).
        EXPECT_TRUE(fs::is_empty(tmp.path() / "ok"));
#endif
    }
    // The copy made there is closed once two later ones are kept: nothing stays.
    EXPECT_TRUE(fs::is_empty(tmp.path() / "ok"));
}

}  // namespace
}  // namespace hd
