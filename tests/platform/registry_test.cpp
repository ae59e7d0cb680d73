#include "registry.h"

#include <gtest/gtest.h>

#include <map>

#include "gamewriter.h"

namespace hd {
namespace {

class FakeRegistry : public RegistryBackend {
  public:
    std::optional<RegValue> value;
    std::optional<RegValue> query(std::uint32_t, std::string_view, std::string_view) override {
        return value;
    }
};

RegValue bytes(std::uint32_t type, std::string data) {
    return RegValue{type, std::vector<std::uint8_t>(data.begin(), data.end())};
}

struct ReadCase {
    const char* what;
    std::optional<RegValue> value;
    std::string before;  // what the caller put in the out text
    bool result;
    std::string text;
};

TEST(Readregvalue, TurnsTypeAndBytesIntoText) {
    const std::string k1024(1023, 'a');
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
        std::string out = c.before;
        EXPECT_EQ(readregvalue(reg, kHkeyLocalMachine, kGameSubKey, kGameValue, out), c.result)
            << c.what;
        EXPECT_EQ(out, c.text) << c.what;
    }
}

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
    auto path = parseWineRegValue(kSystemReg, key, "Path");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->type, kRegSz);
    EXPECT_EQ(valueText(path), std::string("C:\\Program Files\\Black Isle\\BGII \"SoA\"\\") + '\0');

    EXPECT_EQ(valueText(parseWineRegValue(kSystemReg, key, "Caf")), std::string("caf\xE9\0", 5));
    auto expand = parseWineRegValue(kSystemReg, key, "Expand");
    ASSERT_TRUE(expand);
    EXPECT_EQ(expand->type, kRegExpandSz);
    auto count = parseWineRegValue(kSystemReg, key, "Count");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->type, kRegDword);
    EXPECT_EQ(count->data, (std::vector<std::uint8_t>{0x2C, 0x01, 0, 0}));
    auto blob = parseWineRegValue(kSystemReg, key, "Blob");
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->data, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // Text stored as hex is UTF-16; the ANSI call hands it over 8-bit.
    EXPECT_EQ(valueText(parseWineRegValue(kSystemReg, key, "Wide")), std::string("C:\\\0", 4));

    EXPECT_FALSE(parseWineRegValue(kSystemReg, key, "Missing"));
    EXPECT_FALSE(parseWineRegValue(kSystemReg, "Software\\Nothing", "Path"));
}

TEST(WineRegistry, DamagedFilesGiveNoValue) {
    const std::string head =
        "[Software\\\\Microsoft\\\\DirectPlay\\\\Applications\\\\Baldur's Gate]\n";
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
        EXPECT_FALSE(parseWineRegValue(text, kGameSubKey, "Path")) << text.substr(0, 90);
    }
}

TEST(WineRegistry, FindsTheGameFolderFromTheFileInThePrefix) {
    testing::TempDir dir;
    std::string text = kSystemReg;
    testing::writeFile(dir.path() / "system.reg", testing::Bytes(text.begin(), text.end()));
    WineRegistry reg(dir.path() / "system.reg");
    EXPECT_EQ(findGamePath(reg), "C:\\Program Files\\Black Isle\\BGII \"SoA\"\\");

    // In a 64-bit prefix the 32-bit game's key lies below Wow6432Node, and wins.
    std::string wow = text +
                      "[Software\\\\Wow6432Node\\\\Microsoft\\\\DirectPlay\\\\Applications\\\\"
                      "Baldur's Gate] 1700000000\n\"Path\"=\"D:\\\\BG\\\\\"\n";
    testing::writeFile(dir.path() / "wow.reg", testing::Bytes(wow.begin(), wow.end()));
    WineRegistry wow64(dir.path() / "wow.reg");
    EXPECT_EQ(findGamePath(wow64), "D:\\BG\\");

    WineRegistry missing(dir.path() / "none.reg");
    EXPECT_EQ(findGamePath(missing), "");
    std::string out = "x";
    EXPECT_FALSE(readregvalue(reg, 0x80000001, kGameSubKey, kGameValue, out));  // HKCU: not here
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace hd
