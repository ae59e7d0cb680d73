/*
 * Builds zip archives from a ZipSpec, either in memory or straight to a file. lay writes each
 * entry's local header and body through a Sink, whose position gives the offsets the central
 * directory records. It then writes the directory and the end record, adding zip64 fields and
 * records wherever a size, offset or count overflows or zip64 is forced. zipBytes and writeZip
 * differ only in their Sink and in how truncation is done.
 */
#include "zipwriter.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace hd::testing {
namespace {

// Appends the low n bytes of v, least significant first.
void le(Bytes& b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Raw deflate, as zip entries hold it.
Bytes rawDeflate(const Bytes& data) {
    z_stream z{};
    // Negative window bits make zlib leave out its own header and checksum. deflateBound sizes the
    // buffer so the single Z_FINISH call must end the stream; any other result throws.
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib cannot compress");
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib cannot compress");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Where the bytes go: memory, or a file whose holes are skipped.
struct Sink {
    virtual ~Sink() = default;
    virtual void write(const Bytes& b) = 0;
    virtual void skip(std::uint64_t n) = 0;
    // The offset of the next byte, holes included, so the recorded header offsets match the
    // finished file.
    std::uint64_t pos = 0;
};

void lay(const ZipSpec& layout, Sink& out) {
    struct Placed {
        const ZipItem* item;
        std::uint32_t crc;
        std::uint64_t packed, size, local;
        std::uint16_t method;
    };
    std::vector<Placed> placed;
    const std::uint64_t kMax32 = 0xFFFFFFFFu;
    for (const ZipItem& item : layout.items) {
        Bytes body = item.deflate ? rawDeflate(item.data) : item.data;
        // packed and size both count the hole of zeros after the body, while the CRC covers data
        // alone unless overridden.
        Placed p{&item,
                 item.crc.value_or(static_cast<std::uint32_t>(
                     crc32(0, item.data.data(), static_cast<uInt>(item.data.size())))),
                 body.size() + item.hole,
                 item.data.size() + item.hole,
                 out.pos,
                 static_cast<std::uint16_t>(item.deflate ? 8 : 0)};
        // When big, the 32-bit size fields hold 0xFFFFFFFF and an extra field with id 1 (a 4-byte
        // head plus 16 bytes, length 20) carries the uncompressed size, then the compressed size.
        const bool big = layout.zip64 || p.size >= kMax32 || p.packed >= kMax32;
        Bytes h;
        le(h, 0x04034b50, 4);
        le(h, big ? 45 : 20, 2);
        le(h, 0, 2);
        le(h, p.method, 2);
        le(h, 0, 4);
        le(h, p.crc, 4);
        le(h, big ? kMax32 : p.packed, 4);
        le(h, big ? kMax32 : p.size, 4);
        le(h, item.name.size(), 2);
        le(h, big ? 20 : 0, 2);
        h.insert(h.end(), item.name.begin(), item.name.end());
        if (big) {
            le(h, 1, 2);
            le(h, 16, 2);
            le(h, p.size, 8);
            le(h, p.packed, 8);
        }
        out.write(h);
        out.write(body);
        out.skip(item.hole);
        placed.push_back(p);
    }
    const std::uint64_t dirAt = out.pos;
    Bytes dir;
    for (const Placed& p : placed) {
        // A central entry is also big when its local header lies past 4 GiB, and its extra field
        // then also holds that offset: 24 bytes, length 28.
        const bool big =
            layout.zip64 || p.size >= kMax32 || p.packed >= kMax32 || p.local >= kMax32;
        le(dir, 0x02014b50, 4);
        le(dir, big ? 45 : 20, 2);
        le(dir, big ? 45 : 20, 2);
        le(dir, 0, 2);
        le(dir, p.method, 2);
        le(dir, 0, 4);
        le(dir, p.crc, 4);
        le(dir, big ? kMax32 : p.packed, 4);
        le(dir, big ? kMax32 : p.size, 4);
        le(dir, p.item->name.size(), 2);
        le(dir, big ? 28 : 0, 2);
        le(dir, 0, 2);  // comment
        le(dir, 0, 2);  // disk
        le(dir, 0, 2);
        le(dir, 0, 4);
        le(dir, big ? kMax32 : p.local, 4);
        dir.insert(dir.end(), p.item->name.begin(), p.item->name.end());
        if (big) {
            le(dir, 1, 2);
            le(dir, 24, 2);
            le(dir, p.size, 8);
            le(dir, p.packed, 8);
            le(dir, p.local, 8);
        }
    }
    out.write(dir);
    // The zip64 end record and locator are also written with 0xFFFF or more entries, so in the
    // small case placed.size() fits the 16-bit count.
    const bool big = layout.zip64 || dirAt >= kMax32 || placed.size() >= 0xFFFF;
    Bytes end;
    if (big) {
        const std::uint64_t end64At = out.pos;
        le(end, 0x06064b50, 4);
        le(end, 44, 8);  // the record's size after this field
        le(end, 45, 2);
        le(end, 45, 2);
        le(end, 0, 4);
        le(end, 0, 4);
        le(end, placed.size(), 8);
        le(end, placed.size(), 8);
        le(end, dir.size(), 8);
        le(end, dirAt, 8);
        le(end, 0x07064b50, 4);
        le(end, 0, 4);
        le(end, end64At, 8);
        le(end, 1, 4);
    }
    le(end, 0x06054b50, 4);
    le(end, 0, 2);
    le(end, 0, 2);
    // These overrides let a test write an end record that disagrees with the directory.
    const std::uint16_t count =
        layout.entryCount.value_or(big ? 0xFFFF : static_cast<std::uint16_t>(placed.size()));
    le(end, count, 2);
    le(end, count, 2);
    le(end, big ? kMax32 : dir.size(), 4);
    le(end, layout.directoryOffset.value_or(big ? kMax32 : static_cast<std::uint32_t>(dirAt)), 4);
    le(end, 0, 2);
    out.write(end);
}

}  // namespace

Bytes zipBytes(const ZipSpec& layout) {
    struct Memory : Sink {
        Bytes b;
        void write(const Bytes& x) override {
            b.insert(b.end(), x.begin(), x.end());
            pos += x.size();
        }
        void skip(std::uint64_t n) override {
            b.resize(b.size() + n);
            pos += n;
        }
    } m;
    lay(layout, m);
    // The cut applies only when it is shorter than the zip.
    if (layout.truncateTo && *layout.truncateTo < m.b.size()) m.b.resize(*layout.truncateTo);
    return m.b;
}

void writeZip(const std::filesystem::path& p, const ZipSpec& layout) {
    // A truncated zip is built in memory, since the cut comes after the end record.
    if (layout.truncateTo) {
        writeFile(p, zipBytes(layout));
        return;
    }
    struct Disk : Sink {
        std::ofstream f;
        void write(const Bytes& x) override {
            f.write(reinterpret_cast<const char*>(x.data()),
                    static_cast<std::streamsize>(x.size()));
            pos += x.size();
        }
        // Seeking ahead leaves the hole unwritten; the data written after it gives the file its
        // full length.
        void skip(std::uint64_t n) override {
            pos += n;
            f.seekp(static_cast<std::streamoff>(pos));
        }
    } d;
    std::filesystem::create_directories(p.parent_path());
    d.f.open(p, std::ios::binary | std::ios::trunc);
    if (!d.f) throw std::runtime_error("cannot write " + p.string());
    lay(layout, d);
    if (!d.f) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace hd::testing
