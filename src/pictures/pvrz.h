// The Enhanced Editions' texture pages: a PVRZ is a 4-byte inflated size and
// a zlib stream holding a PVR3 texture (a 52-byte header, metadata, then the
// pixels as DXT1, DXT3 or DXT5 blocks). TIS V2, MOS V2 and BAM V2 cut their
// pictures out of such pages.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "image.h"

namespace hd {

// A PVRZ page, decoded whole.
Result<Image> decodePvrz(std::span<const std::uint8_t> bytes, const std::string& file);

// A PVR3 texture already inflated (the inside of a PVRZ).
Result<Image> decodePvr(std::span<const std::uint8_t> bytes, const std::string& file);

// The page `page` that MOS V2 and BAM V2 blocks point into: "MOS" and the
// page number in 4 digits.
std::string mosPageName(std::uint32_t page);

// The pages of one picture, each fetched through the resolver and decoded
// while they fit in memory (together at most one picture's pixels; past that
// the older ones are dropped). A page the resolver cannot find is error 53
// naming the picture `file` and the page. A page returned stays valid until
// the next get().
class PvrzPages {
  public:
    PvrzPages(const Resolver& resolve, std::string file)
        : resolve_(resolve), file_(std::move(file)) {}
    // `at`: the offset in the picture of the record that names the page.
    Result<const Image*> get(const std::string& name, std::int64_t at = -1);

  private:
    const Resolver& resolve_;
    std::string file_;
    std::map<std::string, Image> pages_;
    std::size_t kept_ = 0;  // pixels of the pages kept
};

// A rectangle of a page placed on a picture, the record of MOS V2 and BAM V2
// (and, 64 x 64, of a TIS V2 tile).
struct PvrzBlock {
    std::uint32_t page = 0;
    std::uint32_t sourceX = 0, sourceY = 0;
    std::uint32_t width = 0, height = 0;
    std::uint32_t targetX = 0, targetY = 0;
    std::uint64_t at = 0;  // the record's offset in its file
};

// Reads `count` 28-byte blocks at `offset`; a table past the end is an error.
Result<std::vector<PvrzBlock>> readPvrzBlocks(std::span<const std::uint8_t> bytes,
                                              const std::string& file, std::uint64_t offset,
                                              std::uint64_t count);

// One block to draw, and the picture (a frame, for a BAM) it goes on.
struct PvrzDraw {
    const PvrzBlock* block = nullptr;
    Image* into = nullptr;
};

// What a block reaching outside its page or its picture is: an error
// (Strict), or cut to both, a block with nothing left being skipped (Clip).
enum class BlockFit { Strict, Clip };

// Draws the blocks page by page, in the order each page is first named and,
// for one page, in the order given: every page is decoded once however the
// blocks alternate between pages. (Blocks of two pages that overlap would
// show the later page's; the games' pictures have no such overlap.) Blocks
// that would copy more than twice a picture's pixels together are refused
// before anything is drawn. Nothing is ever read or written outside a page
// or a picture. `pageName` gives a page's resource name from its number.
Result<void> drawPvrzBlocks(
    PvrzPages& pages, const std::vector<PvrzDraw>& draws, BlockFit fit, const std::string& file,
    const std::function<std::string(std::uint32_t)>& pageName = mosPageName);

}  // namespace hd
