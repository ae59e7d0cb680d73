// The Enhanced Editions' texture pages: a PVRZ is a 4-byte inflated size and
// a zlib stream holding a PVR3 texture (a 52-byte header, metadata, then the
// pixels as DXT1, DXT3 or DXT5 blocks). TIS V2, MOS V2 and BAM V2 cut their
// pictures out of such pages.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "image.h"

namespace hd {

// A PVRZ page, decoded whole.
Result<Image> decodePvrz(std::span<const std::uint8_t> bytes, const std::string& file);

// A PVR3 texture already inflated (the inside of a PVRZ).
Result<Image> decodePvr(std::span<const std::uint8_t> bytes, const std::string& file);

// The page `page` that MOS V2 and BAM V2 blocks point into: "MOS" and the
// page number in 4 digits.
std::string mosPageName(std::uint32_t page);

// The pages of one decoding, each fetched through the resolver and decoded
// once while they fit in memory. A page the resolver cannot find is error 53
// naming it. A page returned stays valid until the next get().
class PvrzPages {
  public:
    explicit PvrzPages(const Resolver& resolve) : resolve_(resolve) {}
    Result<const Image*> get(const std::string& name);

  private:
    const Resolver& resolve_;
    std::map<std::string, Image> pages_;
    std::size_t kept_ = 0;  // pixels of the pages kept
};

// A rectangle of a page placed on a picture, the record of MOS V2 and BAM V2.
struct PvrzBlock {
    std::uint32_t page = 0;
    std::uint32_t sourceX = 0, sourceY = 0;
    std::uint32_t width = 0, height = 0;
    std::uint32_t targetX = 0, targetY = 0;
};

// Reads `count` 28-byte blocks at `offset`; a table past the end is an error.
Result<std::vector<PvrzBlock>> readPvrzBlocks(std::span<const std::uint8_t> bytes,
                                              const std::string& file, std::uint64_t offset,
                                              std::uint64_t count);

// Draws a block from its MOS page onto `into`. A block reaching outside its
// page or the picture is an error, never a read or write outside either.
Result<void> drawPvrzBlock(PvrzPages& pages, const PvrzBlock& b, Image& into,
                           const std::string& file);

}  // namespace hd
