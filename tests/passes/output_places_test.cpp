// What may stand where a pass writes: links, pipes, second names of other
// files, another pass at work. Each row puts one thing in the way; whatever
// the row, the pass ends, and nothing outside the output folder is written,
// created or removed.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "extract.h"
#include "gamewriter.h"

namespace hd {
namespace {

namespace fs = std::filesystem;
using namespace hd::testing;

// Every file below dir with its bytes, links as the text they hold.
std::map<std::string, Bytes> snapshot(const fs::path& dir) {
    std::map<std::string, Bytes> files;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path rel = fs::relative(it->path(), dir);
        if (it->is_symlink()) {
            const std::string to = fs::read_symlink(it->path()).string();
            files[rel.string()] = Bytes(to.begin(), to.end());
        } else if (it->is_regular_file()) {
            files[rel.string()] = readFile(it->path());
        } else {
            files[rel.string()] = {};
        }
    }
    return files;
}

struct Place {
    const char* what;
    // Puts the thing in the way: work is the output folder, outside a folder
    // beside it that the pass must leave as it is.
    std::function<void(const fs::path& work, const fs::path& outside)> prepare;
    int error;  // 0 when the pass completes
    const char* messageHolds;
};

void PrintTo(const Place& p, std::ostream* os) {
    *os << p.what;
}

class OutputPlaces : public ::testing::TestWithParam<Place> {};

TEST_P(OutputPlaces, ThePassWritesOnlyInsideItsFolder) {
    const Place& row = GetParam();
    TempDir root;
    const fs::path game = root.path() / "game", work = root.path() / "work",
                   outside = root.path() / "outside";
    fs::create_directories(game / "data");
    fs::create_directories(work);
    fs::create_directories(outside);
    KeySpec key;
    key.bifs = {{"data\\DEFAULT.bif"}};
    key.resources = {res("ONE", 1000, 0, 0), res("TWO", 1000, 0, 1)};
    writeFile(game / "chitin.key", keyBytes(key));
    BifSpec bif;
    bif.entries = {entry(0, 1000, pattern(100, 1)), entry(1, 1000, pattern(70000, 2))};
    writeFile(game / "data" / "DEFAULT.bif", bifBytes(bif));
    writeFile(outside / "precious.txt", Bytes{'k', 'e', 'e', 'p'});
    writeFile(outside / ".ONE.BAM.99999999-1.hdpart", Bytes{1});
    row.prepare(work, outside);
    const auto before = snapshot(outside);

    CurrentDir here(work);
    Selection s;
    s.BGpath = bgpathOf(game);
    ASSERT_TRUE(chooseArchive(s, "DEFAULT.bif"));
    auto pass = extractArchive(s, {});
    EXPECT_EQ(pass ? 0 : pass.error().number, row.error)
        << row.what << ": " << (pass ? "" : describe(pass.error()));
    if (!pass) {
        EXPECT_NE(describe(pass.error()).find(row.messageHolds), std::string::npos)
            << row.what << ": " << describe(pass.error());
    } else {
        // The log is a file of its own, listing the pass.
        EXPECT_EQ(fs::symlink_status(work / "DEFAULT.log").type(), fs::file_type::regular);
        const Bytes log = readFile(work / "DEFAULT.log");
        EXPECT_EQ(std::string(log.begin(), log.end()), "ONE.BAM\r\nTWO.BAM\r\n") << row.what;
        EXPECT_EQ(readFile(work / "DEFAULT" / "TWO.BAM"), pattern(70000, 2)) << row.what;
    }
    EXPECT_EQ(snapshot(outside), before) << row.what;
    // Nothing dangling was given a target.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 3)
        << row.what;
}

const Place kPlaces[] = {
    {"nothing in the way", [](const fs::path&, const fs::path&) {}, 0, ""},
    {"an old log and old files are replaced",
     [](const fs::path& w, const fs::path&) {
         fs::create_directories(w / "DEFAULT");
         writeFile(w / "DEFAULT.log", Bytes(100, 'x'));
         writeFile(w / "DEFAULT" / "TWO.BAM", Bytes(80000, 'x'));
     },
     0, ""},
    {"a folder at the log's name",
     [](const fs::path& w, const fs::path&) { fs::create_directories(w / "DEFAULT.log"); }, 75,
     "DEFAULT.log"},
#ifndef _WIN32
    // Links need no privilege here; on Windows they do.
    {"a link at the log's name to a file outside",
     [](const fs::path& w, const fs::path& o) {
         fs::create_symlink(o / "precious.txt", w / "DEFAULT.log");
     },
     0, ""},
    {"a dangling link at the log's name",
     [](const fs::path& w, const fs::path& o) {
         fs::create_symlink(o / "created.txt", w / "DEFAULT.log");
     },
     0, ""},
    {"a second name of a file outside at the log's name",
     [](const fs::path& w, const fs::path& o) {
         fs::create_hard_link(o / "precious.txt", w / "DEFAULT.log");
     },
     0, ""},
    {"a pipe at the log's name",
     [](const fs::path& w, const fs::path&) {
         ASSERT_EQ(::mkfifo((w / "DEFAULT.log").c_str(), 0644), 0);
     },
     0, ""},
    {"a link at an output file's name to a file outside",
     [](const fs::path& w, const fs::path& o) {
         fs::create_directories(w / "DEFAULT");
         fs::create_symlink(o / "precious.txt", w / "DEFAULT" / "ONE.BAM");
     },
     0, ""},
    {"a link in place of the archive's folder",
     [](const fs::path& w, const fs::path& o) { fs::create_directory_symlink(o, w / "DEFAULT"); },
     75, "is a link"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Core, OutputPlaces, ::testing::ValuesIn(kPlaces),
                         [](const ::testing::TestParamInfo<Place>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(OutputPlaces, PassesOfOneArchiveAtOnceAllComplete) {
    TempDir game, work;
    fs::create_directories(game.path() / "data");
    KeySpec key;
    key.bifs = {{"data\\DEFAULT.bif"}};
    BifSpec bif;
    for (int k = 0; k < 40; ++k) {
        key.resources.push_back(res("R" + std::to_string(k), 1000, 0, k));
        bif.entries.push_back(entry(k, 1000, pattern(5000, static_cast<unsigned>(k))));
    }
    writeFile(game.path() / "chitin.key", keyBytes(key));
    writeFile(game.path() / "data" / "DEFAULT.bif", bifBytes(bif));
    Selection s;
    s.BGpath = bgpathOf(game.path());
    ASSERT_TRUE(chooseArchive(s, "DEFAULT.bif"));

    // Started together, each makes the folder, cleans it up and replaces the
    // same files; none may take another's folder or temporary file from it.
    const std::string root = displayPath(work.path()) + "/";
    std::vector<Result<PassSummary>> results(4, Error::make(kDeviceIo));
    std::vector<std::thread> passes;
    for (auto& r : results)
        passes.emplace_back([&] { r = extractArchive(s, {}, root); });
    for (auto& t : passes)
        t.join();
    for (const auto& r : results)
        EXPECT_TRUE(r) << describe(r.error());
    for (int k = 0; k < 40; ++k)
        EXPECT_EQ(readFile(work.path() / "DEFAULT" / ("R" + std::to_string(k) + ".BAM")),
                  pattern(5000, static_cast<unsigned>(k)));
    EXPECT_EQ(
        std::distance(fs::directory_iterator(work.path() / "DEFAULT"), fs::directory_iterator()),
        40);
}

TEST(OutputPlaces, WorkDirLosesAKilledPassesLeftoversOnly) {
    TempDir work;
    CurrentDir here(work.path());
    fs::create_directory(work.path() / "WorkDir");
    const std::string mine = ".B.ITM." + std::to_string(currentProcessId()) + "-2.hdpart";
    for (const char* name : {".A.ITM.99999999-1.hdpart", ".old-style.123.hdpart", "keep.hdpart"})
        writeFile(work.path() / "WorkDir" / name, Bytes{1});
    writeFile(work.path() / "WorkDir" / mine, Bytes{1});
    ASSERT_TRUE(prepareWorkDir());
    EXPECT_FALSE(fs::exists(work.path() / "WorkDir" / ".A.ITM.99999999-1.hdpart"));
    // A pass still running, and names that carry no process, stay.
    for (const std::string& name :
         {mine, std::string(".old-style.123.hdpart"), std::string("keep.hdpart")})
        EXPECT_TRUE(fs::exists(work.path() / "WorkDir" / name)) << name;
}

}  // namespace
}  // namespace hd
