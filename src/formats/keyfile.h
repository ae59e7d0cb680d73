// chitin.key: the archive table, the walk that yields the names for the
// archive list, and where in the table an archive stands.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "hostfs.h"

namespace hd {

// The size of one resource record of the key: name, type, locator.
inline constexpr std::size_t kKeyRecord = 14;

// One record of the archive table as the key stores it.
struct KeyArchive {
    int position = 0;      // in the table; the archive's code is position * 16
    std::string path;      // "data\AREA0100.bif", without the closing NUL; empty if unreadable
    std::string name;      // after its folder, as the list spells it; the file name if shorter
    std::string listName;  // name, or empty when the walk leaves it out of the list
    std::uint32_t size = 0;
    std::uint16_t flags = 0;
};

// Every record of the archive table, as many as the key's count at offset 8.
// From bytes, what they hold: a record cut short ends the table, a name
// outside them is left empty. From the file, a key cut short (in its header,
// its archive table or a name) is an error.
std::vector<KeyArchive> readKeyArchives(std::span<const std::uint8_t> key);
Result<std::vector<KeyArchive>> readKeyArchives(const HostPath& keyFile);

// Why the archive table of a key of fileSize bytes, whose first bytes are key,
// cannot be read whole: the header, the table or a name runs past the end.
// Checks what key holds; nothing when it is whole.
std::optional<Error> keyArchiveTableError(std::span<const std::uint8_t> key, std::uint64_t fileSize,
                                          const std::string& file);

// The archive names the list shows, in archive-table order, without their
// folder and in the key's letter case. Fails only when the file cannot be read.
Result<std::vector<std::string>> listarchives(const HostPath& keyFile);
std::vector<std::string> listarchives(std::span<const std::uint8_t> key);

// The record for an archive named by its path below the game folder or by
// its file name alone: letter case ignored, '\' and '/' alike. A full path
// that matches wins over a file name that matches.
const KeyArchive* findKeyArchive(const std::vector<KeyArchive>& archives, std::string_view name);

// The file name of a key path: what follows its last '\' or '/'.
std::string_view fileNameOf(std::string_view path);

// The archive's code: its table position times 16, as the high half of its
// resources' locators holds it (16 bits, so position 2048 and on wrap).
std::int16_t biffidOf(const KeyArchive& a);

}  // namespace hd
