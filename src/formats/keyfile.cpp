#include "keyfile.h"

#include "reader.h"
#include "text.h"

namespace hd {
namespace {

// Every byte the walk can reach: a name offset and length are signed 16-bit.
constexpr std::size_t kWalkReach = 24 + 12 * kArchiveWalk + 32768 + 5 + 32768;

bool rejected(const std::string& name) {
    std::string tested = asciiUpper(name.substr(name.size() - 6, 2));
    static const char* const kRejects[] = {"0A", "0B", "0C", "0D", "0E", "0F", "0G", "0H", "0X"};
    for (const char* r : kRejects)
        if (tested == r) return true;
    return asciiUpper(name) == "RNDENCNT.BIF";
}

}  // namespace

std::vector<std::string> listarchives(std::span<const std::uint8_t> key) {
    std::vector<std::string> names;
    LeReader r(key);
    if (!r.seek(8)) return names;
    auto count = r.u32();
    if (!count) return names;
    // A table shorter than the walk would have its names and resources read as
    // records; the walk stops at the key's own count instead.
    std::uint32_t records = *count < kArchiveWalk ? *count : kArchiveWalk;
    for (std::uint32_t k = 0; k < records; ++k) {
        if (!r.seek(24 + 12 * k + 4)) break;
        auto p = r.i16();
        auto highHalf = r.u16();  // read and thrown away
        auto len = r.i16();
        if (!p || !highHalf || !len) break;
        int start = *p + 5;  // the five skipped bytes are the folder "data\"
        int count8 = *len - 6;
        if (*p < 0 || count8 < 6 || !r.seek(static_cast<std::size_t>(start))) continue;
        auto name = r.text(static_cast<std::size_t>(count8));
        if (!name) continue;  // the name lies outside the file
        // Below "movies\" the skip leaves "s\" in front of the file name.
        if (name->rfind("s\\", 0) == 0) name->erase(0, 2);
        if (name->size() < 6) continue;
        if (!rejected(*name)) names.push_back(std::move(*name));
    }
    return names;
}

Result<std::vector<std::string>> listarchives(const HostPath& keyFile) {
    auto f = File::openRead(keyFile);
    if (!f) return f.error();
    std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(f->size(), kWalkReach));
    std::vector<std::uint8_t> bytes(want);
    auto n = f->readAt(0, bytes);
    if (!n) return n.error();
    bytes.resize(*n);
    return listarchives(std::span<const std::uint8_t>(bytes));
}

}  // namespace hd
