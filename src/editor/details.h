// What the editor's selection details read from the archive for one line:
// the entry's data offset and size and, in the item archive, the string
// number of the item's name. Free of the window toolkit.
#pragma once

#include <cstdint>
#include <optional>

#include "extract.h"
#include "selection.h"

namespace hd {

struct EntryDetails {
    std::optional<Placement> placement;      // empty when the entry could not be read
    std::optional<std::int32_t> nameNumber;  // item archive only; empty when unreadable
};

// Whether the chosen archive is the item archive (ITEMS in any letter case).
bool isItemArchive(const Selection& s);

// Reads line k's offset and size (a tileset's size counting its .TIS header)
// and, when withName is set, the 32-bit name number at the resource's data
// offset + 12. The archive is
// opened and closed here; a missing or short archive gives empty parts and
// raises nothing.
EntryDetails readEntryDetails(const Selection& s, std::int64_t k, bool withName);

}  // namespace hd
