/*
 * Reads the archive table of a key file: a 24-byte header whose u32 at byte 8 is the archive
 * count, then one 12-byte record per archive holding its size, the offset and length of its name,
 * and its flags. The file-based reader loads only growing prefixes of the file (the header, then
 * the records, then the names up to the last one). It checks each prefix with keyArchiveTableError
 * before growing the buffer, then hands the bytes to the span parser. That parser turns each
 * record into a KeyArchive with UTF-8 path, name and list name, which the list and lookup
 * functions filter or search.
 */
#include "keyfile.h"

#include <algorithm>

#include "reader.h"
#include "text.h"

namespace hd {
namespace {

// Each record holds, in order, a u32 size, a u32 name offset, a u16 name length and u16 flags.
constexpr std::uint64_t kKeyHeader = 24;
constexpr std::uint64_t kKeyArchiveRecord = 12;

// Needs a name of at least six characters and tests the two just before its last four, so
// "AREA0A.BIF" (10 characters) tests "0A" and is refused; a refused archive keeps its name but
// gets no list name.
bool rejected(const std::string& name) {
    std::string tested = asciiUpper(name.substr(name.size() - 6, 2));
    static const char* const kRejects[] = {"0A", "0B", "0C", "0D", "0E", "0F", "0G", "0H", "0X"};
    for (const char* r : kRejects)
        if (tested == r) return true;
    return asciiUpper(name) == "RNDENCNT.BIF";
}

// Path comparison as Windows makes it for these names.
std::string folded(std::string_view path) {
    // Only ASCII case is folded and / becomes \, so "Data/X.bif" and "data\x.bif" compare equal.
    std::string s = asciiLower(path);
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

}  // namespace

std::string_view fileNameOf(std::string_view path) {
    // With no separator the whole path is the name; with a trailing separator the name is empty.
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
        // The name's offset is the format's 32-bit field: keys of more than
        // about 1,300 archives hold names past byte 32,767.
        auto p = r.u32();
        auto len = r.u16();
        auto flags = r.u16();
        // A field that falls short of the buffer ends the walk, keeping the archives already read.
        if (!p || !len || !flags) break;
        KeyArchive a;
        a.position = static_cast<int>(k);
        a.size = *size;
        a.flags = *flags;
        // The length counts the closing NUL, so a length of 1 or an offset outside the buffer
        // leaves the path empty.
        if (*len > 1 && r.seek(*p)) {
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
        // A stored path too short to take the name from falls back to its last component, and then
        // no list name is set.
        if (a.name.empty()) a.name = std::string(fileNameOf(a.path));
        // The key's texts are Windows-1252; the program's are UTF-8.
        a.path = cp1252ToUtf8(a.path);
        a.name = cp1252ToUtf8(a.name);
        a.listName = cp1252ToUtf8(a.listName);
        out.push_back(std::move(a));
    }
    return out;
}

std::optional<Error> keyArchiveTableError(std::span<const std::uint8_t> key, std::uint64_t fileSize,
                                          const std::string& file) {
    const std::string bytes = " of the " + std::to_string(fileSize) + "-byte key";
    LeReader r(key);
    if (fileSize < kKeyHeader || !r.seek(8))
        return Error::make(kInputPastEnd, file, "the header runs past the end" + bytes, 0);
    const std::uint64_t count = r.u32().value_or(0);
    // For example, a 60-byte key has room for (60 - 24) / 12 = 3 records, so a count of 4 is
    // refused.
    if (count > (fileSize - kKeyHeader) / kKeyArchiveRecord)
        return Error::make(
            kInputPastEnd, file,
            "the table of " + std::to_string(count) + " archives runs past the end" + bytes,
            kKeyHeader);
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t field = kKeyHeader + kKeyArchiveRecord * k + 4;
        if (!r.seek(static_cast<std::size_t>(field))) break;  // not read: not checked
        auto offset = r.u32();
        auto len = r.u16();
        if (!offset || !len) break;
        // Comparing len with the room left after offset, rather than adding the two, keeps the
        // test free of overflow.
        if (*offset > fileSize || *len > fileSize - *offset)
            return Error::make(kInputPastEnd, file,
                               "archive " + std::to_string(k) + "'s name (" + std::to_string(*len) +
                                   " bytes at offset " + std::to_string(*offset) +
                                   ") runs past the end" + bytes,
                               static_cast<std::int64_t>(field));
    }
    return std::nullopt;
}

Result<std::vector<KeyArchive>> readKeyArchives(const HostPath& keyFile) {
    auto f = File::openRead(keyFile);
    if (!f) return f.error();
    const std::string file = displayPath(f->path());
    const std::uint64_t size = static_cast<std::uint64_t>(f->size());
    // What the walk reads: the header, the records the count gives, and the
    // names they point at; the resource table after them is not read.
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kKeyHeader)));
    // A file under 24 bytes fills only a short buffer, and the check that follows refuses it.
    if (auto r = f->readExact(0, bytes, "the header"); !r) return r.error();
    if (auto e = keyArchiveTableError(bytes, size, file)) return *e;
    // The check above proved the file holds the whole header, so this read succeeds.
    const std::uint64_t count = *LeReader(bytes, 8).u32();
    // The count was bounded by the file size above, so this prefix lies inside the file.
    bytes.resize(static_cast<std::size_t>(kKeyHeader + kKeyArchiveRecord * count));
    if (auto r = f->readExact(0, bytes, "the archive table"); !r) return r.error();
    if (auto e = keyArchiveTableError(bytes, size, file)) return *e;
    std::uint64_t end = bytes.size();
    LeReader r(bytes);
    for (std::uint64_t k = 0; k < count; ++k) {
        r.seek(static_cast<std::size_t>(kKeyHeader + kKeyArchiveRecord * k + 4));
        // Both reads succeed because the buffer now holds every record, and the second check
        // bounded each offset + len by the file size.
        const std::uint64_t offset = *r.u32(), len = *r.u16();
        end = std::max(end, offset + len);
    }
    bytes.resize(static_cast<std::size_t>(end));
    if (auto r = f->readExact(0, bytes, "the archive names"); !r) return r.error();
    return readKeyArchives(std::span<const std::uint8_t>(bytes));
}

std::vector<std::string> listarchives(std::span<const std::uint8_t> key) {
    std::vector<std::string> names;
    // Only archives with a list name are kept: refused ones and those whose name came from the
    // fallback are skipped.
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
    // A whole-path match is tried over the full table first, then a match on the file name alone;
    // the first match in table order wins, and records without a path never match.
    const std::string wanted = folded(name);
    for (const auto& a : archives)
        if (!a.path.empty() && folded(a.path) == wanted) return &a;
    const std::string wantedFile = folded(fileNameOf(name));
    for (const auto& a : archives)
        if (!a.path.empty() && folded(fileNameOf(a.path)) == wantedFile) return &a;
    return nullptr;
}

std::int16_t biffidOf(const KeyArchive& a) {
    // Position 5 gives 80 (0x50). Only 16 bits are kept, so positions from 2048 to 4095 come out
    // negative and positions from 4096 wrap around.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(a.position << 4));
}

}  // namespace hd
