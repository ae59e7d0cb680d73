/*
 * Decodes the Enhanced Editions' texture pages and pastes rectangles of them onto pictures.
 * decodePvrz checks the stated inflated size against what the compressed bytes could hold,
 * inflates, and passes the PVR3 texture to decodePvr, which expands its DXT blocks with libsquish
 * into an RGBA Image. PvrzPages keeps decoded pages by resource name for one picture, fetching
 * them through the resolver. readPvrzBlocks reads the 28-byte block records, and drawPvrzBlocks
 * sorts the draws by page, rejects or clips blocks reaching outside a page or picture, and copies
 * them with copyRect.
 */
#include "pvrz.h"

#include <squish.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fields.h"
#include "inflate.h"

namespace hd {
namespace {

using pictures::badField;
using pictures::Fields;
using pictures::inside;

constexpr std::uint32_t kPvr3 = 0x03525650;  // "PVR\3"
// The texture data starts after these bytes plus the metadata size.
constexpr std::size_t kPvrHeader = 52;

}  // namespace

Result<Image> decodePvr(std::span<const std::uint8_t> bytes, const std::string& file) {
    Fields f(bytes, file);
    // Thirteen 32-bit fields make up the 52-byte header. A short header only sets failed(), which
    // is checked once after all of them are read.
    const std::uint32_t version = f.u32("the PVR signature");
    f.u32("the flags field");
    const std::uint32_t format = f.u32("the pixel format");
    const std::uint32_t formatHigh = f.u32("the pixel format");
    f.u32("the colour space");
    f.u32("the channel type");
    const std::uint32_t height = f.u32("the height");
    const std::uint32_t width = f.u32("the width");
    f.u32("the depth");
    f.u32("the surface count");
    f.u32("the face count");
    f.u32("the mipmap count");
    const std::uint32_t metadata = f.u32("the metadata size");
    if (f.failed()) return f.error();
    if (version != kPvr3) return badField(file, 0, "not a PVR3 texture");
    int flags = 0, blockBytes = 0;
    // Each DXT block covers 4 x 4 pixels: DXT1 stores it in 8 bytes, DXT3 and DXT5 in 16.
    if (formatHigh == 0 && format == 7)
        flags = squish::kDxt1, blockBytes = 8;
    else if (formatHigh == 0 && format == 9)
        flags = squish::kDxt3, blockBytes = 16;
    else if (formatHigh == 0 && format == 11)
        flags = squish::kDxt5, blockBytes = 16;
    else
        return badField(file, 8,
                        "pixel format " + std::to_string(format) +
                            " is not read (only 7 DXT1, 9 DXT3 and 11 DXT5)");
    // The product is taken in 64 bits so that a huge width and height cannot wrap below
    // kMaxPixels.
    if (width == 0 || height == 0 || static_cast<std::uint64_t>(width) * height > kMaxPixels)
        return badField(
            file, 24,
            "a texture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    // Partial blocks round up: a 10 x 6 texture is 3 x 2 = 6 blocks, 48 bytes in DXT1.
    const std::uint64_t blocks = (static_cast<std::uint64_t>(width) + 3) / 4 *
                                 ((static_cast<std::uint64_t>(height) + 3) / 4);
    // Taken in 64 bits so that a huge metadata size cannot wrap past the bounds check below.
    const std::uint64_t start = kPvrHeader + static_cast<std::uint64_t>(metadata);
    if (!inside(start, blocks * static_cast<std::uint64_t>(blockBytes), bytes.size()))
        return Error::make(kInputPastEnd, file,
                           "the " + std::to_string(width) + " x " + std::to_string(height) +
                               " texture's blocks run past the end of the " +
                               std::to_string(bytes.size()) + "-byte data",
                           static_cast<std::int64_t>(start));
    // Block by block through squish::Decompress, each block's four rows
    // copied whole: DecompressImage checks and copies every pixel on its own
    // and took half again the time on a 1024 x 1024 page.
    Image img(static_cast<int>(width), static_cast<int>(height));
    const std::uint32_t across = (width + 3) / 4, down = (height + 3) / 4;
    const std::uint8_t* block = bytes.data() + start;
    // One decompressed block: 16 pixels of 4 bytes, so each of its rows is 16 bytes.
    std::uint8_t pixels[64];
    for (std::uint32_t by = 0; by < down; ++by) {
        // The last block row may be cut short: a height of 6 gives 4 rows, then 2.
        const std::uint32_t rows = std::min<std::uint32_t>(4, height - by * 4);
        for (std::uint32_t bx = 0; bx < across; ++bx, block += blockBytes) {
            squish::Decompress(pixels, block, flags);
            // The last block column is cut the same way: a width of 10 copies 4, 4, then 2 pixels
            // (8 bytes) a row.
            const std::uint32_t columns = std::min<std::uint32_t>(4, width - bx * 4);
            for (std::uint32_t r = 0; r < rows; ++r)
                std::memcpy(img.pixel(static_cast<int>(bx * 4), static_cast<int>(by * 4 + r)),
                            pixels + r * 16, columns * 4);
        }
    }
    return img;
}

Result<Image> decodePvrz(std::span<const std::uint8_t> bytes, const std::string& file) {
    Fields f(bytes, file);
    const std::uint32_t size = f.u32("the inflated size");
    if (f.failed()) return f.error();
    // zlib inflates at most 1032 bytes from one; a larger size is a lie, and
    // believing it would allocate it first.
    if (size > (bytes.size() - 4) * std::uint64_t{1032} + 64)
        return badField(file, 0,
                        "an inflated size of " + std::to_string(size) +
                            " bytes that the compressed data cannot hold");
    // The zlib stream starts right after the 4-byte size field.
    auto inflated = inflateSized(bytes.subspan(4), size, file, 4);
    if (!inflated) return inflated.error();
    return decodePvr(*inflated, file);
}

std::string mosPageName(std::uint32_t page) {
    char name[16];
    // Page 7 gives "MOS0007"; a number above 9999 gets more digits.
    std::snprintf(name, sizeof name, "MOS%04u", page);
    return name;
}

Result<const Image*> PvrzPages::get(const std::string& name, std::int64_t at) {
    auto found = pages_.find(name);
    // A page already kept is returned without asking the resolver again.
    if (found != pages_.end()) return &found->second;
    std::optional<std::vector<std::uint8_t>> bytes;
    // With no resolver, every page not already kept is reported missing.
    if (resolve_) bytes = resolve_(name, kTypePvrz);
    if (!bytes)
        return Error::make(kFileNotFound, file_,
                           "its texture page " + name + ".PVRZ is not in the game", at);
    auto page = decodePvrz(*bytes, name + ".PVRZ");
    if (!page) return page.error();
    // The decoded pages kept stay under the limit of one picture: the
    // drawing asks for each page in one run, so dropping them all loses none
    // that is still to be used.
    const std::size_t size = page->rgba.size() / 4;
    // Clearing makes pointers from earlier calls dangle, which is why a returned page is valid
    // only until the next get().
    if (kept_ + size > kMaxPixels) {
        pages_.clear();
        kept_ = 0;
    }
    kept_ += size;
    // The lookup above missed, so emplace always inserts here.
    return &pages_.emplace(name, std::move(*page)).first->second;
}

Result<std::vector<PvrzBlock>> readPvrzBlocks(std::span<const std::uint8_t> bytes,
                                              const std::string& file, std::uint64_t offset,
                                              std::uint64_t count) {
    // The bounds are checked before the vector is sized, so a count the data cannot hold never
    // allocates.
    if (!inside(offset, count * 28, bytes.size()))
        return Error::make(kInputPastEnd, file,
                           "the table of " + std::to_string(count) +
                               " texture blocks runs past the end of the " +
                               std::to_string(bytes.size()) + "-byte data",
                           static_cast<std::int64_t>(offset));
    std::vector<PvrzBlock> blocks(static_cast<std::size_t>(count));
    Fields f(bytes, file, static_cast<std::size_t>(offset));
    for (auto& b : blocks) {
        // The record's own offset, used when an error names the block.
        b.at = f.pos();
        b.page = f.u32("a block's page");
        b.sourceX = f.u32("a block's source x");
        b.sourceY = f.u32("a block's source y");
        b.width = f.u32("a block's width");
        b.height = f.u32("a block's height");
        b.targetX = f.u32("a block's target x");
        b.targetY = f.u32("a block's target y");
    }
    // Read failures are checked once, after the loop; the bounds check above already covers every
    // record.
    if (f.failed()) return f.error();
    return blocks;
}

namespace {

// The part of block `b` that lies inside both its page (pw x ph) and its
// picture (tw x th), as 64-bit numbers so that no sum overflows.
struct Cut {
    std::uint64_t sx, sy, tx, ty, w, h;
};
Cut clipped(const PvrzBlock& b, std::uint64_t pw, std::uint64_t ph, std::uint64_t tw,
            std::uint64_t th) {
    auto span = [](std::uint64_t s, std::uint64_t t, std::uint64_t n, std::uint64_t ps,
                   std::uint64_t ts) {
        // A source or target start outside its page or picture leaves nothing of the block.
        if (s >= ps || t >= ts) return std::uint64_t{0};
        // Otherwise the length shrinks to what fits in both: a width of 64 from sourceX 1000 on a
        // 1024-wide page to targetX 0 on a 40-wide picture gives min(64, 24, 40) = 24.
        return std::min({n, ps - s, ts - t});
    };
    const std::uint64_t w = span(b.sourceX, b.targetX, b.width, pw, tw);
    const std::uint64_t h = span(b.sourceY, b.targetY, b.height, ph, th);
    // Only the size is cut; the block still starts where its record says.
    return {b.sourceX, b.sourceY, b.targetX, b.targetY, w, h};
}

}  // namespace

Result<void> drawPvrzBlocks(PvrzPages& pages, const std::vector<PvrzDraw>& draws, BlockFit fit,
                            const std::string& file,
                            const std::function<std::string(std::uint32_t)>& pageName) {
    // What the blocks would copy, counted before any page is decoded: a
    // small file may name the same large block thousands of times.
    std::uint64_t copied = 0;
    for (const auto& d : draws) {
        const auto& b = *d.block;
        // Each draw counts at most the target's size on each axis, since anything larger would not
        // be copied.
        copied += std::min<std::uint64_t>(b.width, static_cast<std::uint64_t>(d.into->width)) *
                  std::min<std::uint64_t>(b.height, static_cast<std::uint64_t>(d.into->height));
        // Checked inside the loop, so the count stops as soon as the limit is passed.
        if (copied > 2 * std::uint64_t{kMaxPixels})
            return badField(file, b.at,
                            "the texture blocks together cover more than twice the pixels a "
                            "picture may hold");
    }
    // Page by page, each in the order its first block comes.
    std::vector<std::size_t> order(draws.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::map<std::uint32_t, std::size_t> firstUse;
    // emplace keeps the first index for each page; later draws of the same page leave it alone.
    for (std::size_t i = 0; i < draws.size(); ++i)
        firstUse.emplace(draws[i].block->page, i);
    // stable_sort keeps the given order within one page. Example: draws of pages A, B, A, C are
    // drawn in the order 0, 2, 1, 3.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return firstUse[draws[a].block->page] < firstUse[draws[b].block->page];
    });
    for (std::size_t i : order) {
        const PvrzBlock& b = *draws[i].block;
        Image& into = *draws[i].into;
        const std::string name = pageName(b.page);
        // Draws of one page now come together, so when PvrzPages drops its pages to stay under the
        // limit, none of them is asked for again.
        auto page = pages.get(name, static_cast<std::int64_t>(b.at));
        if (!page) return page.error();
        const Image& p = **page;
        const Cut c = clipped(
            b, static_cast<std::uint64_t>(p.width), static_cast<std::uint64_t>(p.height),
            static_cast<std::uint64_t>(into.width), static_cast<std::uint64_t>(into.height));
        // In Strict mode any cut, even one to nothing, is an error.
        if (fit == BlockFit::Strict && (c.w != b.width || c.h != b.height))
            return badField(
                file, b.at,
                "a block of " + std::to_string(b.width) + " x " + std::to_string(b.height) +
                    " from " + name + " (" + std::to_string(b.sourceX) + ", " +
                    std::to_string(b.sourceY) + ") to (" + std::to_string(b.targetX) + ", " +
                    std::to_string(b.targetY) + ") reaches outside the " + std::to_string(p.width) +
                    " x " + std::to_string(p.height) + " page or the " +
                    std::to_string(into.width) + " x " + std::to_string(into.height) + " picture");
        // In Clip mode a block cut to nothing is skipped.
        if (c.w == 0 || c.h == 0) continue;
        // Every value fits in an int: each start lies inside a page or picture, and each size is
        // no more than that page's or picture's remaining width or height.
        copyRect(p, static_cast<int>(c.sx), static_cast<int>(c.sy), static_cast<int>(c.w),
                 static_cast<int>(c.h), into, static_cast<int>(c.tx), static_cast<int>(c.ty));
    }
    return {};
}

}  // namespace hd
