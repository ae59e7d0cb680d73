// Lays out zip files for tests and benchmarks, as the Enhanced Editions ship
// their DLCs: stored or deflated entries, a central directory, and zip64
// records when asked for or when the zip passes 4 GiB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gamewriter.h"

namespace hd::testing {

struct ZipItem {
    std::string name;  // "data/X.bif", "override/X.itm"
    Bytes data;
    bool deflate = false;
    // Zero bytes after data, not held in memory: a file written with
    // writeZip leaves them as a hole. Only for stored entries.
    std::uint64_t hole = 0;
    std::optional<std::uint32_t> crc;  // override; else the data's CRC
};

struct ZipSpec {
    std::vector<ZipItem> items;
    bool zip64 = false;                            // zip64 records even when not needed
    std::optional<std::uint32_t> directoryOffset;  // the end record's field
    std::optional<std::uint16_t> entryCount;       // the end record's field
    std::optional<std::size_t> truncateTo;
};

inline ZipItem stored(std::string name, Bytes data) {
    return ZipItem{std::move(name), std::move(data), false, 0, {}};
}
inline ZipItem deflated(std::string name, Bytes data) {
    return ZipItem{std::move(name), std::move(data), true, 0, {}};
}

Bytes zipBytes(const ZipSpec& layout);
// The same written to a file, holes left unwritten (a sparse file where the
// file system allows).
void writeZip(const std::filesystem::path& p, const ZipSpec& layout);

}  // namespace hd::testing
