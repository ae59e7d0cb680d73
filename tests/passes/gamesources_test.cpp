// The game's sources in the engine's order: profile, DLC zips and install,
// each root's loose-file folders, the DLC keys over chitin.key, the language
// and the string table, on game folders the writer makes.
#include "gamesources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "gamewriter.h"
#include "resindex.h"
#include "zipwriter.h"

namespace hd {
namespace {

namespace fs = std::filesystem;
using namespace hd::testing;

// The one resource type that every key, archive entry and lookup in these tests uses; the loose
// copies carry the .ITM extension to match it.
constexpr std::int16_t kItm = 1005;

// The string's characters as bytes, with no terminator added.
Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A plain archive whose entry k holds the text texts[k].
Bytes archiveOf(const std::vector<std::string>& texts) {
    // Entry k gets index k, and dlcLayout points its key's resource i at entry i, so each text
    // lands on the resource of the same position.
    BifSpec b;
    for (std::size_t k = 0; k < texts.size(); ++k)
        b.entries.push_back(entry(static_cast<int>(k), kItm, text(texts[k])));
    return bifBytes(b);
}

// A DLC: mod.key naming data/<bif> with the given resources, and more entries.
ZipSpec dlcLayout(const std::string& bif, const std::vector<std::string>& names,
                  const std::string& tag, bool deflateArchive = false) {
    KeySpec k;
    // The key names the archive with a backslash, while the zip stores it as data/<bif>; the index
    // has to join the two spellings to find the archive.
    k.bifs = {{"data\\" + bif}};
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < names.size(); ++i) {
        k.resources.push_back(res(names[i], kItm, 0, static_cast<int>(i)));
        // For example, tag "sod" and name "PICK" give the text "sod:PICK", so a read shows which
        // DLC won.
        texts.push_back(tag + ":" + names[i]);
    }
    ZipSpec z;
    // mod.key is always stored; the archive is deflated only when deflateArchive is set.
    z.items = {stored("mod.key", keyBytes(k)),
               ZipItem{"data/" + bif, archiveOf(texts), deflateArchive, 0, {}}};
    return z;
}

// Overwrites HOME on either platform, so the profile search under ~/.local/share looks only in the
// test's own folder.
void setHome(const std::string& value) {
#ifdef _WIN32
    _putenv_s("HOME", value.c_str());
#else
    setenv("HOME", value.c_str(), 1);
#endif
}

// Windows keeps the profiles in the Documents folder, not below HOME: the
// tests give it ~/.local/share in its place ("" removes the stand-in).
void setDocuments([[maybe_unused]] const std::string& value) {
#ifdef _WIN32
    _putenv_s("HARROWDIG_DOCUMENTS", value.c_str());
#endif
}

// A classic game by default: chitin.key names data\Base.bif, whose entries 0 to 2 hold
// "base:PICK", "base:SHARED" and "base:BASEONLY".
class Sources : public ::testing::Test {
  protected:
    void SetUp() override {
        KeySpec k;
        k.bifs = {{"data\\Base.bif"}};
        k.resources = {res("PICK", kItm, 0, 0), res("SHARED", kItm, 0, 1),
                       res("BASEONLY", kItm, 0, 2)};
        put("chitin.key", keyBytes(k));
        put("data/Base.bif", archiveOf({"base:PICK", "base:SHARED", "base:BASEONLY"}));
        const char* home = std::getenv("HOME");
        // An unset HOME is kept as an empty string, and TearDown puts that back.
        oldHome_ = home ? home : "";
        setHome(homeDir.path().string());
        setDocuments((homeDir.path() / ".local" / "share").string());
    }
    void TearDown() override {
        setHome(oldHome_);
        setDocuments("");
    }

    // Paths are relative to the game folder, so "data/Base.bif" lands where chitin.key says.
    void put(const fs::path& rel, const Bytes& bytes) { writeFile(game.path() / rel, bytes); }
    void zip(const fs::path& rel, const ZipSpec& layout) { writeZip(game.path() / rel, layout); }
    std::string bgpath() const { return bgpathOf(game.path()); }

    // The game folder always replaces any bgpath in the options. A failed build fails the test and
    // returns an empty index, so the checks that follow fail instead of reading a missing result.
    ResourceIndex index(GameOptions o = {}) {
        o.bgpath = bgpath();
        auto i = ResourceIndex::build(o);
        EXPECT_TRUE(i) << (i ? "" : describe(i.error()));
        return i ? std::move(*i) : ResourceIndex{};
    }
    // The winning copy's bytes as text, through the reader (to a file and in memory).
    std::string get(const ResourceIndex& idx, const std::string& name, bool useOverride = true) {
        const IndexedResource* r = idx.find(name, kItm);
        if (!r) return "none";
        ResourceReader reader(idx);
        auto bytes = reader.read(*r, 1 << 20, useOverride);
        if (!bytes) return "error: " + describe(bytes.error());
        auto f = OutputFile::begin(out.path() / "res");
        EXPECT_TRUE(f);
        auto n = reader.write(*r, *f, useOverride);
        EXPECT_TRUE(n) << describe(n.error());
        EXPECT_TRUE(f->commit());
        EXPECT_EQ(readFile(out.path() / "res"), *bytes);
        return std::string(bytes->begin(), bytes->end());
    }
    // Each copy's place, in the index's order, with " (shadowed)" on every copy that loses.
    std::vector<std::string> where(const ResourceIndex& idx, const std::string& name) {
        std::vector<std::string> w;
        if (const IndexedResource* r = idx.find(name, kItm))
            for (const auto& c : idx.copies(*r))
                w.push_back(c.where + (c.shadowed ? " (shadowed)" : ""));
        return w;
    }

    // profileDir stands apart from homeDir, so a profile given in the options is never the one
    // found through HOME.
    TempDir game, out, homeDir, profileDir;
    std::string oldHome_;
};

TEST_F(Sources, ClassicFoldersComeInTheirOrderAndEachBeatsTheArchives) {
    const std::vector<std::string> order = {"characters", "portrait", "sounds", "scripts",
                                            "override"};
    for (const auto& folder : order)
        put(fs::path(folder) / "PICK.ITM", text(folder));
    ResourceIndex idx = index();
    ASSERT_NE(idx.sources(), nullptr);
    // There is no engine.lua here, and the game counts as classic.
    EXPECT_FALSE(idx.sources()->enhanced);
    std::vector<std::string> expected;
    for (const auto& folder : order)
        expected.push_back(folder + "\\PICK.ITM" + (expected.empty() ? "" : " (shadowed)"));
    expected.push_back("data\\Base.bif (shadowed)");
    EXPECT_EQ(where(idx, "PICK"), expected);
    EXPECT_EQ(get(idx, "pick"), "characters");
    // Without the override folders the archive's copy is the one read.
    EXPECT_EQ(get(idx, "PICK", false), "base:PICK");
    // An Enhanced Edition's folder is no classic game's.
    put("portraits/SHARED.ITM", text("portraits"));
    // "portraits" is not among the classic folders, so its SHARED.ITM is not seen and Base.bif's
    // copy stays.
    EXPECT_EQ(get(index(), "SHARED"), "base:SHARED");
}

// Every folder of every root in one game, each holding PICK.ITM: the game's
// order is the order of the copies, and the first is the one read.
TEST_F(Sources, EnhancedEditionRootsAndFoldersComeInTheEnginesOrder) {
    // The commented-out assignment is passed over; the name comes from the real line.
    put("engine.lua", text("-- engine_name = \"Wrong\"\nengine_name = \"Test Game EE\"\n"));
    put("lang/en_US/dialog.tlk", tlkBytes({{"install"}}));
    // The profile is found through the engine name, below HOME's .local/share.
    const fs::path profile = homeDir.path() / ".local" / "share" / "Test Game EE";
    const std::vector<std::string> profileOrder = {"movies", "characters", "portraits",
                                                   "sounds", "scripts",    "override"};
    // An enhanced root interleaves the language's movies and sounds folders ahead of the plain
    // ones of the same kind.
    const std::vector<std::string> rootOrder = {
        "lang/en_US/movies", "movies", "characters", "portraits",
        "lang/en_US/sounds", "sounds", "scripts",    "override"};
    for (const auto& f : profileOrder)
        writeFile(profile / f / "PICK.ITM", text("profile " + f));
    ZipSpec dlc = dlcLayout("SoD.bif", {"PICK", "SHARED"}, "sod");
    for (const auto& f : rootOrder)
        dlc.items.push_back(deflated(f + "/PICK.ITM", text("dlc " + f)));
    dlc.items.push_back(stored("lang/en_US/dialog.tlk", tlkBytes({{"dlc"}})));
    zip("dlc/sod-dlc.zip", dlc);
    for (const auto& f : rootOrder)
        put(fs::path(f) / "PICK.ITM", text("install " + f));

    ResourceIndex idx = index();
    const GameSources& g = *idx.sources();
    EXPECT_TRUE(g.enhanced);
    EXPECT_EQ(g.engineName, "Test Game EE");
    EXPECT_EQ(g.lang, "en_US");
    // Three roots: the profile, the one DLC and the install.
    ASSERT_EQ(g.roots.size(), 3u);
    std::vector<std::string> expected;
    for (const auto& f : profileOrder)
        expected.push_back(displayPath(profile / f / "PICK.ITM"));
    for (const auto& f : rootOrder)
        expected.push_back("dlc/sod-dlc.zip/" + f + "/PICK.ITM");
    for (std::string f : rootOrder) {
        std::replace(f.begin(), f.end(), '/', '\\');
        expected.push_back(f + "\\PICK.ITM");
    }
    // Archives come after every loose folder, with the DLC's archive ahead of the key's.
    expected.push_back("dlc/sod-dlc.zip/data/SoD.bif");
    expected.push_back("data\\Base.bif");
    for (std::size_t k = 1; k < expected.size(); ++k)
        expected[k] += " (shadowed)";
    EXPECT_EQ(where(idx, "PICK"), expected);
    EXPECT_EQ(get(idx, "PICK"), "profile movies");
    // Without the loose folders the DLC's archive beats the key's.
    EXPECT_EQ(get(idx, "PICK", false), "sod:PICK");
    EXPECT_EQ(get(idx, "SHARED"), "sod:SHARED");
    EXPECT_EQ(get(idx, "BASEONLY"), "base:BASEONLY");
    // The DLC's own string table, its strings over the install's.
    EXPECT_EQ(tlkstringAt(0, g.tlk), "dlc");
    EXPECT_EQ(g.tlk.shown(),
              displayPath(game.path() / "dlc/sod-dlc.zip") + "/lang/en_US/dialog.tlk");
    // The DLC's archives follow the key's.
    ASSERT_EQ(idx.archives().size(), 2u);
    EXPECT_EQ(idx.archiveWhere(1), "dlc/sod-dlc.zip/data/SoD.bif");
    // Archive 0 is the key's Base.bif, and its root reads as -1.
    EXPECT_EQ(idx.archiveRoot(0), -1);
}

// The winning order here is workshop b then a, dlc b then a, top.zip, the profile's p.zip, and
// Base.bif last. The disabled zip, the zip without a key and the one with a bad key add nothing.
TEST_F(Sources, DlcsComeInTheirFoldersOrderReverseAlphabeticalAndOnlyRealOnesCount) {
    put("lang/en_US/dialog.tlk", tlkBytes({{"install"}}));
    // Each names PICK; the winner is the highest that counts.
    zip("workshop/b.mod", dlcLayout("W.bif", {"PICK"}, "workshop-b"));
    zip("workshop/a.mod", dlcLayout("W.bif", {"PICK"}, "workshop-a"));
    zip("dlc/a.zip", dlcLayout("A.bif", {"PICK", "SHARED"}, "dlc-a", true));
    zip("dlc/b.zip", dlcLayout("B.bif", {"PICK"}, "dlc-b"));
    zip("dlc/c.zip.disabled", dlcLayout("C.bif", {"PICK", "SHARED"}, "disabled"));
    zip("top.zip", dlcLayout("T.bif", {"PICK"}, "top"));
    ZipSpec noKey;
    noKey.items = {stored("readme.txt", text("not a DLC"))};
    zip("dlc/z-not-a-dlc.zip", noKey);
    ZipSpec badKey = dlcLayout("X.bif", {"SHARED"}, "bad");
    // mod.key is replaced with bytes that only begin like a key, so this zip adds no resources.
    badKey.items[0].data = text("KEY V2  but not the first one");
    zip("dlc/y-bad-key.zip", badKey);
    // A file that only starts like a zip and has no directory; it is the one counted in
    // passedOver.
    put("dlc/x-damaged.zip", text("PK but no directory at all"));
    writeZip(profileDir.path() / "p.zip", dlcLayout("P.bif", {"PICK"}, "profile"));

    GameOptions o;
    // With the profile given, the p.zip inside it joins the DLCs after top.zip.
    o.profile = displayPath(profileDir.path());
    ResourceIndex idx = index(o);
    EXPECT_EQ(where(idx, "PICK"),
              (std::vector<std::string>{
                  "workshop/b.mod/data/W.bif", "workshop/a.mod/data/W.bif (shadowed)",
                  "dlc/b.zip/data/B.bif (shadowed)", "dlc/a.zip/data/A.bif (shadowed)",
                  "top.zip/data/T.bif (shadowed)",
                  displayPath(profileDir.path() / "p.zip") + "/data/P.bif (shadowed)",
                  "data\\Base.bif (shadowed)"}));
    EXPECT_EQ(get(idx, "PICK"), "workshop-b:PICK");
    // From a deflated archive in dlc/a.zip, not from the disabled one.
    EXPECT_EQ(get(idx, "SHARED"), "dlc-a:SHARED");
    // The damaged zip is passed over with a word naming it; the others silently.
    ASSERT_EQ(idx.sources()->passedOver.size(), 1u);
    EXPECT_NE(idx.sources()->passedOver[0].file.find("x-damaged.zip"), std::string::npos)
        << describe(idx.sources()->passedOver[0]);
}

TEST_F(Sources, LanguageFromTheOptionTheProfileEnUsOrTheFirstFolder) {
    for (const char* code : {"de_DE", "en_US", "fr_FR"})
        put(fs::path("lang") / code / "dialog.tlk", tlkBytes({{code}}));
    // Only the Language section's Text value counts; the Volume line is passed over.
    writeFile(profileDir.path() / "Baldur.lua",
              text("SetPrivateProfileString('Program Options','Volume','90')\n"
                   "SetPrivateProfileString('Language','Text','fr_FR')\n"));
    put("lang/de_DE/sounds/PICK.ITM", text("de sound"));
    put("lang/fr_FR/sounds/PICK.ITM", text("fr sound"));
    TempDir noProfile;
    struct Row {
        const char* what;
        std::optional<std::string> lang;
        std::string profile;
        std::string expected;
    } rows[] = {
        {"the profile's Baldur.lua", {}, displayPath(profileDir.path()), "fr_FR"},
        {"--lang over Baldur.lua", "de_de", displayPath(profileDir.path()), "de_DE"},
        {"en_US without a choice", {}, displayPath(noProfile.path()), "en_US"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        GameOptions o;
        o.lang = r.lang;
        o.profile = r.profile;
        ResourceIndex idx = index(o);
        EXPECT_EQ(idx.sources()->lang, r.expected);
        EXPECT_EQ(tlkstringAt(0, idx.sources()->tlk), r.expected);
        // en_US has no sounds folder, so PICK falls back to Base.bif; de_DE gives "de sound" and
        // fr_FR gives "fr sound".
        EXPECT_EQ(get(idx, "PICK"),
                  r.expected == "en_US" ? "base:PICK" : r.expected.substr(0, 2) + " sound");
    }
    // With en_US gone and no profile, the first remaining folder wins, and de_DE comes before
    // fr_FR.
    fs::remove_all(game.path() / "lang" / "en_US");
    GameOptions o;
    // An empty profile means no profile at all, not the one found through HOME.
    o.profile = "";
    EXPECT_EQ(index(o).sources()->lang, "de_DE");
}

TEST_F(Sources, TheProfileIsFoundFromEngineLuaOrGivenOrNone) {
    put("engine.lua", text("engine_name = 'My Game'\n"));
    put("lang/en_US/dialog.tlk", tlkBytes({{"x"}}));
    // This is the folder found from engine_name 'My Game' below the test's HOME.
    writeFile(homeDir.path() / ".local/share/My Game/override/PICK.ITM", text("found profile"));
    writeFile(profileDir.path() / "override/PICK.ITM", text("given profile"));
    EXPECT_EQ(get(index(), "PICK"), "found profile");
    GameOptions given;
    given.profile = displayPath(profileDir.path());
    EXPECT_EQ(get(index(given), "PICK"), "given profile");
    GameOptions none;
    none.profile = "";
    EXPECT_EQ(get(index(none), "PICK"), "base:PICK");
    // With no profile and no DLC, the install is the only root.
    EXPECT_EQ(index(none).sources()->roots.size(), 1u);
}

TEST_F(Sources, ADlcNamingAnArchiveItDoesNotHoldIsAnErrorNamingBoth) {
    ZipSpec dlc = dlcLayout("SoD.bif", {"PICK"}, "sod");
    // Drops the archive, so the zip keeps a mod.key that names data\SoD.bif while holding no such
    // entry.
    dlc.items.pop_back();
    zip("dlc/sod.zip", dlc);
    ResourceIndex idx = index();
    // The failure shows up when PICK is read, and the message names both the zip and the archive.
    EXPECT_NE(get(idx, "PICK").find("sod.zip: holds no data\\SoD.bif, which its mod.key names"),
              std::string::npos)
        << get(idx, "PICK");
}

TEST(SourcesText, EngineNameAndLanguageFromTheirLuaFiles) {
    // A commented-out assignment is passed over, so the later real one gives the name.
    EXPECT_EQ(engineNameOf(
                  "-- engine_name = \"Old\"\nengine_name = \"Baldur's Gate - Enhanced Edition\"\n"),
              "Baldur's Gate - Enhanced Edition");
    // engine_name_suffix is not engine_name, so the result is empty.
    EXPECT_EQ(engineNameOf("engine_name_suffix = 'x'\n"), "");
    // When two lines set the language, the last one wins, and spaces after the commas are allowed.
    EXPECT_EQ(languageOf("SetPrivateProfileString('Language','Text','de_DE')\n"
                         "SetPrivateProfileString('Language', 'Text', 'pl_PL')"),
              "pl_PL");
    // A Text value in any section other than Language is passed over.
    EXPECT_EQ(languageOf("SetPrivateProfileString('Sound','Text','de_DE')"), "");
}

}  // namespace
}  // namespace hd
