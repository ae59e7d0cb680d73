#include "archive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "reader.h"
#include "text.h"

namespace hd {
namespace {

struct Ext {
    std::int16_t type;
    const char* ext;
};

// The format's own type table.
constexpr std::array<Ext, 41> kExtensions = {{
    {1, "BMP"},    {2, "MVE"},    {4, "WAV"},     {5, "WFX"},     {6, "PLT"},     {1000, "BAM"},
    {1001, "WED"}, {1002, "CHU"}, {1003, "TIS"},  {1004, "MOS"},  {1005, "ITM"},  {1006, "SPL"},
    {1007, "BCS"}, {1008, "IDS"}, {1009, "CRE"},  {1010, "ARE"},  {1011, "DLG"},  {1012, "2DA"},
    {1013, "GAM"}, {1014, "STO"}, {1015, "WMP"},  {1016, "EFF"},  {1017, "BS"},   {1018, "CHR"},
    {1019, "VVC"}, {1020, "VEF"}, {1021, "PRO"},  {1022, "BIO"},  {1023, "WBM"},  {1024, "FNT"},
    {1026, "GUI"}, {1027, "SQL"}, {1028, "PVRZ"}, {1029, "GLSL"}, {1032, "MENU"}, {1033, "LUA"},
    {1034, "TTF"}, {1035, "PNG"}, {1100, "BAH"},  {2050, "INI"},  {2051, "SRC"},
}};

struct Description {
    const char* key;
    const char* text;
};

constexpr std::array<Description, 41> kDescriptions = {{
    {"BMP", "Graphics files, Area Maps overview ?"},
    {"WAV", "Sounds Files,\r\nNot yet playable"},
    {"BAM", "Graphics and animations files,\r\nunknow format type"},
    {"MOS", "Area Data files "},
    {"IDS", "Unidentified"},
    {"WED", "Area Data files"},
    {"ITM", "Items Definitions files"},
    {"SPL", "Spells Definitions files"},
    {"BCS", "Monsters' Scripts"},
    {"2DA", "Unidentified, part of Default.bif"},
    {"CRE", "Monsters Definitions files"},
    {"DLG", "Dialogs Scripts files"},
    {"GAM", "Unidentified, part of Default.bif"},
    {"STO", "Store Data files"},
    {"WMP", "World Map files ?"},
    {"MVE", "Interplay Movie files"},
    {"ARE", "Area Definitions files"},
    {"WFX", "Sound Effects Definitions files"},
    {"PLT", "Paper Dolls Graphics files"},
    {"CHU", "Interface Controls files"},
    {"TIS", "Area Tilesets files"},
    {"EFF", "Effects Definitions files"},
    {"BS", "Scripts files, compiled"},
    {"CHR", "Characters files"},
    {"VVC", "Visual Effects files"},
    {"VEF", "Visual Effects files, combined"},
    {"PRO", "Projectiles Definitions files"},
    {"BIO", "Characters Biographies files"},
    {"WBM", "WebM Movie files"},
    {"FNT", "Fonts files"},
    {"GUI", "Interface files"},
    {"SQL", "Database Scripts files"},
    {"PVRZ", "Textures files, compressed"},
    {"GLSL", "Shaders files"},
    {"MENU", "Interface Menus files"},
    {"LUA", "Lua Scripts files"},
    {"TTF", "TrueType Fonts files"},
    {"PNG", "Graphics files, PNG pictures"},
    {"BAH", "Unidentified"},
    {"INI", "Settings files"},
    {"SRC", "Texts files"},
}};

constexpr const char* kUnknownType =
    "Unknow File Type, Please inform Mervane \r\n"
    "the Harrowdig project: report it on its issue tracker\r\n"
    "at the Harrowdig project's home, thanks :-)";

constexpr std::size_t kKeyRecord = 14;
constexpr std::size_t kScanBuffer = 64 * 1024;

}  // namespace

std::string typeextension(std::int16_t restype) {
    for (const auto& e : kExtensions)
        if (e.type == restype) return e.ext;
    return restype >= 0 ? " " + std::to_string(restype) : std::to_string(restype);
}

std::optional<std::int16_t> typeFromExtension(std::string_view ext) {
    const std::string wanted = asciiUpper(ext);
    for (const auto& e : kExtensions)
        if (wanted == e.ext) return e.type;
    return std::nullopt;
}

std::string typedescription(std::string_view lineText) {
    auto dot = lineText.rfind('.');
    std::string key = asciiUpper(dot != std::string_view::npos ? lineText.substr(dot + 1)
                                 : lineText.size() > 3 ? lineText.substr(lineText.size() - 3)
                                                       : lineText);
    for (const auto& d : kDescriptions)
        if (key == d.key) return d.text;
    return kUnknownType;
}

std::string unlistedName(std::int32_t position) {
    return "UNLISTED_" + std::to_string(position);
}

namespace {

// Windows opens a device, not a file, for these names: alone, with any
// extension, in any letter case, with spaces before the extension.
bool isDeviceName(std::string_view name) {
    std::string base = asciiUpper(name.substr(0, name.find('.')));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
        base == "CONOUT$")
        return true;
    if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0))
        return false;
    std::string_view number = std::string_view(base).substr(3);
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";  // ¹ ² ³
}

}  // namespace

std::string safeComponent(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 1);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char ch = name[i];
        const unsigned char c = static_cast<unsigned char>(ch);
        // The C1 controls U+0080 to U+009F: Windows-1252 0x81, 0x8D, 0x8F,
        // 0x90 and 0x9D have no character and decode to them.
        if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            out += '_';
            ++i;
            continue;
        }
        // Separators, the drive colon, and what Windows refuses in a name.
        bool bad = c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", ch) != nullptr;
        out += bad ? '_' : ch;
    }
    // Windows drops dots and spaces at the end of a name, so "A." would be
    // "A"; this also turns "", "." and ".." (no file, or a folder above) safe.
    for (std::size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i)
        out[i - 1] = '_';
    if (out.empty()) out = "_";
    // A device name gets a leading '_', the same on every platform.
    if (isDeviceName(out)) out.insert(0, 1, '_');
    return out;
}

std::string PassNames::take(std::string_view name, std::string_view ext, std::int64_t tag) {
    const std::string dotExt = "." + std::string(ext);
    std::string file = safeComponent(std::string(name) + dotExt);
    for (int n = 0; !used_.insert(asciiLower(file)).second; ++n) {
        file = safeComponent(std::string(name) + "~" + std::to_string(tag) +
                             (n ? "_" + std::to_string(n) : "") + dotExt);
    }
    return file;
}

// ---- KeyNameScan

Result<void> KeyNameScan::startscan(const HostPath& keyFile) {
    auto f = File::openRead(keyFile);
    if (!f) return f.error();
    std::uint8_t b[4];
    if (auto r = f->readExact(20, b, "the resource-table offset"); !r) return r.error();
    pos_ = static_cast<std::int64_t>(LeReader(b).u32().value());
    key_.emplace(std::move(*f));
    keyBytes_.reset();
    restart();
    return {};
}

Result<void> KeyNameScan::startscan(std::shared_ptr<const std::vector<std::uint8_t>> key) {
    auto table = LeReader(*key, 20).u32();
    if (!table) return Error::make(kInputPastEnd, "mod.key", "the resource-table offset", 20);
    pos_ = static_cast<std::int64_t>(*table);
    key_.reset();
    keyBytes_ = std::move(key);
    restart();
    return {};
}

Result<std::size_t> KeyNameScan::readKey(std::int64_t pos, std::span<std::uint8_t> buf) {
    if (key_) return key_->readAt(pos, buf);
    if (!keyBytes_ || pos < 0 || static_cast<std::size_t>(pos) >= keyBytes_->size())
        return std::size_t{0};
    const std::size_t n = std::min(buf.size(), keyBytes_->size() - static_cast<std::size_t>(pos));
    std::copy_n(keyBytes_->data() + pos, n, buf.data());
    return n;
}

void KeyNameScan::restart() {
    tableStart_ = pos_;
    // A scan started again on another key answers from that key alone.
    index_.reset();
    tilesets_.reset();
    lastFound_ = false;
    atEnd_ = false;
    type_ = low_ = high_ = -1;
    name_.clear();
    buf_.clear();
    bufStart_ = 0;
}

bool KeyNameScan::readRecord() {
    if (!key_ && !keyBytes_) return false;
    std::int64_t bufEnd = bufStart_ + static_cast<std::int64_t>(buf_.size());
    if (pos_ < bufStart_ || pos_ > bufEnd - static_cast<std::int64_t>(kKeyRecord)) {
        // Refill from the read position: one forward read of the table in blocks.
        buf_.resize(kScanBuffer);
        auto n = readKey(pos_, buf_);
        buf_.resize(n ? *n : 0);  // an error reads as the end of the key
        bufStart_ = pos_;
        if (buf_.size() < kKeyRecord) return false;
    }
    LeReader rd(std::span<const std::uint8_t>(buf_), static_cast<std::size_t>(pos_ - bufStart_));
    name_.clear();
    for (int i = 0; i < 8; ++i) {
        char c = static_cast<char>(*rd.u8());
        if (c != 0) name_ += c;  // zero bytes are dropped wherever they stand
    }
    type_ = *rd.i16();
    low_ = *rd.i16();
    high_ = *rd.i16();
    pos_ += kKeyRecord;
    return true;
}

namespace {
std::uint64_t recordKey(std::int16_t type, std::int16_t low, std::int16_t high) {
    return static_cast<std::uint64_t>(static_cast<std::uint16_t>(type)) << 32 |
           static_cast<std::uint64_t>(static_cast<std::uint16_t>(low)) << 16 |
           static_cast<std::uint16_t>(high);
}
}  // namespace

void KeyNameScan::buildIndex(std::int64_t from) {
    index_.emplace();
    pos_ = from;
    while (readRecord())
        if (!name_.empty()) (*index_)[recordKey(type_, low_, high_)].push_back({pos_ - 14, name_});
}

std::optional<std::string> KeyNameScan::lookup(const BifFileEntry& entry, std::int16_t wanted) {
    auto hit = index_->find(recordKey(entry.restype, entry.locatorlow, wanted));
    if (hit == index_->end()) return std::nullopt;
    // The first matching record at or after the read position, as the forward scan finds it.
    auto rec = std::lower_bound(hit->second.begin(), hit->second.end(), pos_,
                                [](const Record& r, std::int64_t pos) { return r.pos < pos; });
    if (rec == hit->second.end()) return std::nullopt;
    pos_ = rec->pos + static_cast<std::int64_t>(kKeyRecord);
    name_ = rec->name;
    return name_;
}

std::string KeyNameScan::findname(const BifFileEntry& entry, std::int16_t biffid,
                                  std::int32_t position) {
    type_ = low_ = high_ = -1;  // the record that answered last time is not taken again
    std::int16_t wanted = biffid != kNoBiffid ? biffid : entry.locatorhigh;
    const std::int64_t startPos = pos_;
    const std::string startName = name_;
    lastFound_ = true;
    if (index_) {
        if (auto name = lookup(entry, wanted)) return cp1252ToUtf8(*name);
    } else {
        while (!atEnd_) {
            if (!readRecord()) {
                atEnd_ = true;
                break;
            }
            // A record without a name (all of its type and halves -1 included)
            // names nothing: it would give a hidden ".EXT" file.
            if (type_ == entry.restype && low_ == entry.locatorlow && high_ == wanted &&
                !name_.empty())
                return cp1252ToUtf8(name_);
        }
        buildIndex(startPos);
    }
    // Not listed (or listed before the previous match). Rather than let every
    // later entry share one name, give this one its own and search on from
    // where this search began.
    lastFound_ = false;
    atEnd_ = false;
    pos_ = startPos;
    name_ = startName;
    return unlistedName(position);
}

std::string KeyNameScan::findTileset(const BifTileset& t, int archive, std::int32_t position) {
    if (!tilesets_) {
        tilesets_.emplace();
        std::vector<std::uint8_t> buf(kScanBuffer - kScanBuffer % kKeyRecord);
        for (std::int64_t at = tableStart_; key_ || keyBytes_;) {
            auto n = readKey(at, buf);
            if (!n || *n < kKeyRecord) break;
            std::size_t whole = *n - *n % kKeyRecord;
            for (std::size_t i = 0; i < whole; i += kKeyRecord) {
                LeReader rd(std::span<const std::uint8_t>(buf.data() + i, kKeyRecord));
                std::string name;
                for (int c = 0; c < 8; ++c)
                    if (char ch = static_cast<char>(*rd.u8())) name += ch;
                std::int16_t type = *rd.i16();
                std::uint32_t locator = *rd.u32();
                if (type != 1003 || name.empty()) continue;
                // The first record of a tileset names it, as the forward scan would.
                std::uint32_t where = (locator >> 20) << 6 | ((locator >> 14) & 0x3F);
                tilesets_->emplace(where, cp1252ToUtf8(name));
            }
            at += static_cast<std::int64_t>(whole);
        }
    }
    std::uint32_t where =
        static_cast<std::uint32_t>(archive & 0xFFF) << 6 | static_cast<std::uint32_t>(t.index());
    auto hit = tilesets_->find(where);
    lastFound_ = hit != tilesets_->end();
    return lastFound_ ? hit->second : unlistedName(position);
}

}  // namespace hd
