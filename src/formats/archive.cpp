#include "archive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "reader.h"
#include "text.h"

namespace hd {
namespace {

struct Code {
    const char* name;
    std::int16_t code;
};

// The code of each archive of the game's key: its table position times 16.
constexpr std::array<Code, 73> kBiffids = {{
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

struct Ext {
    std::int16_t type;
    const char* ext;
};

constexpr std::array<Ext, 19> kExtensions = {{
    {1, "BMP"},    {2, "MVE"},    {4, "WAV"},    {1000, "BAM"}, {1001, "WED"},
    {1002, "CHU"}, {1003, "IDS"}, {1004, "MOS"}, {1005, "ITM"}, {1006, "SPL"},
    {1007, "BCS"}, {1008, "2DA"}, {1009, "CRE"}, {1010, "ARE"}, {1011, "DLG"},
    {1012, "GAM"}, {1013, "GAM"}, {1014, "STO"}, {1015, "WMP"},
}};

struct Description {
    const char* key;
    const char* text;
};

constexpr std::array<Description, 17> kDescriptions = {{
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
}};

constexpr const char* kUnknownType =
    "Unknow File Type, Please inform Mervane \r\n"
    "the Harrowdig project: report it on its issue tracker\r\n"
    "at the Harrowdig project's home, thanks :-)";

constexpr std::size_t kKeyRecord = 14;
constexpr std::size_t kScanBuffer = 64 * 1024;

}  // namespace

Result<std::int32_t> bifentrycount(const HostPath& archive) {
    auto f = File::openRead(archive);
    if (!f) return f.error();
    std::uint8_t b[4];
    if (auto r = f->readExact(8, b, "the entry count"); !r) return r.error();
    return LeReader(b).i32().value();
}

Result<BifFileEntry> readbifentry(File& archive, std::int64_t at) {
    std::uint8_t b[14];
    if (auto r = archive.readExact(at, b, "the file-entry table"); !r) return r.error();
    LeReader rd(b);
    BifFileEntry e;
    e.locatorlow = *rd.i16();
    e.locatorhigh = *rd.i16();
    e.offset = *rd.i32();
    e.size = *rd.i32();
    e.restype = *rd.i16();
    return e;
}

Result<Placement> readplacement(File& archive, std::int64_t k) {
    std::uint8_t b[8];
    if (auto r = archive.readExact(24 + 16 * k, b, "the file-entry table"); !r) return r.error();
    LeReader rd(b);
    Placement p;
    p.offset = *rd.i32();
    p.size = *rd.i32();
    return p;
}

Result<void> checkTable(const File& archive, std::int32_t count) {
    if (count > 0 && entryOffset(count) > archive.size()) {
        return Error::make(
            kInputPastEnd, displayPath(archive.path()),
            "its table of " + std::to_string(count) + " entries runs past the end of the archive");
    }
    return {};
}

Result<void> checkInside(const File& archive, std::int64_t k, std::int32_t offset,
                         std::int32_t size) {
    if (offset < 0 || size < 0 || size > archive.size() || offset > archive.size() - size) {
        return Error::make(kInputPastEnd, displayPath(archive.path()),
                           "entry " + std::to_string(k) + " (offset " + std::to_string(offset) +
                               ", size " + std::to_string(size) + ") reaches outside the " +
                               std::to_string(archive.size()) + "-byte archive");
    }
    return {};
}

std::int16_t biffidfor(std::string_view basename) {
    std::string lower = asciiLower(basename);
    for (const auto& c : kBiffids)
        if (lower == c.name) return c.code;
    return kNoBiffid;
}

std::string typeextension(std::int16_t restype) {
    for (const auto& e : kExtensions)
        if (e.type == restype) return e.ext;
    return restype >= 0 ? " " + std::to_string(restype) : std::to_string(restype);
}

std::string typedescription(std::string_view lineText) {
    std::string key =
        asciiUpper(lineText.size() > 3 ? lineText.substr(lineText.size() - 3) : lineText);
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
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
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
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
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

// ---- KeyNameScan

Result<void> KeyNameScan::startscan(const HostPath& keyFile) {
    auto f = File::openRead(keyFile);
    if (!f) return f.error();
    std::uint8_t b[4];
    if (auto r = f->readExact(20, b, "the resource-table offset"); !r) return r.error();
    pos_ = static_cast<std::int64_t>(LeReader(b).u32().value());
    key_.emplace(std::move(*f));
    atEnd_ = false;
    type_ = low_ = high_ = -1;
    name_.clear();
    buf_.clear();
    bufStart_ = 0;
    return {};
}

bool KeyNameScan::readRecord() {
    if (!key_) return false;
    std::int64_t bufEnd = bufStart_ + static_cast<std::int64_t>(buf_.size());
    if (pos_ < bufStart_ || pos_ > bufEnd - static_cast<std::int64_t>(kKeyRecord)) {
        // Refill from the read position: one forward read of the table in blocks.
        buf_.resize(kScanBuffer);
        auto n = key_->readAt(pos_, buf_);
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
        (*index_)[recordKey(type_, low_, high_)].push_back({pos_ - 14, name_});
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
    if (type_ == entry.restype && low_ == entry.locatorlow && high_ == wanted) return name_;
    if (index_) {
        if (auto name = lookup(entry, wanted)) return *name;
    } else {
        while (!atEnd_) {
            if (!readRecord()) {
                atEnd_ = true;
                break;
            }
            if (type_ == entry.restype && low_ == entry.locatorlow && high_ == wanted) return name_;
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

}  // namespace hd
