#include "demogame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <stdexcept>
#include <string_view>

#include "archive.h"
#include "gamewriter.h"
#include "keyfile.h"
#include "moviewriter.h"
#include "picturewriter.h"

namespace hd::demo {
namespace fs = std::filesystem;
using testing::Bytes;

namespace {

// Resource type codes of the key and the archives.
enum Type : std::int16_t {
    kBmp = 1,
    kMve = 2,
    kWav = 4,
    kBam = 1000,
    kWed = 1001,
    kMos = 1004,
    kPvrz = 1028,
    kIds = 1008,
    kItm = 1005,
    kSpl = 1006,
    kBcs = 1007,
    k2da = 1012,
};

void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
void putText(Bytes& b, std::size_t at, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        b[at + i] = static_cast<std::uint8_t>(s[i]);
}
Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

struct Code {
    const char* name;
    std::int16_t code;
};

// Where the classic game's key puts each archive: its table position times 16.
constexpr std::array<Code, 73> kClassicCodes = {{
    {"armisc", 224},    {"chaanim", 624},   {"chasound", 1136}, {"creanim", 640},
    {"creature", 608},  {"cresound", 1120}, {"dialog", 896},    {"effects", 256},
    {"gui", 592},       {"items", 240},     {"moviecd1", 1760}, {"moviecd2", 1776},
    {"moviecd3", 2224}, {"moviecd4", 2208}, {"moviecd5", 2192}, {"movies", 2160},
    {"npcsound", 1168}, {"objanim", 656},   {"spells", 800},    {"scripts", 544},
    {"default", 0},     {"rndencnt", 1520}, {"areas", 2240},    {"area0100", 1040},
    {"area0200", 1200}, {"area0300", 1184}, {"area0400", 1024}, {"area0600", 1232},
    {"area0700", 1216}, {"area0800", 1248}, {"area0900", 1008}, {"area1100", 1072},
    {"area1200", 960},  {"area1300", 1056}, {"area1400", 1104}, {"area1600", 368},
    {"area1700", 464},  {"area1800", 912},  {"area1900", 560},  {"area2100", 672},
    {"area2200", 720},  {"area2300", 704},  {"area2400", 336},  {"area2600", 16},
    {"area2700", 352},  {"area2800", 688},  {"area2900", 576},  {"area3000", 1472},
    {"area3100", 528},  {"area3200", 512},  {"area3300", 496},  {"area3400", 448},
    {"area3500", 416},  {"area3600", 272},  {"area3700", 304},  {"area3800", 288},
    {"area3900", 880},  {"area4000", 384},  {"area4100", 64},   {"area4200", 80},
    {"area4300", 400},  {"area4400", 112},  {"area4500", 832},  {"area4600", 128},
    {"area4700", 432},  {"area4800", 1280}, {"area4900", 48},   {"area5000", 96},
    {"area5100", 144},  {"area5200", 160},  {"area5300", 176},  {"area5400", 192},
    {"area5500", 208},
}};

std::int16_t classicCode(std::string_view base) {
    std::string lower(base);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const auto& c : kClassicCodes)
        if (lower == c.name) return c.code;
    return kNoBiffid;
}

// The archives of the game's key, in the letter case this demo gives them;
// each goes to the position its archive code names.
constexpr const char* kKnown[] = {
    "data\\ARMISC.bif",     "data\\CHAANIM.bif",    "data\\CHASound.bif",   "data\\CREANIM.bif",
    "data\\CREATURE.bif",   "data\\CRESOUND.bif",   "data\\Dialog.bif",     "data\\EFFECTS.bif",
    "data\\GUI.bif",        "data\\Items.bif",      "movies\\MOVIECD1.bif", "movies\\MOVIECD2.bif",
    "movies\\MOVIECD3.bif", "movies\\MOVIECD4.bif", "movies\\MOVIECD5.bif", "movies\\Movies.bif",
    "data\\NPCSOUND.bif",   "data\\OBJANIM.bif",    "data\\SPELLS.bif",     "data\\SCRIPTS.bif",
    "data\\Default.bif",    "data\\RNDENCNT.bif",   "data\\AREAS.bif",      "data\\AREA0100.bif",
    "data\\AREA0200.bif",   "data\\AREA0300.bif",   "data\\AREA0400.bif",   "data\\AREA0600.bif",
    "data\\AREA0700.bif",   "data\\AREA0800.bif",   "data\\AREA0900.bif",   "data\\AREA1100.bif",
    "data\\AREA1200.bif",   "data\\AREA1300.bif",   "data\\AREA1400.bif",   "data\\AREA1600.bif",
    "data\\AREA1700.bif",   "data\\AREA1800.bif",   "data\\AREA1900.bif",   "data\\AREA2100.bif",
    "data\\AREA2200.bif",   "data\\AREA2300.bif",   "data\\AREA2400.bif",   "data\\AREA2600.bif",
    "data\\AREA2700.bif",   "data\\AREA2800.bif",   "data\\AREA2900.bif",   "data\\AREA3000.bif",
    "data\\AREA3100.bif",   "data\\AREA3200.bif",   "data\\AREA3300.bif",   "data\\AREA3400.bif",
    "data\\AREA3500.bif",   "data\\AREA3600.bif",   "data\\AREA3700.bif",   "data\\AREA3800.bif",
    "data\\AREA3900.bif",   "data\\AREA4000.bif",   "data\\AREA4100.bif",   "data\\AREA4200.bif",
    "data\\AREA4300.bif",   "data\\AREA4400.bif",   "data\\AREA4500.bif",   "data\\AREA4600.bif",
    "data\\AREA4700.bif",   "data\\AREA4800.bif",   "data\\AREA4900.bif",   "data\\AREA5000.bif",
    "data\\AREA5100.bif",   "data\\AREA5200.bif",   "data\\AREA5300.bif",   "data\\AREA5400.bif",
    "data\\AREA5500.bif",
};

// Dialog.tlk: string numbers the items and spells below name.
enum Str : std::int32_t {
    kNoText,
    kWelcome,
    kSword,
    kSwordId,
    kPotion,
    kPotionId,
    kRing,
    kRingId,
    kCloak,
    kCloakId,
    kMissile,
    kBless,
    kFireball,
    kHaste,
};
const std::vector<std::string> kStrings = {
    "<NO TEXT>",
    "Welcome to the Harrowdig demo game. Every byte here was made by make-demo-game.",
    "Long Sword",
    "Long Sword +1",
    "Potion",
    "Potion of Healing",
    "Ring",
    "Ring of Protection +1",
    "Cloak",
    "\xC6lfric's Cloak of Displacement",  // \xC6 is AE in Windows-1252
    "Magic Missile",
    "Bless",
    "Fireball",
    "Haste",
};

// An ITM V1 item: the 0x72-byte header with no extended headers or effects.
Bytes item(Str unidentified, Str identified, std::int16_t itemType, std::uint32_t price,
           std::uint32_t weight, std::string_view icon) {
    Bytes b(0x72, 0);
    putText(b, 0x00, "ITM V1  ");
    put32(b, 0x08, static_cast<std::uint32_t>(unidentified));
    put32(b, 0x0C, static_cast<std::uint32_t>(identified));  // the name the editor shows
    put16(b, 0x1C, static_cast<std::uint16_t>(itemType));
    put32(b, 0x34, price);
    put16(b, 0x38, 1);  // stack amount
    putText(b, 0x3A, icon);
    put32(b, 0x4C, weight);
    put32(b, 0x50, 0xFFFFFFFF);  // no descriptions
    put32(b, 0x54, 0xFFFFFFFF);
    put32(b, 0x64, 0x72);  // extended headers: none, right behind the header
    put32(b, 0x6A, 0x72);  // effects: none
    return b;
}

// An SPL V1 spell header, no extended headers or effects.
Bytes spell(Str name, std::int16_t spellType, std::uint32_t level) {
    Bytes b(0x72, 0);
    putText(b, 0x00, "SPL V1  ");
    put32(b, 0x08, static_cast<std::uint32_t>(name));
    put32(b, 0x0C, 0xFFFFFFFF);
    put16(b, 0x1C, static_cast<std::uint16_t>(spellType));
    put32(b, 0x34, level);
    put32(b, 0x50, 0xFFFFFFFF);
    put32(b, 0x54, 0xFFFFFFFF);
    put32(b, 0x64, 0x72);
    put32(b, 0x6A, 0x72);
    return b;
}

// An Interplay movie of a second: twelve pictures fading from dusk red to
// night blue, over a falling tone.
Bytes movie() {
    testing::MveSpec m;
    m.width = 160;
    m.height = 120;
    m.microsecondsPerPicture = 83333;  // 12 a second
    for (int k = 0; k < 12; ++k) {
        const auto red = static_cast<std::uint32_t>(0xC0 - k * 14);
        const auto blue = static_cast<std::uint32_t>(0x30 + k * 12);
        m.colours.push_back(red << 16 | 0x20 << 8 | blue);
    }
    m.channels = 1;
    m.rate = 22050;
    double phase = 0;
    for (int i = 0; i < m.rate; ++i) {
        phase += 2 * std::numbers::pi * (440.0 - 220.0 * i / m.rate) / m.rate;
        m.samples.push_back(static_cast<std::int16_t>(6000 * std::sin(phase)));
    }
    return testing::mveBytes(m);
}

struct Resource {
    std::string name;
    Type type;
    Bytes data;
};

// What the present archives hold, by base name.
std::map<std::string, std::vector<Resource>> contents() {
    std::map<std::string, std::vector<Resource>> c;
    c["Default"] = {
        {"STRTGOLD", k2da,
         text("2DA V1.0\r\n0\r\n        MIN_GOLD DICE\r\nMAGE     20       2\r\nFIGHTER  50       "
              "5\r\nTHIEF    25       2\r\n")},
        {"RACE", kIds,
         text("IDS V1.0\r\n0 NO_RACE\r\n1 HUMAN\r\n2 ELF\r\n3 HALF_ELF\r\n4 DWARF\r\n")},
        {"START", kBmp, bmpPicture(96, 64)},
    };
    c["GUI"] = {{"LOGO", kBmp, bmpPicture(64, 32)}};
    c["Items"] = {
        {"SW1H04", kItm, item(kSword, kSwordId, 20, 150, 4, "ISW1H04")},
        {"POTN08", kItm, item(kPotion, kPotionId, 9, 50, 1, "IPOTN08")},
        {"RING06", kItm, item(kRing, kRingId, 10, 2000, 0, "IRING06")},
        {"CLCK04", kItm, item(kCloak, kCloakId, 32, 5000, 2, "ICLCK04")},
    };
    c["SPELLS"] = {
        {"SPWI112", kSpl, spell(kMissile, 1, 1)},
        {"SPPR101", kSpl, spell(kBless, 2, 1)},
    };
    c["SCRIPTS"] = {{"DEMO", kBcs, text("SC\nSC\n")}};
    c["CHASound"] = {
        {"DEMOA1", kWav, wavTone(440.0, 0.4)},
        {"DEMOA2", kWav, wavTone(660.0, 0.3)},
    };
    c["MOVIECD1"] = {{"INTRO", kMve, movie()}};
    c["SFXSOUND"] = {{"AMB_D01", kWav, wavTone(220.0, 0.5)}};
    return c;
}

// The archives after the classic game's 141: four in layouts or forms the
// classic game does not use, then a plain one of pictures.
enum class Form { TableAtEnd, Bifc, Cbf, Plain };
struct LaterArchive {
    const char* keyName;
    Form form;
};
constexpr LaterArchive kLater[] = {
    {"data\\EESpells.bif", Form::TableAtEnd},  // as the Enhanced Editions lay archives out
    {"data\\Sounds.bif", Form::Bifc},
    {"data\\Portrait.bif", Form::Cbf},  // on disk as data\Portrait.cbf
    {"data\\AREA9900.bif", Form::TableAtEnd},
    {"data\\Gallery.bif", Form::Plain},  // a picture of every kind the preview shows
};

// The area archive's tilesets: key name, index in the archive (5 reaches
// into the locator's high half), tiles across and down.
struct AreaTiles {
    const char* name;
    int index;
    int across, down;
};
constexpr AreaTiles kAreaTiles[] = {{"AR9900", 0, 4, 3}, {"AR9901", 5, 2, 2}};

// Palette tiles of 64 x 64 pixels: 256 BGRA colours, then 4096 indices. The
// tiles of one tileset, read left to right and top to bottom, show green
// hills under a dusk sky; `hue` warms the sky from one tileset to the next.
// Colours 0 to 127 ramp the sky from the horizon up, 128 to 255 the grass
// from dark to light.
Bytes paletteTiles(int across, int down, int hue) {
    constexpr int kEdge = 64;
    const double width = across * kEdge, height = down * kEdge;
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); };
    Bytes palette;
    for (int i = 0; i < 256; ++i) {
        const double t = (i % 128) / 127.0;
        // The sky from orange at the horizon to deep blue; the grass.
        if (i < 128) {
            palette.push_back(byte(60 + 80 * t));  // blue
            palette.push_back(byte(150 - 110 * t));
            palette.push_back(byte(255 - 225 * t + hue));
        } else {
            palette.push_back(byte(20 + 30 * t));
            palette.push_back(byte(70 + 130 * t));
            palette.push_back(byte(25 + 60 * t));
        }
        palette.push_back(0);  // the fourth byte is unused
    }
    Bytes b;
    for (int ty = 0; ty < down; ++ty) {
        for (int tx = 0; tx < across; ++tx) {
            b.insert(b.end(), palette.begin(), palette.end());
            for (int y = 0; y < kEdge; ++y) {
                for (int x = 0; x < kEdge; ++x) {
                    const double px = tx * kEdge + x, py = ty * kEdge + y;
                    const double hill = height * (0.55 - 0.12 * std::sin(px / width * 5.0 + 1.0) -
                                                  0.05 * std::sin(px / width * 13.0));
                    double v;
                    int base;
                    if (py < hill) {
                        v = 1.0 - py / hill;
                        base = 0;
                    } else {
                        v = 0.35 + 0.3 * (py - hill) / (height - hill) +
                            0.15 * std::sin(px / 7.0 + py / 11.0) * std::cos(py / 5.0);
                        base = 128;
                    }
                    b.push_back(static_cast<std::uint8_t>(base + std::clamp(v, 0.0, 1.0) * 127.0));
                }
            }
        }
    }
    return b;
}

// ---- The pictures of Gallery.bif: one of every kind the preview shows.

using testing::Palette;
using testing::Rgb;

std::uint8_t level(double v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

// A ramp of n colours from `from` to `to`, appended to p.
void ramp(Palette& p, Rgb from, Rgb to, int n) {
    for (int i = 0; i < n; ++i) {
        const double t = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
        p.push_back({level(from.r + (to.r - from.r) * t), level(from.g + (to.g - from.g) * t),
                     level(from.b + (to.b - from.b) * t)});
    }
}

// Index 0 of the games' palettes is the transparent green.
constexpr Rgb kClear{0, 255, 0};

// A gold coin turning about its upright axis (cycle 0, 8 frames) and lying
// still while a glint runs over it (cycle 1, 4 frames). Colours 1 to 32 ramp
// the gold from dark to light, 33 is the glint.
Bytes coinBam() {
    constexpr int kSize = 40;
    testing::BamSpec s;
    s.palette = {kClear};
    ramp(s.palette, {90, 55, 10}, {255, 225, 120}, 32);
    s.palette.push_back({255, 255, 240});
    auto frame = [&](double turn, double glint) {
        testing::BamFrameSpec f{kSize, kSize, kSize / 2, kSize / 2, {}, true};
        const double half = 17.0 * std::max(0.08, std::abs(std::cos(turn)));
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const double dx = (x + 0.5 - kSize / 2.0) / half,
                             dy = (y + 0.5 - kSize / 2.0) / 17.0;
                const double r = dx * dx + dy * dy;
                std::uint8_t i = 0;
                if (r <= 1.0) {
                    // Light from the upper left; a rim and a raised middle.
                    double light = 0.55 - 0.3 * (dx + dy) / 2.0;
                    if (r > 0.75) light -= 0.25;
                    if (r < 0.2) light += 0.15;
                    i = static_cast<std::uint8_t>(1 + std::clamp(light, 0.0, 1.0) * 31.0);
                    if (glint >= 0 && std::abs(dx + dy - glint) < 0.12) i = 33;
                }
                f.indices.push_back(i);
            }
        return f;
    };
    for (int k = 0; k < 8; ++k)
        s.frames.push_back(frame(k * std::numbers::pi / 8, -9));
    for (int k = 0; k < 4; ++k)
        s.frames.push_back(frame(0, -1.2 + 0.8 * k));
    s.cycles = {{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11}};
    return testing::bamBytes(s);
}

// A torch whose flame flickers (one cycle, 6 frames), compressed as BAMC.
// Colours 1 to 8 are the wood, 9 to 40 the flame from red to pale yellow.
Bytes torchBamc() {
    constexpr int kWidth = 24, kHeight = 56;
    testing::BamSpec s;
    s.palette = {kClear};
    ramp(s.palette, {50, 28, 12}, {130, 80, 40}, 8);
    ramp(s.palette, {170, 20, 0}, {255, 250, 190}, 32);
    for (int k = 0; k < 6; ++k) {
        testing::BamFrameSpec f{kWidth, kHeight, kWidth / 2, kHeight - 1, {}, true};
        const double sway = 1.6 * std::sin(k * 2.1), tall = 26 + 4 * std::sin(k * 1.3 + 0.5);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double cx = kWidth / 2.0 + 0.5;
                std::uint8_t i = 0;
                if (y >= 30 && std::abs(x + 0.5 - cx) < 3.5 - (y - 30) / 16.0) {
                    i = static_cast<std::uint8_t>(
                        1 + std::clamp((x + 0.5 - cx + 3.5) / 7.0, 0.0, 1.0) * 7);
                } else if (y < 32) {
                    // The flame: a teardrop leaning with `sway`, hottest in its core.
                    const double up = (32.0 - y) / tall;  // 0 at the base, 1 at the tip
                    const double width =
                        7.5 * std::sin(std::min(1.0, up) * std::numbers::pi) * (1.0 - 0.35 * up);
                    const double off = x + 0.5 - cx - sway * up * up;
                    if (up <= 1.0 && std::abs(off) < width) {
                        const double heat = (1.0 - std::abs(off) / width) * (1.0 - 0.6 * up);
                        i = static_cast<std::uint8_t>(9 + std::clamp(heat * 1.3, 0.0, 1.0) * 31);
                    }
                }
                f.indices.push_back(i);
            }
        s.frames.push_back(std::move(f));
    }
    s.cycles = {{0, 1, 2, 3, 4, 5}};
    return testing::compressedBytes("BAMC", testing::bamBytes(s));
}

// A parchment scroll with a ring of runes: 160 x 96, so 3 x 2 blocks, each
// with its own palette, the parchment a shade warmer from block to block.
Bytes parchmentMos() {
    constexpr int kWidth = 160, kHeight = 96;
    testing::MosSpec s;
    s.width = kWidth, s.height = kHeight;
    for (int k = 0; k < 6; ++k) {
        Palette p;
        ramp(p, {60, 35, 20}, {120, 70, 35}, 64);  // ink and border
        ramp(p, {200, 175, 130}, {250, 235, static_cast<std::uint8_t>(200 - 8 * k)}, 192);
        s.palettes.push_back(std::move(p));
    }
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double dx = x - kWidth / 2.0, dy = y - kHeight / 2.0;
            const double r = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
            std::uint8_t i;
            if (x < 4 || y < 4 || x >= kWidth - 4 || y >= kHeight - 4) {
                i = static_cast<std::uint8_t>(20 + 30 * std::abs(std::sin(x * 0.3 + y * 0.3)));
            } else if ((r > 30 && r < 32) || (r > 40 && r < 42) ||
                       (r > 32 && r < 40 && std::abs(std::sin(a * 8)) < 0.12)) {
                i = 10;  // the runes' ink
            } else {
                const double grain = 0.5 + 0.25 * std::sin(x * 0.7) * std::sin(y * 0.45) +
                                     0.2 * std::sin((x + 2 * y) * 0.11);
                i = static_cast<std::uint8_t>(64 + std::clamp(grain, 0.0, 1.0) * 191);
            }
            s.indices.push_back(i);
        }
    return testing::mosBytes(s);
}

// A hash of a pixel's place, to scatter stars without a pattern.
std::uint32_t scatter(int x, int y) {
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    return h ^ h >> 15;
}

// A night sky with a moon and stars, 128 x 128, compressed as MOSC.
Bytes nightMosc() {
    constexpr int kEdge = 128;
    testing::MosSpec s;
    s.width = s.height = kEdge;
    Palette p;
    ramp(p, {5, 8, 30}, {30, 45, 100}, 128);         // the sky, dark at the top
    ramp(p, {200, 200, 170}, {255, 255, 235}, 127);  // the moon and the stars
    s.palettes = {p};
    for (int y = 0; y < kEdge; ++y)
        for (int x = 0; x < kEdge; ++x) {
            const double mx = x - 88.0, my = y - 36.0;
            const double moon = mx * mx + my * my;
            const double bite = (mx - 8) * (mx - 8) + (my + 5) * (my + 5);
            std::uint8_t i = static_cast<std::uint8_t>(y * 127 / (kEdge - 1));
            if (moon < 18 * 18 && bite > 15 * 15)
                i = static_cast<std::uint8_t>(128 + 100 - moon / 8);
            else if (scatter(x, y) % 173 == 0)
                i = 254;  // a star
            s.indices.push_back(i);
        }
    return testing::compressedBytes("MOSC", testing::mosBytes(s));
}

// The Enhanced Editions' pictures point into PVRZ pages of DXT blocks. The
// demo's pages are encoded here, simply: each 4 x 4 block's two ends are its
// darkest and lightest pixels.
struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};
struct Canvas {
    int width = 0, height = 0;
    std::vector<Rgba> px;
    Canvas(int w, int h) : width(w), height(h), px(static_cast<std::size_t>(w) * h) {}
    Rgba& at(int x, int y) { return px[static_cast<std::size_t>(y) * width + x]; }
};

std::uint16_t pack565(Rgba c) {
    return static_cast<std::uint16_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3));
}
Rgba unpack565(std::uint16_t v) {
    auto widen = [](unsigned x, int bits) {
        return static_cast<std::uint8_t>(bits == 5 ? (x << 3 | x >> 2) : (x << 2 | x >> 4));
    };
    return {widen(v >> 11, 5), widen((v >> 5) & 63, 6), widen(v & 31, 5), 255};
}

void colourBlock(const Rgba (&block)[16], Bytes& out) {
    auto luma = [](Rgba c) { return 3 * c.r + 6 * c.g + c.b; };
    Rgba lo = block[0], hi = block[0];
    for (const Rgba& c : block) {
        if (luma(c) < luma(lo)) lo = c;
        if (luma(c) > luma(hi)) hi = c;
    }
    std::uint16_t c0 = pack565(hi), c1 = pack565(lo);
    if (c0 < c1) std::swap(c0, c1);
    std::uint32_t indices = 0;
    if (c0 != c1) {
        const Rgba e0 = unpack565(c0), e1 = unpack565(c1);
        Rgba ends[4] = {e0, e1, {}, {}};
        for (int k = 0; k < 3; ++k) {
            const std::uint8_t* a = &e0.r + k;
            const std::uint8_t* b = &e1.r + k;
            (&ends[2].r)[k] = static_cast<std::uint8_t>((2 * *a + *b) / 3);
            (&ends[3].r)[k] = static_cast<std::uint8_t>((*a + 2 * *b) / 3);
        }
        for (int i = 0; i < 16; ++i) {
            int best = 0, bestDistance = 1 << 30;
            for (int k = 0; k < 4; ++k) {
                const int dr = block[i].r - ends[k].r, dg = block[i].g - ends[k].g,
                          db = block[i].b - ends[k].b;
                const int d = dr * dr + dg * dg + db * db;
                if (d < bestDistance) best = k, bestDistance = d;
            }
            indices |= static_cast<std::uint32_t>(best) << (2 * i);
        }
    }
    for (std::uint32_t v : {std::uint32_t{c0}, std::uint32_t{c1}})
        out.push_back(static_cast<std::uint8_t>(v)),
            out.push_back(static_cast<std::uint8_t>(v >> 8));
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<std::uint8_t>(indices >> (8 * k)));
}

void alphaBlock(const Rgba (&block)[16], Bytes& out) {
    std::uint8_t lo = 255, hi = 0;
    for (const Rgba& c : block)
        lo = std::min(lo, c.a), hi = std::max(hi, c.a);
    out.push_back(hi), out.push_back(lo);
    std::uint64_t indices = 0;
    if (hi != lo) {
        int ends[8] = {hi, lo};
        for (int k = 1; k <= 6; ++k)
            ends[k + 1] = ((7 - k) * hi + k * lo) / 7;
        for (int i = 0; i < 16; ++i) {
            int best = 0;
            for (int k = 1; k < 8; ++k)
                if (std::abs(block[i].a - ends[k]) < std::abs(block[i].a - ends[best])) best = k;
            indices |= static_cast<std::uint64_t>(best) << (3 * i);
        }
    }
    for (int k = 0; k < 6; ++k)
        out.push_back(static_cast<std::uint8_t>(indices >> (8 * k)));
}

// The canvas as a PVRZ page: DXT1 (format 7), or DXT5 (11) where it has alpha.
Bytes pvrzPage(Canvas& c, bool alpha) {
    Bytes blocks;
    for (int by = 0; by < c.height; by += 4)
        for (int bx = 0; bx < c.width; bx += 4) {
            Rgba block[16];
            for (int i = 0; i < 16; ++i)
                block[i] = c.at(bx + i % 4, by + i / 4);
            if (alpha) alphaBlock(block, blocks);
            colourBlock(block, blocks);
        }
    return testing::pvrzFromBlocks(c.width, c.height, alpha ? 11 : 7, blocks);
}

// The Enhanced-Edition area AR9902: a shore of sea, sand and grass, 6 x 4
// tiles of 64 pixels. Its tileset holds 12-byte tiles pointing into the pages
// A990200 (tiles 0 to 15) and A990201 (16 to 23); its WED says 6 across.
constexpr int kShoreAcross = 6, kShoreDown = 4;

Rgba shoreColour(int x, int y) {
    const double w = kShoreAcross * 64, h = kShoreDown * 64;
    const double coast = w * (0.35 + 0.08 * std::sin(y / h * 6.0)) + 6 * std::sin(y * 0.2);
    const double ripple = std::sin(x * 0.15 + y * 0.05) * std::sin(y * 0.3);
    if (x < coast)
        return {level(20 + 15 * ripple), level(90 + 30 * x / coast + 15 * ripple),
                level(150 + 40 * ripple), 255};
    if (x < coast + 40) return {level(215 + 10 * ripple), level(195 + 8 * ripple), level(140), 255};
    const double patch =
        std::sin(x * 0.05) * std::cos(y * 0.07) + 0.3 * std::sin(x * 0.4 + y * 0.3);
    return {level(55 + 20 * patch), level(120 + 30 * patch), level(40 + 10 * patch), 255};
}

// Tile k lies on page k / 16, in a 4 x 4 grid.
struct TilePlace {
    int page, x, y;
};
TilePlace shorePlace(int k) {
    return {k / 16, k % 16 % 4 * 64, k % 16 / 4 * 64};
}

// The tileset's 12-byte tiles (page, x, y), as the archive keeps them.
Bytes shoreTiles() {
    Bytes b;
    for (int k = 0; k < kShoreAcross * kShoreDown; ++k) {
        const TilePlace t = shorePlace(k);
        for (int v : {t.page, t.x, t.y})
            for (int s = 0; s < 32; s += 8)
                b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> s));
    }
    return b;
}

// The pages A990200 and A990201.
std::array<Bytes, 2> shorePages() {
    Canvas pages[2] = {Canvas(256, 256), Canvas(256, 256)};
    for (int k = 0; k < kShoreAcross * kShoreDown; ++k) {
        const TilePlace t = shorePlace(k);
        const int ax = k % kShoreAcross * 64, ay = k / kShoreAcross * 64;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                pages[t.page].at(t.x + x, t.y + y) = shoreColour(ax + x, ay + y);
    }
    return {pvrzPage(pages[0], false), pvrzPage(pages[1], false)};
}

// A banner (MOS V2, 200 x 120) whose halves lie on the pages MOS0000 and
// MOS0001, and a gem (BAM V2) turning in 4 frames of 48 x 48 on MOS0002.
Rgba bannerColour(int x, int y) {
    const double t = y / 120.0;
    Rgba c{level(110 + 90 * t), level(20 + 15 * t), level(30 + 10 * t), 255};
    const double dx = x - 100.0, dy = y - 60.0;
    // A golden diamond with a border in the middle.
    if (std::abs(dx) / 60 + std::abs(dy) / 45 < 1.0)
        c = {level(240 - std::abs(dy)), level(190 - std::abs(dx) / 2), 60, 255};
    if (x < 5 || y < 5 || x >= 195 || y >= 115) c = {230, 200, 90, 255};
    return c;
}

struct EeGui {
    Bytes banner, gem, page0, page1, page2;
};
EeGui eeGui() {
    EeGui g;
    Canvas left(128, 128), right(128, 128);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 100; ++x) {
            left.at(x, y) = bannerColour(x, y);
            right.at(x, y) = bannerColour(100 + x, y);
        }
    g.page0 = pvrzPage(left, false);
    g.page1 = pvrzPage(right, false);
    g.banner =
        testing::mosV2Bytes(200, 120, {{0, 0, 0, 100, 120, 0, 0}, {1, 0, 0, 100, 120, 100, 0}});

    Canvas gems(256, 64);
    for (auto& p : gems.px)
        p.a = 0;
    std::vector<testing::BamV2Frame> frames;
    std::vector<testing::BlockSpec> blocks;
    for (int k = 0; k < 4; ++k) {
        const double squeeze = std::max(0.15, std::abs(std::cos(k * std::numbers::pi / 4)));
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) {
                const double dx = (x + 0.5 - 24) / (20 * squeeze), dy = (y + 0.5 - 24) / 20;
                if (std::abs(dx) + std::abs(dy) > 1.0) continue;
                const double light = 0.6 - 0.4 * (dx + dy) / 2 + (std::abs(dx) < 0.1 ? 0.2 : 0.0);
                gems.at(k * 64 + x, y) = {level(40 * light), level(230 * light), level(120 * light),
                                          255};
            }
        frames.push_back({48, 48, 24, 24, static_cast<std::uint16_t>(k), 1});
        blocks.push_back({2, static_cast<std::uint32_t>(k * 64), 0, 48, 48, 0, 0});
    }
    g.page2 = pvrzPage(gems, true);
    g.gem = testing::bamV2Bytes(frames, {{4, 0}}, blocks);
    return g;
}

// What each later archive holds.
std::vector<Resource> laterContents(const std::string& base) {
    if (base == "EESpells")
        return {{"SPWI304", kSpl, spell(kFireball, 1, 3)}, {"SPWI305", kSpl, spell(kHaste, 1, 3)}};
    if (base == "Sounds")
        return {{"DEMOB1", kWav, wavTone(330.0, 0.6)},
                {"DEMOB2", kWav, wavTone(495.0, 0.6)},
                {"DEMOB3", kWav, wavTone(392.0, 0.8)}};
    if (base == "Portrait") return {{"DEMOPORT", kBmp, bmpPicture(110, 170)}};
    if (base == "Gallery") {
        auto shore = shorePages();
        EeGui gui = eeGui();
        return {{"COIN", kBam, coinBam()},
                {"TORCH", kBam, torchBamc()},
                {"SCROLL", kMos, parchmentMos()},
                {"NIGHT", kMos, nightMosc()},
                {"AR9902", kWed, testing::wedBytes(kShoreAcross, kShoreDown)},
                {"A990200", kPvrz, std::move(shore[0])},
                {"A990201", kPvrz, std::move(shore[1])},
                {"BANNER", kMos, std::move(gui.banner)},
                {"GEM", kBam, std::move(gui.gem)},
                {"MOS0000", kPvrz, std::move(gui.page0)},
                {"MOS0001", kPvrz, std::move(gui.page1)},
                {"MOS0002", kPvrz, std::move(gui.page2)}};
    }
    return {};
}

std::string baseName(const std::string& keyName) {
    std::string file = keyName.substr(keyName.find('\\') + 1);
    return file.substr(0, file.size() - 4);
}

fs::path hostFile(const fs::path& dir, const std::string& keyName) {
    auto slash = keyName.find('\\');
    return dir / keyName.substr(0, slash) / keyName.substr(slash + 1);
}

}  // namespace

std::vector<unsigned char> bmpPicture(int width, int height) {
    const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    const std::size_t pixels = row * static_cast<std::size_t>(height);
    Bytes b(54 + pixels, 0);
    putText(b, 0, "BM");
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    put32(b, 10, 54);  // pixels follow the two headers
    put32(b, 14, 40);  // BITMAPINFOHEADER
    put32(b, 18, static_cast<std::uint32_t>(width));
    put32(b, 22, static_cast<std::uint32_t>(height));  // positive: rows bottom-up
    put16(b, 26, 1);                                   // planes
    put16(b, 28, 24);                                  // bits per pixel
    put32(b, 34, static_cast<std::uint32_t>(pixels));
    put32(b, 38, 2835);  // 72 dots per inch
    put32(b, 42, 2835);
    // A dusk sky over a dark hill.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::size_t at =
                54 + static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x) * 3;
            double hill = height * (0.3 + 0.1 * std::sin(x * 6.0 / width));
            bool ground = y < hill;
            auto blue = static_cast<std::uint8_t>(ground ? 30 : 120 + 135 * y / height);
            auto green = static_cast<std::uint8_t>(ground ? 60 : 60 + 100 * y / height);
            auto red = static_cast<std::uint8_t>(ground ? 25 : 200 - 120 * y / height);
            b[at] = blue;
            b[at + 1] = green;
            b[at + 2] = red;
        }
    }
    return b;
}

std::vector<unsigned char> wavTone(double hertz, double seconds) {
    constexpr std::uint32_t kRate = 22050;
    const auto samples = static_cast<std::uint32_t>(kRate * seconds);
    Bytes b(44 + 2 * static_cast<std::size_t>(samples), 0);
    putText(b, 0, "RIFF");
    put32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
    putText(b, 8, "WAVEfmt ");
    put32(b, 16, 16);
    put16(b, 20, 1);  // PCM
    put16(b, 22, 1);  // mono
    put32(b, 24, kRate);
    put32(b, 28, kRate * 2);
    put16(b, 32, 2);
    put16(b, 34, 16);
    putText(b, 36, "data");
    put32(b, 40, samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i) {
        double t = static_cast<double>(i) / kRate;
        double fade = std::min(1.0, std::min(t, seconds - t) * 20.0);  // no clicks at the ends
        double v = 12000.0 * fade * std::sin(2.0 * std::numbers::pi * hertz * t);
        put16(b, 44 + 2 * static_cast<std::size_t>(i),
              static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v))));
    }
    return b;
}

std::vector<DemoArchive> writeDemoGame(const fs::path& dir) {
    constexpr int kArchiveWalk = 141;  // the classic key's archive records
    std::vector<std::string> table(kArchiveWalk);
    for (const char* name : kKnown) {
        std::int16_t code = classicCode(baseName(name));
        if (code == kNoBiffid || code % 16 != 0 || code / 16 >= kArchiveWalk)
            throw std::logic_error(std::string("no position for ") + name);
        table[static_cast<std::size_t>(code / 16)] = name;
    }
    // The free positions: the archive the program refuses, then lettered area
    // archives, which the list leaves out.
    const char kLetters[] = "ABCDEFGHX";
    int filler = 0;
    bool refusedPlaced = false;
    for (auto& slot : table) {
        if (!slot.empty()) continue;
        if (!refusedPlaced) {
            slot = "data\\SFXSOUND.BIF";
            refusedPlaced = true;
            continue;
        }
        char name[32];
        std::snprintf(name, sizeof name, "data\\AREA%02d0%c.bif", 1 + filler / 9,
                      kLetters[filler % 9]);
        slot = name;
        ++filler;
    }

    auto holds = contents();
    testing::KeySpec key;
    std::vector<DemoArchive> result;
    for (std::size_t pos = 0; pos < table.size(); ++pos) {
        const std::string& keyName = table[pos];
        auto found = holds.find(baseName(keyName));
        DemoArchive archive{keyName, found != holds.end()};
        testing::KeyBif bif;
        bif.path = keyName;
        bif.flags = keyName.rfind("movies", 0) == 0 ? 4 : 1;
        if (archive.present) {
            testing::BifSpec layout;
            const auto high = static_cast<std::int16_t>(pos * 16);
            for (std::size_t k = 0; k < found->second.size(); ++k) {
                const Resource& r = found->second[k];
                auto e = testing::entry(static_cast<int>(k), r.type, r.data);
                e.locatorhigh = high;  // what an archive without a code is named by
                layout.entries.push_back(std::move(e));
                key.resources.push_back(
                    testing::res(r.name, r.type, static_cast<int>(pos), static_cast<int>(k)));
            }
            Bytes bytes = testing::bifBytes(layout);
            bif.fileSize = static_cast<std::uint32_t>(bytes.size());
            fs::path file = hostFile(dir, keyName);
            // One archive on disk in other letters than the key's, as copies
            // from CD often are: the game path still finds it.
            if (baseName(keyName) == "GUI") file = file.parent_path() / "gui.bif";
            testing::writeFile(file, bytes);
        }
        key.bifs.push_back(std::move(bif));
        result.push_back(std::move(archive));
    }
    for (const auto& later : kLater) {
        const int pos = static_cast<int>(key.bifs.size());
        const std::string keyName = later.keyName;
        const std::string base = baseName(keyName);
        testing::BifSpec layout;
        layout.tableAtEnd = later.form == Form::TableAtEnd;
        const auto resources = laterContents(base);
        for (std::size_t k = 0; k < resources.size(); ++k) {
            const Resource& r = resources[k];
            auto e = testing::entry(static_cast<int>(k), r.type, r.data);
            e.locatorhigh = static_cast<std::int16_t>(pos * 16);
            layout.entries.push_back(std::move(e));
            key.resources.push_back(testing::res(r.name, r.type, pos, static_cast<int>(k)));
        }
        if (base == "AREA9900") {
            int hue = 0;
            for (const auto& t : kAreaTiles) {
                layout.tilesets.push_back(
                    testing::tileset(t.index, 5120, paletteTiles(t.across, t.down, hue)));
                key.resources.push_back(testing::tilesetRes(t.name, pos, t.index));
                hue += 40;
            }
        }
        if (base == "Gallery") {
            // The Enhanced Editions' tileset: 12-byte tiles into the pages above.
            layout.tilesets.push_back(testing::tileset(1, 12, shoreTiles()));
            key.resources.push_back(testing::tilesetRes("AR9902", pos, 1));
        }
        Bytes plain = testing::bifBytes(layout);
        Bytes bytes = plain;
        fs::path file = hostFile(dir, keyName);
        if (later.form == Form::Bifc) bytes = testing::bifcBytes(plain, 8192);
        if (later.form == Form::Cbf) {
            bytes = testing::cbfBytes(plain, keyName);
            file.replace_extension(".cbf");
        }
        testing::KeyBif bif;
        bif.path = keyName;
        bif.fileSize = static_cast<std::uint32_t>(plain.size());
        testing::writeFile(file, bytes);
        key.bifs.push_back(std::move(bif));
        result.push_back({keyName, true});
    }
    fs::create_directories(dir / "movies");
    testing::writeFile(dir / "chitin.key", testing::keyBytes(key));
    testing::writeFile(dir / "Dialog.tlk", testing::tlkBytes({kStrings, {}, {}, {}}));
    return result;
}

}  // namespace hd::demo
