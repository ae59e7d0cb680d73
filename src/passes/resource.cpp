/*
 * Gathers one listing line of the chosen archive into memory: the header bytes that lineBytes
 * returns come first, then the body read from the archive at the line's offset right after them.
 */
#include "resource.h"

#include "bif.h"
#include "extract.h"
#include "hostfs.h"

namespace hd {

Result<std::vector<std::uint8_t>> readListedBytes(const Selection& s, std::int64_t k) {
    auto archive = openArchive(s);
    if (!archive) return archive.error();
    auto line = lineBytes(*archive, k, s.nbfile_2);
    if (!line) return line.error();
    // The size is checked before the resize, so a damaged size of several gigabytes fails here
    // instead of deciding an allocation.
    if (line->size > kMaxWholeResource) {
        return Error::make(kInputPastEnd, displayPath(archive->path()),
                           "line " + std::to_string(k) + " holds " + std::to_string(line->size) +
                               " bytes, more than a picture can");
    }
    std::vector<std::uint8_t> bytes = std::move(line->header);
    const std::size_t head = bytes.size();
    bytes.resize(head + static_cast<std::size_t>(line->size));
    if (auto r = archive->readExact(
            line->offset, std::span(bytes.data() + head, bytes.size() - head), "the resource");
        !r)
        return r.error();
    return bytes;
}

}  // namespace hd
