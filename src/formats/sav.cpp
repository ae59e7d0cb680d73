/*
 * Reads and writes the SAV V1.0 container. SavFile::open checks the signature, then walks the
 * records from offset 8 to the end of the file. It checks each name length, inflated length and
 * deflated length against the bytes left and the ratio bound before it records a SavEntry, and it
 * reads no entry data. read() later fetches one entry's zlib bytes by its stored offset and
 * inflates them to exactly its recorded length. SavWriter writes the same layout: the signature,
 * then one record per add(), and the file takes its name only at commit().
 */
#include "sav.h"

#include <cstring>

#include "inflate.h"
#include "reader.h"
#include "text.h"

namespace hd {
namespace {

// Only its first 8 bytes are compared or written; the literal's closing NUL never is.
constexpr char kSavSig[] = "SAV V1.0";

// The most zlib packs into one byte of stream: 1032 to 1, so an inflated
// length beyond that ratio is a lie that the data itself gives away.
constexpr std::uint64_t kMaxRatio = 1032;

// Entries are named NAME.EXT, at most 13 bytes with the NUL; a length far
// beyond that is damage.
constexpr std::uint32_t kMaxSavName = 256;

// Appends v lowest byte first: 13 becomes 0D 00 00 00.
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

// Converts the 8-bit name from Windows-1252, so a name with high bytes still prints in UTF-8
// messages.
std::string savEntryLabel(std::size_t k, const std::string& name) {
    return "entry " + std::to_string(k) + " (" + cp1252ToUtf8(name) + ")";
}

Result<SavFile> SavFile::open(const HostPath& path) {
    auto f = File::openRead(path);
    if (!f) return f.error();
    SavFile sav(std::move(*f));
    const std::string shown = displayPath(path);
    const std::int64_t end = sav.file_.size();
    std::uint8_t sig[8] = {};
    auto n = sav.file_.readAt(0, sig);
    if (!n) return n.error();
    // A file under 8 bytes reads short (*n != 8) and is rejected in the same way as a wrong
    // signature.
    if (*n != 8 || std::memcmp(sig, kSavSig, 8) != 0)
        return Error::make(kBadFileName, shown, "is not a save: it does not begin \"SAV V1.0\"", 0);

    // The records are read through a window of the file, so that a save of
    // hundreds of areas costs a few reads, not two per entry.
    std::vector<std::uint8_t> window;
    std::int64_t windowAt = 0;
    // Serves len bytes at pos from the cached window. When the range is not wholly inside the
    // window, it refills the window with at least 64 KiB starting at pos. The checks against end
    // before each call keep the requested range inside the file.
    auto bytesAt = [&](std::int64_t pos, std::size_t len) -> Result<LeReader> {
        if (pos < windowAt || pos - windowAt + static_cast<std::int64_t>(len) >
                                  static_cast<std::int64_t>(window.size())) {
            window.resize(std::max<std::size_t>(len, 1 << 16));
            auto got = sav.file_.readAt(pos, window);
            if (!got) return got.error();
            // Shrinks the window to what was actually read, so the containment test above never
            // counts bytes past the file's end.
            window.resize(*got);
            windowAt = pos;
        }
        return LeReader(window, static_cast<std::size_t>(pos - windowAt));
    };

    std::int64_t pos = 8;
    // Entries run back to back with no count, so the file length alone ends the walk.
    for (std::size_t k = 0; pos < end; ++k) {
        const std::string what = "entry " + std::to_string(k);
        auto cutShort = [&](const std::string& field) {
            return Error::make(kInputPastEnd, shown,
                               what + ": its " + field + " runs past the end of the file", pos);
        };
        if (end - pos < 4) return cutShort("name length");
        auto head = bytesAt(pos, 4);
        if (!head) return head.error();
        const std::uint32_t nameLength = *head->u32();
        // The length counts the name's NUL; a name longer than what is left of
        // the file (less the two lengths behind it) cannot be there.
        if (nameLength == 0) return Error::make(kBadRecord, shown, what + " has no name", pos);
        if (nameLength > kMaxSavName) {
            return Error::make(kBadRecord, shown,
                               what + " claims a name of " + std::to_string(nameLength) + " bytes",
                               pos);
        }
        // The first test keeps end - pos - 4 - nameLength from going below zero. Example: pos 8
        // and end 30 leave 18 bytes; a 13-byte name leaves 5, fewer than the 8 of the two lengths,
        // so the record is cut short.
        if (nameLength > end - pos - 4 || end - pos - 4 - nameLength < 8) return cutShort("name");
        auto rec = bytesAt(pos + 4, nameLength + 8);
        if (!rec) return rec.error();
        std::string name = *rec->text(nameLength);
        // Drops everything from the first NUL on, so the stored name never carries its terminator.
        name.resize(std::strlen(name.c_str()));
        const std::uint32_t size = *rec->u32();
        const std::uint32_t packed = *rec->u32();
        const std::int64_t data = pos + 4 + nameLength + 8;
        const std::string label = savEntryLabel(k, name);
        if (name.empty()) return Error::make(kBadRecord, shown, what + " has an empty name", pos);
        // end - data is at least 0 here, because the name check reserved the 8 length bytes.
        if (packed > end - data) {
            return Error::make(kInputPastEnd, shown,
                               label + ": its " + std::to_string(packed) +
                                   " bytes of zlib data run past the end of the file",
                               data);
        }
        // With 10 packed bytes the largest size believed is 1032 * 10 + 64 = 10384; the added 64
        // gives slack to very short streams.
        if (size > kMaxSavEntry || size > kMaxRatio * packed + 64) {
            return Error::make(kInputPastEnd, shown,
                               label + ": " + std::to_string(packed) +
                                   " bytes of zlib data cannot hold the " + std::to_string(size) +
                                   " bytes its length gives",
                               pos + 4 + nameLength);
        }
        // Only offsets and lengths are kept; the data stays in the file until read().
        sav.entries_.push_back(SavEntry{std::move(name), pos, data, size, packed});
        // The next record begins right after this entry's zlib data.
        pos = data + packed;
    }
    return sav;
}

Result<void> SavFile::read(std::size_t k, std::vector<std::uint8_t>& out,
                           std::vector<std::uint8_t>& packed) {
    // at() throws std::out_of_range for a k past the entries; it does not return an error.
    const SavEntry& e = entries_.at(k);
    packed.resize(e.packed);
    if (auto r = file_.readExact(e.data, packed, "the entry's zlib data"); !r) return r;
    out.resize(e.size);
    // The error's offset is the entry's data offset, and its detail gets the entry's label in
    // front, so the message names both the save and the entry.
    if (auto r = inflateExact(packed, out, displayPath(file_.path()), e.data); !r) {
        Error err = r.error();
        err.detail = savEntryLabel(k, e.name) + ": " + err.detail;
        return err;
    }
    return {};
}

Result<std::vector<std::uint8_t>> SavFile::read(std::size_t k) {
    std::vector<std::uint8_t> out, packed;
    if (auto r = read(k, out, packed); !r) return r.error();
    return out;
}

Result<SavWriter> SavWriter::begin(const HostPath& destination) {
    auto out = OutputFile::begin(destination);
    if (!out) return out.error();
    SavWriter w(std::move(*out));
    std::vector<std::uint8_t> sig(kSavSig, kSavSig + 8);
    if (auto r = w.out_.write(sig); !r) return r.error();
    return w;
}

Result<void> SavWriter::add(const std::string& name, std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMaxSavEntry) {
        return Error::make(
            kBadRecord, cp1252ToUtf8(name),
            "holds more bytes than a save's entry can: " + std::to_string(bytes.size()));
    }
    std::vector<std::uint8_t> z = deflateZlib(bytes);
    std::vector<std::uint8_t> rec;
    rec.reserve(4 + name.size() + 1 + 8 + z.size());
    // The length counts the NUL written after the name; open() rejects a length of zero and cuts
    // the name at its NUL.
    put32(rec, static_cast<std::uint32_t>(name.size() + 1));
    rec.insert(rec.end(), name.begin(), name.end());
    rec.push_back(0);
    // The inflated length is written before the deflated one, the order open() reads them in.
    put32(rec, static_cast<std::uint32_t>(bytes.size()));
    put32(rec, static_cast<std::uint32_t>(z.size()));
    rec.insert(rec.end(), z.begin(), z.end());
    return out_.write(rec);
}

Result<void> SavWriter::commit() {
    return out_.commit();
}

}  // namespace hd
