/*
 * Builds the byte images of game files from spec structs for tests. Each writer lays down the
 * header, then its records and data, filling every field from the spec's override when one is set
 * and otherwise from where the bytes actually landed, and finally cuts the file to truncateTo. The
 * little-endian put helpers grow the buffer as needed, so a record or header field can be written
 * before or after the bytes around it exist. zlibBytes and garble feed the compressed formats, and
 * the rest handles files, temporary folders and the working folder.
 */
#include "gamewriter.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

namespace hd::testing {
namespace {

// Grows the buffer to reach at + 2 first, then writes low byte first: 0x0201 at 0 gives 01 02.
void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Low half first, so 0x06050403 lands as 03 04 05 06.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, static_cast<std::uint16_t>(v));
    put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// Only shrinks: with no value, or a length at or past the end, the bytes stay as they are.
void cut(Bytes& b, const std::optional<std::size_t>& to) {
    if (to && *to < b.size()) b.resize(*to);
}

}  // namespace

// Layout: a 24-byte header, one 12-byte record per archive, the archives' names, then one 14-byte
// record per resource.
Bytes keyBytes(const KeySpec& layout) {
    Bytes b(24, 0);
    const char sig[] = "KEY V1  ";
    std::copy(sig, sig + 8, b.begin());
    // Names start after the record table; two archives put the first name at 24 + 24 = 48.
    std::size_t names = 24 + 12 * layout.bifs.size();
    b.resize(names);
    for (std::size_t k = 0; k < layout.bifs.size(); ++k) {
        const KeyBif& bif = layout.bifs[k];
        // Where this name lands is the default name offset in its record.
        std::size_t at = b.size();
        b.insert(b.end(), bif.path.begin(), bif.path.end());
        b.push_back(0);
        std::size_t rec = 24 + 12 * k;
        put32(b, rec, bif.fileSize);
        put32(b, rec + 4, bif.nameOffset.value_or(static_cast<std::uint32_t>(at)));
        put16(b, rec + 8,
              static_cast<std::uint16_t>(
                  bif.nameLength.value_or(static_cast<std::int16_t>(bif.path.size() + 1))));
        put16(b, rec + 10, bif.flags);
    }
    // The resource table begins after the last name, which is known only now.
    std::size_t table = b.size();
    for (const KeyRes& r : layout.resources) {
        std::size_t at = b.size();
        b.resize(at + 14, 0);
        // Names are cut at 8 bytes; shorter ones leave the rest of the zeroed field as NULs.
        for (std::size_t i = 0; i < 8 && i < r.name.size(); ++i)
            b[at + i] = static_cast<std::uint8_t>(r.name[i]);
        put16(b, at + 8, static_cast<std::uint16_t>(r.type));
        put16(b, at + 10, static_cast<std::uint16_t>(r.low));
        put16(b, at + 12, static_cast<std::uint16_t>(r.high));
    }
    // Header counts and offsets go in last, when the table's position is known; offset 16 always
    // points at the archive records at 24.
    put32(b, 8, layout.bifCount.value_or(static_cast<std::uint32_t>(layout.bifs.size())));
    put32(b, 12,
          layout.resourceCount.value_or(static_cast<std::uint32_t>(layout.resources.size())));
    put32(b, 16, 24);
    put32(b, 20, layout.resourceOffset.value_or(static_cast<std::uint32_t>(table)));
    cut(b, layout.truncateTo);
    return b;
}

// The table is built in its own buffer because where it goes is decided only after the data is
// laid.
Bytes bifBytes(const BifSpec& layout) {
    Bytes b(20, 0);
    const char sig[] = "BIFFV1  ";
    std::copy(sig, sig + 8, b.begin());
    // 16 bytes per file entry and 20 per tileset record: two entries and one tileset make 52.
    const std::size_t tableSize = 16 * layout.entries.size() + 20 * layout.tilesets.size();
    Bytes table(tableSize, 0);
    // In the classic layout the table's room is reserved right after the 20-byte header, so data
    // starts at 20 + tableSize; with tableAtEnd data starts at 20.
    if (!layout.tableAtEnd) b.resize(20 + tableSize, 0);
    for (std::size_t k = 0; k < layout.entries.size(); ++k) {
        const BifEntry& e = layout.entries[k];
        std::size_t at = b.size();
        b.insert(b.end(), e.data.begin(), e.data.end());
        std::size_t rec = 16 * k;
        put16(table, rec, static_cast<std::uint16_t>(e.locatorlow));
        put16(table, rec + 2, static_cast<std::uint16_t>(e.locatorhigh));
        put32(table, rec + 4,
              static_cast<std::uint32_t>(e.offset.value_or(static_cast<std::int32_t>(at))));
        put32(
            table, rec + 8,
            static_cast<std::uint32_t>(e.size.value_or(static_cast<std::int32_t>(e.data.size()))));
        put16(table, rec + 12, static_cast<std::uint16_t>(e.restype));
    }
    for (std::size_t k = 0; k < layout.tilesets.size(); ++k) {
        const BifTilesetSpec& t = layout.tilesets[k];
        std::size_t at = b.size();
        b.insert(b.end(), t.data.begin(), t.data.end());
        std::size_t rec = 16 * layout.entries.size() + 20 * k;
        // Integer division drops a partial tile, 10240 bytes of 5120-byte tiles give 2, and a
        // tileSize of 0 gives 0 rather than dividing by zero.
        const auto count =
            t.tileSize > 0 ? static_cast<std::int32_t>(t.data.size() / t.tileSize) : 0;
        // Index 3 gives a default locator of 3 << 14, 0xC000.
        put32(table, rec, t.locator.value_or(static_cast<std::uint32_t>(t.index) << 14));
        put32(table, rec + 4,
              static_cast<std::uint32_t>(t.offset.value_or(static_cast<std::int32_t>(at))));
        put32(table, rec + 8, static_cast<std::uint32_t>(t.count.value_or(count)));
        put32(table, rec + 12, static_cast<std::uint32_t>(t.size.value_or(t.tileSize)));
        put16(table, rec + 16, static_cast<std::uint16_t>(t.type));
    }
    std::size_t tableAt = 20;
    if (layout.tableAtEnd) {
        tableAt = b.size();
        b.insert(b.end(), table.begin(), table.end());
    } else {
        std::copy(table.begin(), table.end(), b.begin() + 20);
    }
    put32(b, 8,
          static_cast<std::uint32_t>(
              layout.count.value_or(static_cast<std::int32_t>(layout.entries.size()))));
    put32(b, 12,
          static_cast<std::uint32_t>(
              layout.tilesetCount.value_or(static_cast<std::int32_t>(layout.tilesets.size()))));
    put32(b, 16, layout.tableOffset.value_or(static_cast<std::uint32_t>(tableAt)));
    cut(b, layout.truncateTo);
    return b;
}

Bytes zlibBytes(const Bytes& data) {
    // compressBound sizes the buffer for the worst case; compress2 writes the real length back
    // into n, which the resize keeps.
    uLongf n = compressBound(static_cast<uLong>(data.size()));
    Bytes out(n);
    if (compress2(out.data(), &n, data.data(), static_cast<uLong>(data.size()), 6) != Z_OK)
        throw std::runtime_error("zlib cannot compress");
    out.resize(n);
    return out;
}

namespace {
// Damage in the middle of a stream: the inflater meets a bad code or a wrong
// checksum.
void garble(Bytes& stream) {
    // Flips up to four bytes starting at the middle; a 10-byte stream has bytes 5 to 8 changed, a
    // 1-byte stream only byte 0.
    for (std::size_t i = stream.size() / 2; i < stream.size() && i < stream.size() / 2 + 4; ++i)
        stream[i] ^= 0xA5;
}
}  // namespace

Bytes bifcBytes(const Bytes& plain, std::size_t blockSize) {
    BifcSpec layout;
    layout.blockSize = blockSize;
    return bifcBytes(plain, layout);
}

// A 12-byte header, the signature and the whole plain size, then the blocks back to back with no
// count field.
Bytes bifcBytes(const Bytes& plain, const BifcSpec& layout) {
    Bytes b(12, 0);
    const char sig[] = "BIFCV1.0";
    std::copy(sig, sig + 8, b.begin());
    put32(b, 8, layout.size.value_or(static_cast<std::uint32_t>(plain.size())));
    // A blockSize of 0 is taken as 1 so the block count below never divides by zero.
    const std::size_t step = std::max<std::size_t>(layout.blockSize, 1);
    // Rounded up: 20000 bytes in blocks of 8192 make 3, the last holding 3616; empty input makes
    // none.
    std::size_t blocks = (plain.size() + step - 1) / step;
    // Dropping more blocks than exist leaves zero, and the header still gives the full plain size.
    blocks -= std::min(blocks, layout.dropLastBlocks.value_or(0));
    for (std::size_t k = 0; k < blocks; ++k) {
        const std::size_t from = k * step, n = std::min(step, plain.size() - from);
        Bytes z = zlibBytes(Bytes(plain.begin() + static_cast<std::ptrdiff_t>(from),
                                  plain.begin() + static_cast<std::ptrdiff_t>(from + n)));
        if (layout.garbled.count(k)) garble(z);
        // A per-block override found under index k wins; otherwise the real size is written.
        auto field = [&](const std::map<std::size_t, std::uint32_t>& m, std::size_t v) {
            auto it = m.find(k);
            return it != m.end() ? it->second : static_cast<std::uint32_t>(v);
        };
        std::size_t at = b.size();
        put32(b, at, field(layout.inflated, n));
        put32(b, at + 4, field(layout.deflated, z.size()));
        b.insert(b.end(), z.begin(), z.end());
    }
    cut(b, layout.truncateTo);
    return b;
}

// A 12-byte header with the name's length counting its NUL, the name and NUL, the two sizes, then
// one stream of the whole archive.
Bytes cbfBytes(const Bytes& plain, const std::string& name, const CbfSpec& layout) {
    Bytes b(12, 0);
    const char sig[] = "BIF V1.0";
    std::copy(sig, sig + 8, b.begin());
    put32(b, 8, static_cast<std::uint32_t>(name.size() + 1));
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    Bytes z = zlibBytes(plain);
    if (layout.garbled) garble(z);
    std::size_t at = b.size();
    put32(b, at, layout.size.value_or(static_cast<std::uint32_t>(plain.size())));
    put32(b, at + 4, layout.packed.value_or(static_cast<std::uint32_t>(z.size())));
    b.insert(b.end(), z.begin(), z.end());
    cut(b, layout.truncateTo);
    return b;
}

Bytes pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    // The seed is spread by a multiply and the top byte of each step is kept, as the low bits of
    // this recurrence repeat after few steps.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

Bytes compressible(std::size_t n, unsigned seed) {
    Bytes b;
    b.reserve(n);
    std::uint32_t x = seed * 2654435761u + 1;
    auto next = [&] { return x = x * 1664525u + 1013904223u; };
    while (b.size() < n) {
        const std::uint32_t r = next();
        // Each chunk is 1 to 16 bytes long from the top four bits; bit 8 picks a run of one
        // repeated byte or a stretch of new ones.
        const std::size_t len = 1 + (r >> 28);
        const bool run = (r >> 8) & 1;
        auto v = static_cast<std::uint8_t>(next() >> 24);
        for (std::size_t i = 0; i < len && b.size() < n; ++i) {
            if (!run) v = static_cast<std::uint8_t>(next() >> 24);
            b.push_back(v);
        }
    }
    return b;
}

// Layout: an 18-byte header, one 26-byte entry per string, then every string's bytes in order.
Bytes tlkBytes(const TlkSpec& layout) {
    Bytes b(18, 0);
    const char sig[] = "TLK V1  ";
    std::copy(sig, sig + 8, b.begin());
    put16(b, 8, 0);  // language
    put32(b, 10, static_cast<std::uint32_t>(layout.strings.size()));
    // Three strings put the text data at 18 + 78 = 96.
    std::size_t data = 18 + 26 * layout.strings.size();
    put32(b, 14,
          static_cast<std::uint32_t>(layout.dataOffset.value_or(static_cast<std::int32_t>(data))));
    b.resize(data, 0);
    // Each entry's offset is relative to the text data and sums the real string sizes, so a length
    // override does not move later offsets.
    std::uint32_t running = 0;
    for (std::size_t k = 0; k < layout.strings.size(); ++k) {
        std::size_t e = 18 + 26 * k;
        const std::string sound = k < layout.sounds.size() ? layout.sounds[k] : std::string();
        // An explicit flag wins; else 1 for a string with no sound, 3 with one.
        const std::uint16_t flags = k < layout.flags.size() ? layout.flags[k]
                                    : sound.empty()         ? 1  // has text
                                                            : 3;         // has text and sound
        put16(b, e, flags);
        // The sound name goes into 8 bytes from offset 2; bytes 10 to 17 of the entry stay zero.
        for (std::size_t i = 0; i < 8 && i < sound.size(); ++i)
            b[e + 2 + i] = static_cast<std::uint8_t>(sound[i]);
        put32(b, e + 18, running);
        std::int32_t len = static_cast<std::int32_t>(layout.strings[k].size());
        if (k < layout.lengths.size() && layout.lengths[k]) len = *layout.lengths[k];
        put32(b, e + 22, static_cast<std::uint32_t>(len));
        running += static_cast<std::uint32_t>(layout.strings[k].size());
    }
    for (const auto& s : layout.strings)
        b.insert(b.end(), s.begin(), s.end());
    cut(b, layout.truncateTo);
    return b;
}

// The signature, then each entry's name length, name and NUL, inflated and deflated sizes and
// stream, with no count of entries.
Bytes savBytes(const SavSpec& layout) {
    Bytes b = {'S', 'A', 'V', ' ', 'V', '1', '.', '0'};
    for (const SavEntrySpec& e : layout.entries) {
        Bytes z = zlibBytes(e.data);
        if (e.garbled) garble(z);
        std::size_t at = b.size();
        put32(b, at, e.nameLength.value_or(static_cast<std::uint32_t>(e.name.size() + 1)));
        b.insert(b.end(), e.name.begin(), e.name.end());
        b.push_back(0);
        at = b.size();
        put32(b, at, e.size.value_or(static_cast<std::uint32_t>(e.data.size())));
        put32(b, at + 4, e.packed.value_or(static_cast<std::uint32_t>(z.size())));
        b.insert(b.end(), z.begin(), z.end());
    }
    cut(b, layout.truncateTo);
    return b;
}

Bytes encryptedText(const std::string& plain) {
    // The key as the format documentation publishes it (IESDP, "encryption").
    static const std::uint8_t key[64] = {
        0x88, 0xa8, 0x8f, 0xba, 0x8a, 0xd3, 0xb9, 0xf5, 0xed, 0xb1, 0xcf, 0xea, 0xaa,
        0xe4, 0xb5, 0xfb, 0xeb, 0x82, 0xf9, 0x90, 0xca, 0xc9, 0xb5, 0xe7, 0xdc, 0x8e,
        0xb7, 0xac, 0xee, 0xf7, 0xe0, 0xca, 0x8e, 0xea, 0xca, 0x80, 0xce, 0xc5, 0xad,
        0xb7, 0xc4, 0xd0, 0x84, 0x93, 0xd5, 0xf0, 0xeb, 0xc8, 0xb4, 0x9d, 0xcc, 0xaf,
        0xa5, 0x95, 0xba, 0x99, 0x87, 0xd2, 0x9d, 0xe3, 0x91, 0xba, 0x90, 0xca};
    // FF FF marks the text as encrypted; the key repeats every 64 bytes of text.
    Bytes b = {0xFF, 0xFF};
    for (std::size_t i = 0; i < plain.size(); ++i)
        b.push_back(static_cast<std::uint8_t>(plain[i]) ^ key[i % 64]);
    return b;
}

// Creates missing parent folders and replaces any old file; it throws if opening or writing
// failed.
void writeFile(const std::filesystem::path& p, const Bytes& bytes) {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

// A file that cannot be opened reads as empty, not as an error.
Bytes readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    // Tries random names until create_directory makes a new folder; false means the name already
    // existed, other failures throw.
    for (;;) {
        path_ = base / ("harrowdig-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(path_)) break;
    }
    // Stored in canonical form, with links resolved.
    path_ = std::filesystem::canonical(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner permissions are added throughout first, so files or folders a test made read-only or
    // unreadable can still be removed; the error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

// The old folder is saved before the change; entering `dir` throws if it fails.
CurrentDir::CurrentDir(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

CurrentDir::~CurrentDir() {
    std::error_code ec;
    // Going back ignores errors so the destructor never throws.
    std::filesystem::current_path(old_, ec);
}

std::string bgpathOf(const std::filesystem::path& dir) {
    std::string s = dir.string();
    // Adds '/' unless the path already ends with one; an empty path becomes "/".
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

}  // namespace hd::testing
