/*
 * Exercises the host file layer against real files made under a TempDir, often with the current
 * directory moved there by CurrentDir, so that relative program paths resolve inside it. Program
 * paths use either separator and any letter case; mapToHost turns them into host paths,
 * FolderNames indexes one folder, and the probes, File, OutputFile and makeDir consume the mapped
 * paths. Host failures come back as Error values carrying the program's numbers, which describe
 * and stopText render. The probes report failures through a handler installed with setStopHandler,
 * which the test must put back afterwards. The text tests check the UTF-8, UTF-16 and Windows-1252
 * conversions the path code relies on.
 */
#include "hostfs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "gamewriter.h"
#include "probes.h"
#include "text.h"

namespace hd {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::CurrentDir;
using testing::TempDir;
using testing::writeFile;

// A host path from UTF-8, as the program names it.
HostPath u8path(const std::string& s) {
    // Going through hostPathFromUtf8 makes UTF-8 literals reach the host exactly as the program's
    // own conversion gives them.
    return hostPathFromUtf8(s);
}

// A program path (UTF-8) for a host path.
std::string programPath(const HostPath& p) {
    return displayPath(p);
}

#ifndef _WIN32  // Windows resolves letter case and drive letters itself
// Sets one environment variable for a scope and, on destruction, restores the earlier value or
// unsets the variable if it had none.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied into a string before setenv, because setenv may invalidate the
        // pointer getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name passed in must outlive the object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(MapToHost, ResolvesEachComponentIgnoringCaseAndKeepsMissingOnesAsGiven) {
    TempDir dir;
    writeFile(dir.path() / "Game" / "DATA" / "area0100.bif", Bytes{1});
    std::string root = dir.path().string();

    // Each existing component matches case-insensitively whichever separator precedes it, and the
    // result takes the spelling on disk.
    EXPECT_EQ(mapToHost(root + "/game\\data\\AREA0100.BIF"),
              dir.path() / "Game" / "DATA" / "area0100.bif");
    // A missing file in an existing folder keeps the given name, for creating.
    EXPECT_EQ(mapToHost(root + "\\GAME\\Data\\New.bam"), dir.path() / "Game" / "DATA" / "New.bam");
    // Below a missing folder nothing is resolved.
    EXPECT_EQ(mapToHost(root + "/nope/DATA"), dir.path() / "nope" / "DATA");
}

TEST(MapToHost, EverySpellingOfANameFindsTheSameEntry) {
    TempDir dir;
    CurrentDir here(dir.path());
    // In an empty folder nothing matches, so the name keeps its given spelling and the folder is
    // created as WorkDir.
    fs::create_directory(mapToHost("WorkDir"));
    EXPECT_EQ(mapToHost("workdir\\X.BAM"), fs::path("WorkDir") / "X.BAM");
    // A trailing separator yields the folder itself, with no empty last component.
    EXPECT_EQ(mapToHost("workdir\\"), fs::path("WorkDir"));

    // Both spellings on disk: the folder probe and the file path meet in one
    // of them, whichever spelling each asks for, and the pass's index agrees.
    fs::create_directory("workdir");
    // On a case-sensitive host both folders now exist, yet even the exact spelling "workdir"
    // resolves to WorkDir, so an exact match does not win.
    for (const char* asked : {"WorkDir", "workdir", "WORKDIR"})
        EXPECT_EQ(mapToHost(asked), fs::path("WorkDir")) << asked;
    EXPECT_EQ(mapToHost("workdir\\X.BAM"), fs::path("WorkDir") / "X.BAM");
    // For a name absent from the folder, the index keeps the first spelling asked and returns it
    // for every later spelling.
    FolderNames names(".");
    EXPECT_EQ(names.resolve("workdir"), fs::path(".") / "WorkDir");
    EXPECT_EQ(names.resolve("New.bam"), fs::path(".") / "New.bam");
    EXPECT_EQ(names.resolve("NEW.BAM"), fs::path(".") / "New.bam");  // as first written
}

TEST(MapToHost, DrivePrefixGoesThroughTheWinePrefix) {
    TempDir dir;
    fs::create_directories(dir.path() / "drive_c" / "BGII");
    fs::create_directories(dir.path() / "dosdevices");
    fs::create_directory_symlink("../drive_c", dir.path() / "dosdevices" / "c:");
    ScopedEnv prefix("WINEPREFIX", dir.path().string());

    // The mapped path runs through the dosdevices/c: link, so canonical forms are compared to show
    // it reaches drive_c/BGII, found as "bgii".
    EXPECT_EQ(fs::canonical(mapToHost("C:\\bgii\\")),
              fs::canonical(dir.path() / "drive_c" / "BGII"));
    // A lowercase drive letter works, and the missing file keeps its given name below the resolved
    // folder.
    EXPECT_EQ(mapToHost("c:\\BGII\\chitin.key"),
              dir.path() / "dosdevices" / "c:" / "BGII" / "chitin.key");
}

#endif

TEST(MapToHost, FoldersNamedInAnyScriptWork) {
    TempDir dir;
    const std::string game = programPath(dir.path()) + "\\\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0" +
                             "\\\xE6\xB8\xB8\xE6\x88\x8F\\";  // игра\游戏\ .
    fs::create_directories(u8path(programPath(dir.path()) + "/\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0/" +
                                  "\xE6\xB8\xB8\xE6\x88\x8F/data"));
    ASSERT_TRUE(makeDir(mapToHost(game + "caf\xC3\xA9")));
    // Written through the lowercase "data" spelling and read back through "DATA": both land on the
    // one folder made above.
    writeFile(mapToHost(game + "data\\\xC3\xA9t\xC3\xA9.bif"), Bytes{1, 2, 3});

    auto size = fileLength(mapToHost(game + "DATA\\\xC3\xA9t\xC3\xA9.bif"));
    ASSERT_TRUE(size) << describe(size.error());
    EXPECT_EQ(*size, 3);
    EXPECT_TRUE(*probeDir(mapToHost(game + "caf\xC3\xA9")));
    // The created folder's name survives the round trip from UTF-8 to the host and back.
    EXPECT_EQ(displayPath(mapToHost(game + "caf\xC3\xA9").filename()), "caf\xC3\xA9");
}

TEST(HostFs, ANulInsideAPathIsABadFileName) {
    TempDir dir;
    CurrentDir here(dir.path());
    fs::create_directory("data");
    writeFile(fs::path("data") / "EVIL", Bytes{1});
    // The explicit length keeps the NUL and the tail; a host call that stopped at the NUL would
    // open the existing data/EVIL instead of refusing.
    const std::string evil = std::string("data\\EVIL\0XYZ.bif", 17);

    auto read = File::openRead(mapToHost(evil));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().number, kBadFileName);
    auto probe = probeFile(mapToHost(evil));
    ASSERT_FALSE(probe);
    EXPECT_EQ(probe.error().number, kBadFileName);
    auto write = OutputFile::begin(mapToHost(evil));
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().number, kBadFileName);
    // The same explicit-length construction applies to the folder name.
    auto dir2 = makeDir(mapToHost(std::string("EVIL\0", 5)));
    ASSERT_FALSE(dir2);
    EXPECT_EQ(dir2.error().number, kBadFileName);
    EXPECT_EQ(testing::readFile(fs::path("data") / "EVIL"), Bytes{1});  // untouched
}

TEST(DisplayPath, ShowsPathsWithoutDotAndDotDotSteps) {
    // In the host's own separators.
    auto host = [](const char* p) { return displayPath(fs::path(p).make_preferred()); };
    EXPECT_EQ(displayPath("/home/me/../game/./data/A.bif"), host("/home/game/data/A.bif"));
    EXPECT_EQ(displayPath("work/../WorkDir/"), host("WorkDir/"));
    // A leading ".." has no earlier step to cancel, so it stays.
    EXPECT_EQ(displayPath("../game"), host("../game"));  // nothing to take away
    EXPECT_EQ(displayPath(""), "");
}

TEST(Probes, FileexistAndDirexistAnswerOrStop) {
    TempDir dir;
    CurrentDir here(dir.path());
    writeFile("present.txt", Bytes{'x'});
    fs::create_directory("folder");

    std::vector<Error> stops;
    // While this handler is installed, each stop is recorded instead of acting; the returned
    // previous handler is put back at the end.
    auto previous = setStopHandler([&](const Error& e) { stops.push_back(e); });

    EXPECT_TRUE(fileexist("present.txt"));
    EXPECT_TRUE(fileexist("PRESENT.TXT"));
    EXPECT_FALSE(fileexist("missing.txt"));
    EXPECT_TRUE(stops.empty());
    EXPECT_EQ(testing::readFile("present.txt"), Bytes{'x'});

    EXPECT_TRUE(direxist("folder"));
    // direxist answers true for any entry of that name, not only folders.
    EXPECT_TRUE(direxist("present.txt"));  // a file of that name also answers true
    EXPECT_FALSE(direxist("newdir"));
    EXPECT_FALSE(fs::exists("newdir"));  // the probe leaves nothing behind
    EXPECT_TRUE(stops.empty());

    struct Stop {
        bool file;
        const char* path;
        int number;
    };
    // Cases the probes cannot answer: a missing parent folder gives kPathNotFound, and fileexist
    // on a folder gives kPathFileAccess; each raises exactly one stop and answers false.
    for (const Stop& s :
         {Stop{true, "nofolder\\x.txt", kPathNotFound}, Stop{true, "folder", kPathFileAccess},
          Stop{false, "nofolder\\sub", kPathNotFound}}) {
        stops.clear();
        bool answer = s.file ? fileexist(s.path) : direxist(s.path);
        EXPECT_FALSE(answer) << s.path;
        ASSERT_EQ(stops.size(), 1u) << s.path;
        EXPECT_EQ(stops[0].number, s.number) << s.path;
        // stopText renders a stop as the number, " : ", then the description.
        EXPECT_EQ(stopText(stops[0]), std::to_string(s.number) + " : " + stops[0].description);
    }
    setStopHandler(previous);
}

TEST(HostErrors, MapOntoTheProgramsNumbers) {
    TempDir dir;
    fs::create_directory(dir.path() / "d");
    struct Row {
        std::errc ec;
        HostPath p;
        int number;
        const char* text;
    };
    for (const Row& r : {
             // The same errc maps to 53 when the parent folder exists and to 76 when it does not,
             // so the mapping inspects the path as well as the code.
             Row{std::errc::no_such_file_or_directory, dir.path() / "x", 53, "File not found"},
             Row{std::errc::no_such_file_or_directory, dir.path() / "no" / "x", 76,
                 "Path not found"},
             Row{std::errc::is_a_directory, dir.path() / "d", 75, "Path/File access error"},
             Row{std::errc::permission_denied, dir.path() / "x", 70, "Permission denied"},
             Row{std::errc::no_space_on_device, dir.path() / "x", 61, "Disk full"},
             Row{std::errc::io_error, dir.path() / "x", 57, "Device I/O error"},
             // No permission would help: the message says what stops the write.
             Row{std::errc::read_only_file_system, dir.path() / "x", 75, "Path/File access error"},
         }) {
        Error e = hostError(std::make_error_code(r.ec), r.p, "creating");
        EXPECT_EQ(e.number, r.number) << r.text;
        EXPECT_EQ(e.description, r.text);
        EXPECT_EQ(e.file, displayPath(r.p));
    }
    // describe joins the file, the action, a reason specific to the errc, then the number and
    // description in parentheses.
    EXPECT_EQ(describe(hostError(std::make_error_code(std::errc::read_only_file_system),
                                 dir.path() / "x", "creating")),
              displayPath(dir.path() / "x") +
                  ": creating: the file system is read-only (75 : Path/File access error)");
}

TEST(File, ReadsAtPositionsAndReportsAShortReadAsInputPastEnd) {
    TempDir dir;
    writeFile(dir.path() / "f", Bytes{1, 2, 3, 4, 5});
    auto f = File::openRead(dir.path() / "f");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->size(), 5);
    std::uint8_t buf[4];
    // Reading 4 bytes at offset 3 of a 5-byte file returns the 2 that exist; a short readAt is not
    // an error.
    auto n = f->readAt(3, buf);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 2u);
    // readExact at offset 2 needs 4 bytes but only 3 remain, so it fails with kInputPastEnd,
    // recording the offset and naming the part being read.
    auto exact = f->readExact(2, buf, "the header");
    ASSERT_FALSE(exact);
    EXPECT_EQ(exact.error().number, kInputPastEnd);
    EXPECT_EQ(exact.error().offset, 2);
    EXPECT_NE(describe(exact.error()).find("the header"), std::string::npos);

    auto folder = File::openRead(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().number, kPathFileAccess);
    // A device is no game file: on Windows a key may name "data\\NUL.bif".
#ifdef _WIN32
    auto device = File::openRead(mapToHost(programPath(dir.path()) + "\\NUL.bif"));
#else
    // A device opens on most systems, but File refuses it as if it were a folder.
    auto device = File::openRead("/dev/null");
#endif
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().number, kPathFileAccess);
}

TEST(OutputFile, ReplacesTheDestinationOnlyWhenCommitted) {
    TempDir dir;
    HostPath dest = dir.path() / "out.bin";
    writeFile(dest, Bytes(100, 7));
    {
        auto out = OutputFile::begin(dest);
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->write(Bytes{1, 2, 3}));
        // Not committed: the old file stays as it was and no temporary is left.
    }
    EXPECT_EQ(testing::readFile(dest), Bytes(100, 7));
    // The directory holds only out.bin, so the uncommitted temporary was removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    {
        auto fresh = OutputFile::begin(dir.path() / "new.bin");
        ASSERT_TRUE(fresh);
        ASSERT_TRUE(fresh->write(Bytes{1}));
        // A new file dropped before its commit does not stay behind short.
    }
    EXPECT_FALSE(fs::exists(dir.path() / "new.bin"));

    auto out = OutputFile::begin(dest);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write(Bytes{1, 2, 3}));
    ASSERT_TRUE(out->commit());
    // The committed file is exactly the 3 new bytes, so the old 100-byte file was replaced whole
    // rather than overwritten in place.
    EXPECT_EQ(testing::readFile(dest), (Bytes{1, 2, 3}));  // no old tail

    fs::create_directory(dir.path() / "taken");
    // A folder at the destination is refused at begin, before any write.
    auto onFolder = OutputFile::begin(dir.path() / "taken");
    ASSERT_FALSE(onFolder);
    EXPECT_EQ(onFolder.error().number, kPathFileAccess);
}

TEST(Text, Utf16AndUtf8) {
    // The last code point lies outside the BMP, so UTF-16 holds it as a surrogate pair and UTF-8
    // as four bytes.
    const std::u16string wide = u"\u0438\u6E38\U0001F600";
    EXPECT_EQ(utf16ToUtf8(wide), "\xD0\xB8\xE6\xB8\xB8\xF0\x9F\x98\x80");
    EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(wide)), wide);
    EXPECT_EQ(utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");              // an unpaired surrogate
    // Each invalid byte becomes one replacement character: three bytes give three.
    EXPECT_EQ(utf8ToUtf16("a\xFF\xC0\xAF"), u"a\uFFFD\uFFFD\uFFFD");  // not UTF-8, overlong
}

TEST(Text, Windows1252RoundTripsThroughUtf8) {
    std::string all;
    // Every nonzero byte value is included, so each one must map to some UTF-8 form and back
    // unchanged.
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(all)), all);
    EXPECT_EQ(cp1252ToUtf8("\x80"), "\xE2\x82\xAC");  // the euro sign
    // A character with no Windows-1252 form becomes a single "?", however many UTF-8 bytes it
    // took.
    EXPECT_EQ(utf8ToCp1252("\xE4\xB8\xAD"), "?");     // no 8-bit form
}

}  // namespace
}  // namespace hd
