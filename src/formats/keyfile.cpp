#include "keyfile.h"

#include "reader.h"
#include "text.h"

namespace hd {
namespace {

bool rejected(const std::string& name) {
    std::string tested = asciiUpper(name.substr(name.size() - 6, 2));
    static const char* const kRejects[] = {"0A", "0B", "0C", "0D", "0E", "0F", "0G", "0H", "0X"};
    for (const char* r : kRejects)
        if (tested == r) return true;
    return asciiUpper(name) == "RNDENCNT.BIF";
}

// Path comparison as Windows makes it for these names.
std::string folded(std::string_view path) {
    std::string s = asciiLower(path);
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

}  // namespace

std::string_view fileNameOf(std::string_view path) {
    auto cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::vector<KeyArchive> readKeyArchives(std::span<const std::uint8_t> key) {
    std::vector<KeyArchive> out;
    LeReader r(key);
    if (!r.seek(8)) return out;
    auto count = r.u32();
    if (!count) return out;
    // Records past the end of the file cannot be there; the count is not
    // trusted further than that.
    for (std::uint32_t k = 0; k < *count; ++k) {
        if (!r.seek(24 + 12 * static_cast<std::size_t>(k))) break;
        auto size = r.u32();
        if (!size) break;
        auto p = r.i16();  // only the low two bytes of the name offset count
        auto highHalf = r.u16();
        auto len = r.i16();
        auto flags = r.u16();
        if (!p || !highHalf || !len || !flags) break;
        KeyArchive a;
        a.position = static_cast<int>(k);
        a.size = *size;
        a.flags = *flags;
        if (*p >= 0 && *len > 1 && r.seek(static_cast<std::size_t>(*p))) {
            if (auto path = r.text(static_cast<std::size_t>(*len - 1))) a.path = std::move(*path);
        }
        // The list's name: the stored name after its five-character folder
        // "data\", without the closing NUL.
        if (a.path.size() >= 5 + 6) {
            std::string name = a.path.substr(5);
            // Below "movies\" the skip leaves "s\" in front of the file name.
            if (name.rfind("s\\", 0) == 0) name.erase(0, 2);
            if (name.size() >= 6) {
                a.name = name;
                if (!rejected(name)) a.listName = std::move(name);
            }
        }
        if (a.name.empty()) a.name = std::string(fileNameOf(a.path));
        // The key's texts are Windows-1252; the program's are UTF-8.
        a.path = cp1252ToUtf8(a.path);
        a.name = cp1252ToUtf8(a.name);
        a.listName = cp1252ToUtf8(a.listName);
        out.push_back(std::move(a));
    }
    return out;
}

Result<std::vector<KeyArchive>> readKeyArchives(const HostPath& keyFile) {
    auto f = File::openRead(keyFile);
    if (!f) return f.error();
    // What the walk can reach: the records the count gives, and names at
    // signed 16-bit offsets with signed 16-bit lengths.
    std::uint8_t head[12] = {};
    auto got = f->readAt(0, head);
    if (!got) return got.error();
    std::int64_t records = *got == 12 ? *LeReader(head, 8).u32() : 0;
    std::int64_t want =
        std::min<std::int64_t>(f->size(), std::max<std::int64_t>(24 + 12 * records, 32768 + 32768));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(want));
    auto n = f->readAt(0, bytes);
    if (!n) return n.error();
    bytes.resize(*n);
    return readKeyArchives(std::span<const std::uint8_t>(bytes));
}

std::vector<std::string> listarchives(std::span<const std::uint8_t> key) {
    std::vector<std::string> names;
    for (auto& a : readKeyArchives(key))
        if (!a.listName.empty()) names.push_back(std::move(a.listName));
    return names;
}

Result<std::vector<std::string>> listarchives(const HostPath& keyFile) {
    auto archives = readKeyArchives(keyFile);
    if (!archives) return archives.error();
    std::vector<std::string> names;
    for (auto& a : *archives)
        if (!a.listName.empty()) names.push_back(std::move(a.listName));
    return names;
}

const KeyArchive* findKeyArchive(const std::vector<KeyArchive>& archives, std::string_view name) {
    const std::string wanted = folded(name);
    for (const auto& a : archives)
        if (!a.path.empty() && folded(a.path) == wanted) return &a;
    const std::string wantedFile = folded(fileNameOf(name));
    for (const auto& a : archives)
        if (!a.path.empty() && folded(fileNameOf(a.path)) == wantedFile) return &a;
    return nullptr;
}

std::int16_t biffidOf(const KeyArchive& a) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a.position << 4));
}

}  // namespace hd
