/*
 * Reads one list line's placement and, for the item archive, its name number, and turns every
 * failure into an empty part instead of an error.
 */
#include "details.h"

#include "hostfs.h"
#include "reader.h"
#include "text.h"

namespace hd {

bool isItemArchive(const Selection& s) {
    return iequals(s.targetfile, "ITEMS");
}

EntryDetails readEntryDetails(const Selection& s, std::int64_t k, bool withName) {
    EntryDetails d;
    if (k < 0) return d;
    auto archive = openArchive(s);
    if (!archive) return d;
    // Entry count nbfile_2 is passed on with k.
    auto place = placementOf(*archive, k, s.nbfile_2);
    if (!place) return d;
    d.placement = *place;
    // An item resource holds its name's string number at byte 12.
    const std::int64_t at = static_cast<std::int64_t>(place->offset) + 12;
    // With an offset of 100, the four bytes at 112 are read as a little-endian 32-bit number; a
    // short read leaves nameNumber empty.
    if (withName && at >= 0) {
        std::uint8_t b[4];
        if (archive->readExact(at, b, "the item's name number")) d.nameNumber = *LeReader(b).i32();
    }
    return d;
}

}  // namespace hd
