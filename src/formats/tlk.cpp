/*
 * Finds and reads a game's string table. findTlk picks the table file and whether its texts are
 * UTF-8. For a plain file, tlkBytes reads one string through its record with three small reads;
 * tlkEntries and tlkStrings load the whole table and decode every record. A TlkFile with a zip
 * entry is read whole through the zip, even for a single string. tlkstringAt puts these together:
 * it turns any error into an empty string and converts Windows-1252 texts to UTF-8.
 */
#include "tlk.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "reader.h"
#include "text.h"

namespace hd {

TlkFile findTlk(std::string_view bgpath) {
    const std::string root(bgpath);
    HostPath classic = mapToHost(root + "Dialog.tlk");
    std::error_code ec;
    // The classic file wins even when a lang folder also exists, and its texts are marked as not
    // UTF-8.
    if (std::filesystem::is_regular_file(classic, ec)) return {classic, false, {}, nullptr};
    HostPath lang = mapToHost(root + "lang");
    if (std::filesystem::is_directory(lang, ec)) {
        HostPath preferred = mapToHost(root + "lang\\en_US\\dialog.tlk");
        if (std::filesystem::is_regular_file(preferred, ec)) return {preferred, true, {}, nullptr};
        std::vector<std::string> codes;
        // An iteration error stops the listing without a message; the codes gathered so far are
        // still tried.
        for (std::filesystem::directory_iterator it(lang, ec), end; !ec && it != end;
             it.increment(ec))
            codes.push_back(displayPath(it->path().filename()));
        // Directory order is unspecified, so the codes are sorted to make the fallback the same on
        // every run. With de_DE and fr_FR present and no en_US, de_DE is picked.
        std::sort(codes.begin(), codes.end());
        for (const auto& code : codes) {
            HostPath p = mapToHost(root + "lang\\" + code + "\\dialog.tlk");
            if (std::filesystem::is_regular_file(p, ec)) return {p, true, {}, nullptr};
        }
    }
    // When no table is found, the classic path is still returned, so a later read reports that
    // file as missing.
    return {classic, false, {}, nullptr};
}

Result<std::string> tlkBytes(std::int64_t number, const HostPath& tlkFile) {
    auto f = File::openRead(tlkFile);
    if (!f) return f.error();
    std::uint8_t head[8];
    // The count at offset 10 and the string-data offset at 14 come from one 8-byte read.
    if (auto r = f->readExact(10, head, "the string count"); !r) return r.error();
    LeReader hr(head);
    const std::uint32_t count = *hr.u32();
    const std::uint32_t data = *hr.u32();
    if (number < 0 || number >= count) {
        return Error::make(kBadRecord, displayPath(tlkFile),
                           "string " + std::to_string(number) + " is not in the table of " +
                               std::to_string(count) + " strings");
    }
    std::uint8_t rec[8];
    // Record k starts at 18 + 26 * k, and its offset and length sit 18 bytes into it. For string 2
    // that is 18 + 52 + 18 = 88. number was already checked against the 32-bit count.
    if (auto r = f->readExact(18 + 26 * number + 18, rec, "the string's record"); !r)
        return r.error();
    LeReader rr(rec);
    // The stored offset is relative to the string data. With a data offset of 1000 and a stored
    // offset of 40, the text begins at 1040.
    const std::int64_t at = static_cast<std::int64_t>(data) + *rr.u32();
    const std::uint32_t length = *rr.u32();
    // The bound is tested in two steps, so at + length is never computed and cannot overflow.
    if (length > f->size() || at > f->size() - static_cast<std::int64_t>(length)) {
        return Error::make(kInputPastEnd, displayPath(tlkFile),
                           "string " + std::to_string(number) + " runs past the end of the file",
                           at);
    }
    std::string text(length, '\0');
    if (auto r = f->readExact(at, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()},
                              "the string");
        !r)
        return r.error();
    return text;
}

namespace {

// Every string of a table held in memory; tlkFile names it in errors.
Result<std::vector<TlkEntry>> entriesOf(const std::vector<std::uint8_t>& bytes,
                                        const HostPath& tlkFile) {
    // Same header as tlkBytes; a buffer under 18 bytes fails to yield the two values.
    LeReader head(bytes, 10);
    auto count = head.u32();
    auto data = head.u32();
    if (!count || !data)
        return Error::make(kInputPastEnd, displayPath(tlkFile), "the header runs past the end", 10);
    // The records must fit before the table is sized from the count.
    if (*count > (bytes.size() - 18) / 26) {
        return Error::make(kInputPastEnd, displayPath(tlkFile),
                           "its " + std::to_string(*count) + " string records run past the end",
                           18);
    }
    std::vector<TlkEntry> entries(*count);
    const std::int64_t total = static_cast<std::int64_t>(bytes.size());
    for (std::uint32_t k = 0; k < *count; ++k) {
        const std::size_t rec = 18 + 26 * static_cast<std::size_t>(k);
        LeReader rd(bytes, rec);
        TlkEntry& e = entries[k];
        e.flags = *rd.u16();
        const char* sound = reinterpret_cast<const char*>(bytes.data()) + rec + 2;
        std::size_t n = 0;
        // The sound name takes at most 8 bytes and stops at its first NUL; a full 8-byte name has
        // no NUL.
        while (n < 8 && sound[n] != 0)
            ++n;
        e.sound.assign(sound, n);
        rd.seek(rec + 18);
        const std::int64_t at = static_cast<std::int64_t>(*data) + *rd.u32();
        const std::uint32_t length = *rd.u32();
        // The same two-step bound as in tlkBytes, against the whole buffer, so assign never reads
        // past bytes.
        if (length > total || at > total - static_cast<std::int64_t>(length)) {
            return Error::make(kInputPastEnd, displayPath(tlkFile),
                               "string " + std::to_string(k) + " runs past the end of the file",
                               at);
        }
        e.text.assign(reinterpret_cast<const char*>(bytes.data()) + at, length);
    }
    return entries;
}

// A DLC's table, read whole: its entry may be deflated.
Result<std::vector<std::uint8_t>> zippedTable(const TlkFile& tlk) {
    // Opens the zip again on each call. readWhole refuses an entry whose stated size is over 256
    // MiB before it allocates anything.
    auto f = File::openRead(tlk.path);
    if (!f) return f.error();
    // The largest string table shipped, with every DLC's strings, is some 20 MiB.
    return tlk.zip->readWhole(*f, *tlk.entry, std::int64_t{256} << 20);
}

// Moves each text out, which leaves the entries' texts empty; only the strings are returned.
std::vector<std::string> textsOf(std::vector<TlkEntry>& entries) {
    std::vector<std::string> strings;
    strings.reserve(entries.size());
    for (auto& e : entries)
        strings.push_back(std::move(e.text));
    return strings;
}

}  // namespace

Result<std::vector<TlkEntry>> tlkEntries(const HostPath& tlkFile) {
    auto f = File::openRead(tlkFile);
    if (!f) return f.error();
    // The whole file is read into memory before any record is parsed.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(f->size()));
    if (auto r = f->readExact(0, bytes, "the string table"); !r) return r.error();
    return entriesOf(bytes, tlkFile);
}

Result<std::vector<TlkEntry>> tlkEntries(const TlkFile& tlk) {
    if (!tlk.entry) return tlkEntries(tlk.path);
    auto bytes = zippedTable(tlk);
    if (!bytes) return bytes.error();
    // Errors for a zipped table name it by the zip path plus the entry name, turned into a host
    // path.
    return entriesOf(*bytes, hostPathFromUtf8(tlk.shown()));
}

Result<std::vector<std::string>> tlkStrings(const HostPath& tlkFile) {
    auto entries = tlkEntries(tlkFile);
    if (!entries) return entries.error();
    return textsOf(*entries);
}

Result<std::vector<std::string>> tlkStrings(const TlkFile& tlk) {
    auto entries = tlkEntries(tlk);
    if (!entries) return entries.error();
    return textsOf(*entries);
}

Result<std::string> tlkBytes(std::int64_t number, const TlkFile& tlk) {
    // A plain file reads only the one record and its string; a zipped table is inflated and parsed
    // whole on every call.
    if (!tlk.entry) return tlkBytes(number, tlk.path);
    auto strings = tlkStrings(tlk);
    if (!strings) return strings.error();
    if (number < 0 || static_cast<std::uint64_t>(number) >= strings->size()) {
        return Error::make(kBadRecord, tlk.shown(),
                           "string " + std::to_string(number) + " is not in the table of " +
                               std::to_string(strings->size()) + " strings");
    }
    // Moves the string out of the temporary list instead of copying it.
    return std::move((*strings)[static_cast<std::size_t>(number)]);
}

Result<bool> tlkExists(const TlkFile& tlk) {
    // An entry found in the zip's directory counts as present without being read.
    if (tlk.entry) return true;
    return probeFile(tlk.path);
}

std::string TlkFile::shown() const {
    return entry ? zip->shown(*entry) : displayPath(path);
}

std::string tlkstringAt(std::int64_t number, const TlkFile& tlk) {
    // A negative number becomes 0 before the lookup. The error is dropped, so callers cannot tell
    // a failure from a string that is simply empty.
    auto text = tlkBytes(number < 0 ? 0 : number, tlk);
    if (!text) return {};
    // findTlk sets utf8 only for the lang tables, so a classic Dialog.tlk goes through the
    // Windows-1252 conversion.
    return tlk.utf8 ? *text : cp1252ToUtf8(*text);
}

}  // namespace hd
