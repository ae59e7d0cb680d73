/*
 * Reads zip archives. ZipFile::open finds the end record by scanning back from the end and follows
 * a zip64 locator when one comes just before it. It then reads the whole central directory once
 * and keeps every entry's sizes, CRC and local header offset, plus a name index sorted by folded
 * name. find() searches that index. readEntry() reads the entry's local header to place its data,
 * then streams stored or deflated bytes to a sink while counting their length and CRC; readWhole()
 * gathers that stream into one buffer.
 */
#include "zip.h"

#include <zlib.h>

#include <algorithm>

#include "inflate.h"
#include "reader.h"
#include "text.h"

namespace hd {
namespace {

constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kLocator64Sig = 0x07064b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kLocalSig = 0x04034b50;
// An end record with an empty comment is 22 bytes; each record size here covers the fixed part
// before its variable name, extra or comment fields.
constexpr std::int64_t kEndSize = 22;
constexpr std::int64_t kLocatorSize = 20;
constexpr std::int64_t kEnd64Size = 56;
constexpr std::int64_t kCentralSize = 46;
constexpr std::int64_t kLocalSize = 30;
// The end record's comment is at most 65,535 bytes.
constexpr std::int64_t kTailSize = kEndSize + 65535 + kLocatorSize;
// A DLC's directory of some 20,000 entries takes about 2 MiB; a directory
// claiming more than this is not believed before it is read.
constexpr std::uint64_t kMaxDirectory = 64u << 20;

// Every structural failure is reported as kInputPastEnd with a "damaged zip: " prefix; at defaults
// to -1 when the caller gives no offset.
Error damagedZip(const HostPath& zip, const std::string& what, std::int64_t at = -1) {
    return Error::make(kInputPastEnd, displayPath(zip), "damaged zip: " + what, at);
}

// Values from the end record, widened to 64 bits so the zip64 record can replace them.
struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

// The end record, found from the end of the zip back over its comment; with
// its zip64 locator, the zip64 end record it points at.
Result<Directory> findDirectory(
    const HostPath& path, std::int64_t total,
    const std::function<Result<std::vector<std::uint8_t>>(std::int64_t, std::int64_t)>& bytesAt) {
    // A file shorter than 22 bytes cannot hold even an end record with no comment.
    if (total < kEndSize) return damagedZip(path, "too short to hold an end record");
    // The tail covers the longest possible comment plus the locator before the end record; a
    // smaller zip is read whole. For a 100-byte zip, tailAt is 0 and all 100 bytes are read.
    const std::int64_t tailAt = total - std::min(total, kTailSize);
    auto tail = bytesAt(tailAt, total - tailAt);
    if (!tail) return tail.error();
    const std::vector<std::uint8_t>& t = *tail;
    std::optional<std::size_t> end;
    // Scans backwards from the last place a 22-byte record fits (t.size() - 22) down to 0, so the
    // candidate nearest the end is tried first.
    for (std::size_t at = t.size() - kEndSize + 1; at-- > 0;) {
        LeReader rd(t, at);
        if (*rd.u32() != kEndSig) continue;
        rd.seek(at + 20);
        // The record whose comment reaches exactly to the end of the zip.
        if (at + kEndSize + *rd.u16() == t.size()) {
            end = at;
            break;
        }
    }
    if (!end) return damagedZip(path, "no end of central directory record");
    LeReader rd(t, *end + 4);
    // The disk numbers are at offsets 4 and 6. This disk's entry count at 8 is skipped, then come
    // the total count at 10, the directory size at 12 and its offset at 16.
    const std::uint16_t disk = *rd.u16(), directoryDisk = *rd.u16();
    rd.u16();
    Directory d;
    d.entries = *rd.u16();
    d.size = *rd.u32();
    d.offset = *rd.u32();
    const std::int64_t endAt = tailAt + static_cast<std::int64_t>(*end);
    if (disk != 0 || directoryDisk != 0)
        return damagedZip(path, "a zip spread over several disks", endAt);

    // Zip64: a DLC of more than 4 GiB or 65,535 entries.
    if (*end >= static_cast<std::size_t>(kLocatorSize)) {
        LeReader loc(t, *end - kLocatorSize);
        if (*loc.u32() == kLocator64Sig) {
            // Skips the locator's disk number; the next 8 bytes give the zip64 end record's
            // absolute offset.
            loc.u32();
            const std::uint64_t at = *loc.u64();
            const std::int64_t locatorAt = endAt - kLocatorSize;
            // The zip64 record must end at or before the locator (at + 56 <= locatorAt). The test
            // is written without an addition that could overflow.
            if (at > static_cast<std::uint64_t>(locatorAt) ||
                static_cast<std::uint64_t>(locatorAt) - at < kEnd64Size)
                return damagedZip(path, "the zip64 end record lies outside the zip", locatorAt);
            auto rec = bytesAt(static_cast<std::int64_t>(at), kEnd64Size);
            if (!rec) return rec.error();
            LeReader r64(*rec);
            if (*r64.u32() != kEnd64Sig)
                return damagedZip(path, "no zip64 end record where its locator points",
                                  static_cast<std::int64_t>(at));
            // The total entry count is at 32, followed by the directory size and offset, all
            // 64-bit; they replace the 16- and 32-bit values read above.
            r64.seek(32);
            d.entries = *r64.u64();
            d.size = *r64.u64();
            d.offset = *r64.u64();
        }
    }
    return d;
}

}  // namespace

// Used on stored names and on queries alike, so lookups ignore slash direction and whatever letter
// case asciiLower folds.
std::string foldZipName(std::string_view name) {
    std::string s = asciiLower(name);
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

Result<ZipFile> ZipFile::open(const HostPath& path) {
    auto f = File::openRead(path);
    if (!f) return f.error();
    // Each call allocates n bytes. Callers bound n first (the tail by kTailSize, the directory by
    // the file size and kMaxDirectory), so a claimed size cannot force a huge allocation.
    auto bytesAt = [&](std::int64_t at, std::int64_t n) -> Result<std::vector<std::uint8_t>> {
        std::vector<std::uint8_t> b(static_cast<std::size_t>(n));
        if (auto r = f->readExact(at, b, "the zip's directory"); !r) return r.error();
        return b;
    };
    auto d = findDirectory(path, f->size(), bytesAt);
    if (!d) return d.error();
    const auto total = static_cast<std::uint64_t>(f->size());
    // Checked as offset <= total and size <= total - offset, so the sum is never formed and cannot
    // overflow.
    if (d->offset > total || d->size > total - d->offset)
        return damagedZip(path, "its central directory of " + std::to_string(d->size) +
                                    " bytes at offset " + std::to_string(d->offset) +
                                    " runs past the end of the zip");
    if (d->size > kMaxDirectory)
        return damagedZip(path, "a central directory of " + std::to_string(d->size) + " bytes");
    auto dir = bytesAt(static_cast<std::int64_t>(d->offset), static_cast<std::int64_t>(d->size));
    if (!dir) return dir.error();
    ZipFile z;
    z.path_ = path;
    z.size_ = f->size();
    z.directoryAt_ = static_cast<std::int64_t>(d->offset);
    // Every central entry takes at least 46 bytes, so the count is bounded by size / 46 before
    // reserve relies on it: a 460-byte directory allows at most 10 entries.
    if (d->entries > d->size / kCentralSize)
        return damagedZip(path,
                          "its central directory of " + std::to_string(d->size) +
                              " bytes cannot hold " + std::to_string(d->entries) + " entries",
                          z.directoryAt_);
    z.entries_.reserve(static_cast<std::size_t>(d->entries));
    LeReader rd(*dir);
    for (std::uint64_t k = 0; k < d->entries; ++k) {
        const std::int64_t at = z.directoryAt_ + static_cast<std::int64_t>(rd.pos());
        auto bad = [&](const std::string& what) {
            return damagedZip(
                path, "entry " + std::to_string(k) + " of its central directory " + what, at);
        };
        // has(46) covers the fixed part of the record, so the reads below cannot run short.
        if (!rd.has(kCentralSize)) return bad("runs past the directory's end");
        if (*rd.u32() != kCentralSig) return bad("has no entry signature");
        // Skips the "version made by" and "version needed" fields.
        rd.u16();
        rd.u16();
        ZipEntry e;
        e.flags = *rd.u16();
        e.method = *rd.u16();
        rd.u32();  // time and date
        e.crc = *rd.u32();
        e.packedSize = *rd.u32();
        e.size = *rd.u32();
        const std::uint16_t nameLen = *rd.u16(), extraLen = *rd.u16(), commentLen = *rd.u16();
        // Skips the start disk, the internal attributes and the 4-byte external attributes to
        // reach the local header offset at 42.
        rd.u16();
        rd.u16();
        rd.u32();
        e.localHeader = *rd.u32();
        // The name, extra field and comment must all lie inside the directory bytes before any of
        // them is read.
        if (!rd.has(std::size_t{nameLen} + extraLen + commentLen))
            return bad("has a name or extra field running past the directory's end");
        e.name = *rd.text(nameLen);
        // The zip64 extra field holds, in this order, each of the three that
        // the record marks with all ones.
        const std::uint8_t* extraStart = dir->data() + rd.pos();
        LeReader extra(std::span(extraStart, extraLen));
        // The main reader moves past the extra field and the comment now; the extra field is
        // parsed by its own reader over the same bytes.
        rd.seek(rd.pos() + extraLen + commentLen);
        // Walks the extra field's blocks of id, length and data; a trailing piece under 4 bytes is
        // ignored.
        while (extra.has(4)) {
            const std::uint16_t id = *extra.u16(), len = *extra.u16();
            if (!extra.has(len)) return bad("has an extra field running past its end");
            const std::size_t next = extra.pos() + len;
            if (id == 0x0001) {
                LeReader z64(std::span(extraStart + extra.pos(), len));
                // Only a field holding 0xFFFFFFFF takes the next 64-bit value, in the order size,
                // packed size, header offset. If only the offset is marked, the first 8 bytes go
                // to localHeader.
                for (std::uint64_t* field : {&e.size, &e.packedSize, &e.localHeader}) {
                    if (*field != 0xFFFFFFFFu) continue;
                    auto v = z64.u64();
                    if (!v) return bad("has a zip64 field too short for its sizes");
                    *field = *v;
                }
            }
            extra.seek(next);
        }
        // The bound is checked only here, after any 64-bit values are in place, without overflow:
        // the header offset must lie within the file, with packedSize no more than the bytes after
        // it.
        if (e.localHeader > total || e.packedSize > total - e.localHeader)
            return bad("(" + e.name + ") points outside the zip");
        z.entries_.push_back(std::move(e));
    }
    z.byName_.reserve(z.entries_.size());
    for (std::uint32_t k = 0; k < z.entries_.size(); ++k)
        z.byName_.emplace_back(foldZipName(z.entries_[k].name), k);
    // The first of two entries of one name stands, as a reader in order finds it.
    std::stable_sort(z.byName_.begin(), z.byName_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return z;
}

// lower_bound finds the first of several equal names, which after the stable sort is the earliest
// in directory order; a name not found gives nullptr.
const ZipEntry* ZipFile::find(std::string_view name) const {
    const std::string want = foldZipName(name);
    auto it = std::lower_bound(byName_.begin(), byName_.end(), want,
                               [](const auto& k, const std::string& w) { return k.first < w; });
    if (it == byName_.end() || it->first != want) return nullptr;
    return &entries_[it->second];
}

// Appends the entry's name as stored, not folded.
std::string ZipFile::shown(const ZipEntry& e) const {
    return displayPath(path_) + "/" + e.name;
}

Error ZipFile::entryError(const ZipEntry& e, const std::string& what, std::int64_t at) const {
    return Error::make(kInputPastEnd, displayPath(path_), e.name + ": " + what, at);
}

Result<std::int64_t> ZipFile::dataOffset(File& zip, const ZipEntry& e) const {
    std::uint8_t head[kLocalSize];
    const auto at = static_cast<std::int64_t>(e.localHeader);
    if (auto r = zip.readExact(at, head, "a local header"); !r) return r.error();
    LeReader rd(head);
    if (*rd.u32() != kLocalSig) return entryError(e, "no local header where its record points", at);
    rd.seek(26);
    // The data's start depends on the local header's own name and extra lengths (at 26 and 28),
    // which can differ from the central directory's, so they are read here.
    const std::int64_t data = at + kLocalSize + *rd.u16() + *rd.u16();
    // The same overflow-free bound: data <= size_ and packedSize <= size_ - data.
    if (data > size_ || e.packedSize > static_cast<std::uint64_t>(size_ - data))
        return entryError(
            e, "its " + std::to_string(e.packedSize) + " bytes run past the end of the zip", data);
    return data;
}

Result<void> ZipFile::readEntry(
    File& zip, const ZipEntry& e,
    const std::function<Result<void>(std::span<const std::uint8_t>)>& sink) const {
    // These checks run before anything is read: encrypted entries and methods other than stored
    // and deflated are refused, and a stored entry must give equal sizes.
    if (e.encrypted()) return entryError(e, "is encrypted");
    if (e.method != kZipStored && e.method != kZipDeflated)
        return entryError(e, "is compressed by method " + std::to_string(e.method) +
                                 ", neither stored nor deflated");
    if (e.method == kZipStored && e.packedSize != e.size)
        return entryError(e, "is stored but gives two sizes");
    auto data = dataOffset(zip, e);
    if (!data) return data.error();
    // Input is read 64 KiB at a time. A stored entry needs no output buffer because its input
    // pieces go straight to the sink.
    std::vector<std::uint8_t> in(1 << 16), out(e.method == kZipDeflated ? 1 << 16 : 0);
    std::optional<InflateStream> z;
    if (e.method == kZipDeflated) z.emplace(true);
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t read = 0, written = 0;
    // A stored entry has no stream end to wait for, so its loop ends once all packed bytes are
    // read.
    bool ended = e.method == kZipStored;
    auto give = [&](std::span<const std::uint8_t> bytes) -> Result<void> {
        // Output past the recorded size fails before it reaches the sink. written never exceeds
        // e.size, so e.size - written cannot wrap.
        if (bytes.size() > e.size - written)
            return entryError(
                e, "holds more than the " + std::to_string(e.size) + " bytes its record gives");
        written += bytes.size();
        crc = crc32(crc, bytes.data(), static_cast<uInt>(bytes.size()));
        return sink(bytes);
    };
    // The loop runs while packed bytes remain, and for deflate until the stream reports its end,
    // so output still held after the last input is drained using empty pieces.
    while (read < e.packedSize || (z && !ended)) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), e.packedSize - read));
        std::span<std::uint8_t> piece(in.data(), want);
        if (want > 0) {
            if (auto r = zip.readExact(*data + static_cast<std::int64_t>(read), piece, e.name); !r)
                return r.error();
            read += want;
        }
        if (!z) {
            if (auto r = give(piece); !r) return r;
            continue;
        }
        std::size_t used = 0;
        // Steps the inflater over the same piece until the piece is used up. Once all input is
        // read, it keeps stepping with an empty piece until the stream ends.
        do {
            auto step = z->step(piece.subspan(used), out, shown(e));
            if (!step) return step.error();
            used += step->taken;
            if (auto r = give(std::span(out.data(), step->written)); !r) return r;
            ended = step->ended;
            // No input taken and no output made means the inflater needs more input. With no input
            // left that is truncation; otherwise the next piece is read.
            if (!ended && step->taken == 0 && step->written == 0) {
                if (read == e.packedSize) return entryError(e, "its deflated data are cut short");
                break;
            }
        } while (!ended && (used < piece.size() || read == e.packedSize));
        // Stops at the stream's end; packed bytes after it are not read.
        if (ended) break;
    }
    // The size and CRC checks apply to stored and deflated entries alike, both computed over the
    // bytes given to the sink.
    if (written != e.size)
        return entryError(e, "holds " + std::to_string(written) + " bytes, not the " +
                                 std::to_string(e.size) + " its record gives");
    if (crc != e.crc) return entryError(e, "does not match its CRC");
    return {};
}

Result<std::vector<std::uint8_t>> ZipFile::readWhole(File& zip, const ZipEntry& e,
                                                     std::int64_t limit) const {
    // The limit is checked before reserve, so a claimed size larger than limit never turns into an
    // allocation.
    if (e.size > static_cast<std::uint64_t>(limit))
        return entryError(e, "holds " + std::to_string(e.size) + " bytes, more than " +
                                 std::to_string(limit) + " read whole");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(e.size));
    auto r = readEntry(zip, e, [&](std::span<const std::uint8_t> b) -> Result<void> {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return {};
    });
    if (!r) return r.error();
    return bytes;
}

}  // namespace hd
