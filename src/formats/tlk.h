// The string table: one string by its number. The classic games keep it as
// Dialog.tlk in the game folder, in Windows-1252; the Enhanced Editions as
// lang/<code>/dialog.tlk, in UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "hostfs.h"
#include "zip.h"

namespace hd {

struct TlkFile {
    HostPath path;
    bool utf8 = false;  // the texts are UTF-8, not Windows-1252
    // A DLC's table: the zip at path and its entry, read whole.
    std::shared_ptr<const ZipFile> zip;
    const ZipEntry* entry = nullptr;

    // How the user reads where it is: the file, or "the.zip/lang/de_DE/dialog.tlk".
    std::string shown() const;
};

// The game's table: BGpath + "Dialog.tlk" when it is there, else
// lang\en_US\dialog.tlk, else the first lang\<code>\dialog.tlk in name order.
// Without either, the classic path (which then does not exist).
TlkFile findTlk(std::string_view bgpath);

// String `number` as the file holds it, found through its own record (at
// 18 + 26 * number: offset from the string data and length): an error when
// the number is outside the table (the count at 10) or the file is damaged.
Result<std::string> tlkBytes(std::int64_t number, const HostPath& tlkFile);

// Every string of the table as the file holds it, in number order, from one
// read of the file; the same checks per string as tlkBytes.
Result<std::vector<std::string>> tlkStrings(const HostPath& tlkFile);

// The same for a table that may lie inside a DLC's zip.
Result<std::string> tlkBytes(std::int64_t number, const TlkFile& tlk);
Result<std::vector<std::string>> tlkStrings(const TlkFile& tlk);
// Whether the table is there.
Result<bool> tlkExists(const TlkFile& tlk);

// One string's record with its text: the flags (bit 0 text, bit 1 sound,
// bit 2 tokens) and the sound's resource name, 8-bit as stored.
struct TlkEntry {
    std::uint16_t flags = 0;
    std::string sound;  // up to 8 bytes, without the NULs that fill the field
    std::string text;
};

// Every string of the table with its record, as tlkStrings reads them.
Result<std::vector<TlkEntry>> tlkEntries(const HostPath& tlkFile);
Result<std::vector<TlkEntry>> tlkEntries(const TlkFile& tlk);

// String `number` of a table, in UTF-8. A negative number gives string 0; a
// missing or short file, or a number outside the table, an empty text.
std::string tlkstringAt(std::int64_t number, const TlkFile& tlk);

// The table of the game at BGpath.
inline std::string tlkstring(std::int64_t number, std::string_view bgpath) {
    return tlkstringAt(number, findTlk(bgpath));
}

}  // namespace hd
