#include "resource.h"

#include "bif.h"
#include "extract.h"
#include "hostfs.h"

namespace hd {

Result<std::vector<std::uint8_t>> readListedBytes(const Selection& s, std::int64_t k) {
    auto archive = Archive::open(mapToHost(s.archivePath()));
    if (!archive) return archive.error();
    std::vector<std::uint8_t> bytes;
    std::int64_t offset = 0, size = 0;
    if (k < s.nbfile_2) {
        auto p = placementOf(*archive, k, s.nbfile_2);
        if (!p) return p.error();
        offset = p->offset;
        size = p->size;
    } else {
        auto t = archive->tileset(k - s.nbfile_2);
        if (!t) return t.error();
        bytes = tisHeader(*t);
        offset = t->offset;
        size = t->tisSize() - kTisHeader;
    }
    if (!rangeInside(offset, size, archive->size())) {
        return Error::make(kInputPastEnd, displayPath(archive->path()),
                           "line " + std::to_string(k) + " (offset " + std::to_string(offset) +
                               ", size " + std::to_string(size) + ") reaches outside the archive");
    }
    if (size > kMaxWholeResource) {
        return Error::make(kInputPastEnd, displayPath(archive->path()),
                           "line " + std::to_string(k) + " holds " + std::to_string(size) +
                               " bytes, more than a picture can");
    }
    const std::size_t head = bytes.size();
    bytes.resize(head + static_cast<std::size_t>(size));
    if (auto r = archive->readExact(offset, std::span(bytes.data() + head, bytes.size() - head),
                                    "the resource");
        !r)
        return r.error();
    return bytes;
}

}  // namespace hd
