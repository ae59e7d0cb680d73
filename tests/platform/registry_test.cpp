/*
 * Tests readregvalue, which turns a registry value's type and bytes into text, over three
 * backends: a fake that returns one set value, the parser and reader for a Wine prefix's
 * system.reg text, and on Windows the real registry. The fake-backed table fixes the rules: string
 * data loses one closing NUL, a DWORD becomes decimal text, another type returns true with the
 * text untouched, and missing or over-long data returns false with the text cleared. The
 * system.reg tests cover each value syntax, Wine's escapes, damaged input and the choice between
 * the plain and Wow6432Node keys.
 */
#include "registry.h"

#include <gtest/gtest.h>

#include <map>

#ifdef _WIN32
#include <windows.h>
#endif

#include "gamewriter.h"

namespace hd {
namespace {

// Ignores root, key and name alike: every query answers with whatever `value` holds, so each case
// sets it before reading.
class FakeRegistry : public RegistryBackend {
  public:
    std::optional<RegValue> value;
    std::optional<RegValue> query(std::uint32_t, std::string_view, std::string_view) override {
        return value;
    }
};

// A std::string carries embedded NULs only when built with an explicit length, as the cases below
// do.
RegValue bytes(std::uint32_t type, std::string data) {
    return RegValue{type, std::vector<std::uint8_t>(data.begin(), data.end())};
}

// One row of the table: the value the fake returns, the text in `out` beforehand, and the expected
// return and resulting text.
struct ReadCase {
    const char* what;
    std::optional<RegValue> value;
    std::string before;  // what the caller put in the out text
    bool result;
    std::string text;
};

TEST(Readregvalue, TurnsTypeAndBytesIntoText) {
    // 1023 letters plus one NUL make data of exactly 1024 bytes, the largest accepted; the same
    // letters plus "ab" give 1025 and the value counts as missing.
    const std::string k1024(1023, 'a');
    // Types 1, 2 and 4 are REG_SZ, REG_EXPAND_SZ and REG_DWORD. The number case stores 2A 01 00
    // 00, little-endian 0x012A, which is 298; the two-NUL case shows only one trailing NUL is
    // dropped.
    const ReadCase cases[] = {
        {"text with its closing NUL", bytes(1, std::string("C:\\BG\\\0", 7)), "", true, "C:\\BG\\"},
        {"text without a closing NUL keeps all", bytes(1, "C:\\BG\\"), "", true, "C:\\BG\\"},
        {"two closing NULs keep one", bytes(1, std::string("BG\\\0\0", 5)), "", true,
         std::string("BG\\\0", 4)},
        {"data of exactly 1024 bytes is read", bytes(1, k1024 + std::string(1, '\0')), "", true,
         k1024},
        {"data over 1024 bytes counts as missing", bytes(1, k1024 + "ab"), "old", false, ""},
        {"a number", bytes(4, std::string("\x2A\x01\x00\x00", 4)), "", true, "298"},
        {"another type leaves the text as it was", bytes(2, std::string("%X%\0", 4)), "kept", true,
         "kept"},
        {"zero bytes of text", bytes(1, ""), "x", true, ""},
        {"no value", std::nullopt, "old", false, ""},
    };
    for (const auto& c : cases) {
        FakeRegistry reg;
        reg.value = c.value;
        // Starting from the case's `before` text shows whether a call overwrote, cleared or kept
        // it.
        std::string out = c.before;
        EXPECT_EQ(readregvalue(reg, kHkeyLocalMachine, kGameSubKey, kGameValue, out), c.result)
            << c.what;
        EXPECT_EQ(out, c.text) << c.what;
    }
}

// One value of each syntax under the game's key: a quoted string with escaped backslashes and
// quotes, a \x escape past ASCII, str(2), dword, hex continued on the next line after a trailing
// backslash, and hex(1). A second key also holds a Path, so matching there would show.
const char* kSystemReg =
    "WINE REGISTRY Version 2\n"
    ";; All keys relative to \\\\Machine\n"
    "\n"
    "[Software\\\\Microsoft\\\\DirectPlay\\\\Applications\\\\Baldur's Gate] 1700000000\n"
    "#time=1d9a1b2c3d4e5f6\n"
    "\"Guid\"=\"{00000000}\"\n"
    "\"path\"=\"C:\\\\Program Files\\\\Black Isle\\\\BGII \\\"SoA\\\"\\\\\"\n"
    "\"Caf\"=\"caf\\xe9\"\n"
    "\"Expand\"=str(2):\"%ProgramFiles%\\\\BG\"\n"
    "\"Count\"=dword:0000012c\n"
    "\"Blob\"=hex:01,02,\\\n"
    "  03,04\n"
    "\"Wide\"=hex(1):43,00,3a,00,5c,00,00,00\n"
    "\n"
    "[Software\\\\Other] 1700000000\n"
    "\"Path\"=\"wrong\"\n";

std::string valueText(const std::optional<RegValue>& v) {
    return v ? std::string(v->data.begin(), v->data.end()) : "<none>";
}

TEST(WineRegistry, ParsesTheValueKindsOfSystemReg) {
    const std::string key = kGameSubKey;  // written in another letter case in the file
    // The file spells the name "path"; asking for "Path" still finds it, so value names match
    // without regard to letter case.
    auto path = parseWineRegValue(kSystemReg, key, "Path");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->type, kRegSz);
    // A quoted string comes back unescaped, typed REG_SZ, with a closing NUL added to its data.
    EXPECT_EQ(valueText(path), std::string("C:\\Program Files\\Black Isle\\BGII \"SoA\"\\") + '\0');

    // The \xe9 escape becomes two bytes of UTF-8 before the closing NUL.
    EXPECT_EQ(valueText(parseWineRegValue(kSystemReg, key, "Caf")),
              std::string("caf\xC3\xA9\0", 6));
    auto expand = parseWineRegValue(kSystemReg, key, "Expand");
    ASSERT_TRUE(expand);
    EXPECT_EQ(expand->type, kRegExpandSz);
    auto count = parseWineRegValue(kSystemReg, key, "Count");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->type, kRegDword);
    // dword:0000012c is 300, stored as four little-endian bytes.
    EXPECT_EQ(count->data, (std::vector<std::uint8_t>{0x2C, 0x01, 0, 0}));
    auto blob = parseWineRegValue(kSystemReg, key, "Blob");
    ASSERT_TRUE(blob);
    // The two lines of the hex value join into one run of four bytes.
    EXPECT_EQ(blob->data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // Text stored as hex is UTF-16; the program takes it as UTF-8.
    EXPECT_EQ(valueText(parseWineRegValue(kSystemReg, key, "Wide")), std::string("C:\\\0", 4));

    EXPECT_FALSE(parseWineRegValue(kSystemReg, key, "Missing"));
    EXPECT_FALSE(parseWineRegValue(kSystemReg, "Software\\Nothing", "Path"));
}

TEST(WineRegistry, ReadsEscapesAsWineWritesThem) {
    // Wine writes \a\b\t\n\v\f\r\e, octal \ooo for other controls and \xNNNN
    // (one UTF-16 unit, up to four digits) for characters past ASCII.
    const std::string reg =
        "[Software\\\\\\x0418\\x0433\\x0440\\x0430] 1700000000\n"  // Игра
        "\"Controls\"=\"\\a\\b\\t\\n\\v\\f\\r\\e|\\033|\\0|\\1778\"\n"
        "\"Path\"=\"G:\\\\\\x0438\\x0433\\x0440\\x0430\\\\\\x6e38\\x620f\\\\\"\n"
        "\"Smile\"=\"\\xd83d\\xde00\\x41\\xe9\"\n";
    // The key is asked for in UTF-8 while the file's header spells it with \x units, so the parser
    // compares names after converting them.
    const std::string key = "Software\\\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0";
    // The 16 expected bytes: eight named escapes, then \033 as octal 0x1B, \0 as a NUL, and \1778,
    // where octal takes at most three digits so \177 is 0x7F and 8 stays a plain character, then
    // the closing NUL.
    EXPECT_EQ(valueText(parseWineRegValue(reg, key, "Controls")),
              std::string("\a\b\t\n\v\f\r\x1B|\x1B|\0|\x7F"
                          "8\0",
                          16));
    EXPECT_EQ(
        valueText(parseWineRegValue(reg, key, "Path")),
        std::string("G:\\\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0\\\xE6\xB8\xB8\xE6\x88\x8F\\") + '\0');
    // A surrogate pair is one character; \x41 ends where its hex digits do: "A".
    EXPECT_EQ(valueText(parseWineRegValue(reg, key, "Smile")), std::string("\xF0\x9F\x98\x80"
                                                                           "A\xC3\xA9") +
                                                                   '\0');
}

TEST(WineRegistry, DamagedFilesGiveNoValue) {
    const std::string head =
        "[Software\\\\Microsoft\\\\DirectPlay\\\\Applications\\\\Baldur's Gate]\n";
    // Each case damages one thing: an unterminated string, a non-hex digit, one-digit hex bytes, a
    // dword of nine digits that overflows 32 bits, a string of 2 << 20 (2,097,152) letters, a name
    // cut off at the end of the file, and a key header with no closing bracket.
    const std::string cases[] = {
        head + "\"Path\"=\"C:\\\\unterminated\n",
        head + "\"Path\"=hex:0g,01\n",
        head + "\"Path\"=hex:1,2\n",
        head + "\"Path\"=dword:123456789\n",
        head + "\"Path\"=\"" + std::string(2 << 20, 'a') + "\"\n",
        head + "\"Path",
        "[Software\\\\Microsoft\\\\DirectPlay\\\\Applications\\\\Baldur's Gate",
    };
    for (const auto& text : cases) {
        // Only the first 90 characters go into the message, as one case is over two million bytes
        // long.
        EXPECT_FALSE(parseWineRegValue(text, kGameSubKey, "Path")) << text.substr(0, 90);
    }
}

TEST(WineRegistry, FindsTheGameFolderFromTheFileInThePrefix) {
    testing::TempDir dir;
    std::string text = kSystemReg;
    testing::writeFile(dir.path() / "system.reg", testing::Bytes(text.begin(), text.end()));
    WineRegistry reg(dir.path() / "system.reg");
    // findGamePath gives the text without the closing NUL the parser appended.
    EXPECT_EQ(findGamePath(reg), "C:\\Program Files\\Black Isle\\BGII \"SoA\"\\");

    // In a 64-bit prefix the 32-bit game's key lies below Wow6432Node, and wins.
    std::string wow = text +
                      "[Software\\\\Wow6432Node\\\\Microsoft\\\\DirectPlay\\\\Applications\\\\"
                      "Baldur's Gate] 1700000000\n\"Path\"=\"D:\\\\BG\\\\\"\n";
    testing::writeFile(dir.path() / "wow.reg", testing::Bytes(wow.begin(), wow.end()));
    WineRegistry wow64(dir.path() / "wow.reg");
    EXPECT_EQ(findGamePath(wow64), "D:\\BG\\");

    // A prefix file that does not exist gives an empty path, not an error.
    WineRegistry missing(dir.path() / "none.reg");
    EXPECT_EQ(findGamePath(missing), "");
    std::string out = "x";
    // As for any missing value, the false return comes with `out` cleared from x to empty.
    EXPECT_FALSE(readregvalue(reg, 0x80000001, kGameSubKey, kGameValue, out));  // HKCU: not here
    EXPECT_EQ(out, "");
}

#ifdef _WIN32
// The backend on Windows' own registry (run under Wine by ./test), on a key of
// its own below HKEY_LOCAL_MACHINE, written here through the Win32 calls.
class WindowsBackend : public ::testing::Test {
  protected:
    // The same key in UTF-16 for the Win32 calls and in UTF-8 for readregvalue.
    static constexpr const wchar_t* kKey = L"SOFTWARE\\Harrowdig tests\\Game";
    static constexpr const char* kKeyUtf8 = "SOFTWARE\\Harrowdig tests\\Game";

    // Both views are cleared after each test so a value one test writes is never seen by the next.
    void TearDown() override {
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
            RegDeleteTreeKeyIn(view);
    }
    // Deletes the whole test subtree below SOFTWARE in the given view; if SOFTWARE cannot be
    // opened, nothing is deleted and nothing fails.
    static void RegDeleteTreeKeyIn(REGSAM view) {
        HKEY parent;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ALL_ACCESS | view, &parent) ==
            ERROR_SUCCESS) {
            RegDeleteTreeW(parent, L"Harrowdig tests");
            RegCloseKey(parent);
        }
    }
    // A failing ASSERT here returns from this helper only, so the test goes on to its reads.
    static void put(REGSAM view, const wchar_t* name, DWORD type, const void* data, DWORD size) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS | view,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void putText(REGSAM view, const wchar_t* name, const std::wstring& text) {
        // Size in bytes with the closing NUL: n + 1 UTF-16 units of two bytes each, so 6
        // characters give 14.
        put(view, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
    }
    // `ok`, when given, receives the return, so a test can check both the text and the result.
    std::string read(const char* name, bool* ok = nullptr) {
        WindowsRegistry reg;
        std::string out = "before";
        bool r = readregvalue(reg, kHkeyLocalMachine, kKeyUtf8, name, out);
        if (ok) *ok = r;
        return out;
    }
};

TEST_F(WindowsBackend, ReadsThe32BitViewFirstThenThe64BitOne) {
    putText(KEY_WOW64_64KEY, L"Path", L"D:\\64\\");
    EXPECT_EQ(read("Path"), "D:\\64\\");
    putText(KEY_WOW64_32KEY, L"Path", L"C:\\\u0438\u0433\u0440\u0430\\\u6e38\u620f\\");
    // Once the 32-bit view holds the name it is read instead of the 64-bit one, and its UTF-16
    // text comes back as UTF-8.
    EXPECT_EQ(read("Path"), "C:\\\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0\\\xE6\xB8\xB8\xE6\x88\x8F\\");
}

TEST_F(WindowsBackend, LengthTypeAndMissingCases) {
    // 1023 and 1024 characters lie on either side of the limit: the first is read whole, the
    // second gives false and empty text.
    putText(KEY_WOW64_32KEY, L"Long1024", std::wstring(1023, L'a'));  // 1024 bytes with its NUL
    putText(KEY_WOW64_32KEY, L"Long1025", std::wstring(1024, L'a'));
    const wchar_t expand[] = L"%WINDIR%";
    // sizeof covers the array's closing NUL: 9 units, 18 bytes.
    put(KEY_WOW64_32KEY, L"Expand", REG_EXPAND_SZ, expand, sizeof expand);
    DWORD number = 298;
    put(KEY_WOW64_32KEY, L"Number", REG_DWORD, &number, sizeof number);

    bool ok = false;
    EXPECT_EQ(read("Long1024", &ok), std::string(1023, 'a'));
    EXPECT_TRUE(ok);
    EXPECT_EQ(read("Long1025", &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(read("Expand", &ok), "before");  // another type: true, text as it was
    EXPECT_TRUE(ok);
    EXPECT_EQ(read("Number", &ok), "298");
    EXPECT_EQ(read("Missing", &ok), "");
    EXPECT_FALSE(ok);

    // A key that does not exist at all also returns false and clears the text.
    WindowsRegistry reg;
    std::string out = "before";
    EXPECT_FALSE(
        readregvalue(reg, kHkeyLocalMachine, "SOFTWARE\\Harrowdig tests\\None", "Path", out));
    EXPECT_EQ(out, "");
}
#endif

}  // namespace
}  // namespace hd
