#include "bam.h"

#include <algorithm>
#include <array>

#include "fields.h"
#include "inflate.h"
#include "mos.h"
#include "pvrz.h"

namespace hd {
namespace {

using pictures::badField;
using pictures::Fields;
using pictures::inside;
using pictures::pastEnd;

// BAM V1. Header: "BAM V1  ", frame count (16 bits), cycle count (8), the
// run-length colour (8), then offsets of the frame entries (12 bytes each,
// followed at once by the cycles, 4 bytes each), the palette (256 x BGRA) and
// the frame lookup table (16-bit frame numbers; a cycle is a run of it).
//
// The transparent colours: the header's run-length byte (the Infinity Engine
// File Format Hacking Project's "transparent color index", where GemRB keys
// transparency too) and, as the games draw them, the first pure green
// (0, 255, 0) of the palette: a mod's lute BAM keeps its background at index
// 30 in green with an unused cyan as the run-length colour. The palette's
// fourth byte is left alone (the original games ignore it).
Result<Animation> decodeBamV1(std::span<const std::uint8_t> bytes, const std::string& file) {
    Fields h(bytes, file, 8);
    const std::uint16_t frameCount = h.u16("the frame count");
    const std::uint8_t cycleCount = h.u8("the cycle count");
    const std::uint8_t rleIndex = h.u8("the run-length colour");
    const std::uint32_t frameOffset = h.u32("the frame table offset");
    const std::uint32_t paletteOffset = h.u32("the palette offset");
    const std::uint32_t lookupOffset = h.u32("the frame lookup table offset");
    if (h.failed()) return h.error();
    if (!inside(frameOffset, std::uint64_t{frameCount} * 12 + std::uint64_t{cycleCount} * 4,
                bytes.size()))
        return pastEnd(file, "the frame and cycle tables run", frameOffset, bytes.size());
    if (paletteOffset > bytes.size())
        return pastEnd(file, "the palette starts", paletteOffset, bytes.size());

    // Some BAMs keep only the colours they use, the palette last and cut
    // short by the end of the file; the games draw them. The colours that
    // are there are read; a pixel of one that is not is the error.
    const std::size_t colours = std::min<std::size_t>(256, (bytes.size() - paletteOffset) / 4);
    const std::uint8_t* stored = bytes.data() + paletteOffset;
    std::array<std::uint8_t, 256 * 4> palette{};
    std::array<bool, 256> present{};
    for (std::size_t i = 0; i < colours; ++i) {
        const std::uint8_t* p = stored + i * 4;
        palette[i * 4] = p[2], palette[i * 4 + 1] = p[1], palette[i * 4 + 2] = p[0];
        palette[i * 4 + 3] = 255;
        present[i] = true;
    }
    // Cleared colours need no entry: they draw nothing.
    std::fill_n(&palette[rleIndex * 4], 4, 0);
    present[rleIndex] = true;
    if (const int green = greenIndex(stored, colours); green >= 0)
        std::fill_n(&palette[static_cast<std::size_t>(green) * 4], 4, 0);

    Animation a;
    Fields t(bytes, file, frameOffset);
    struct Entry {
        std::uint16_t width, height;
        std::int16_t cx, cy;
        std::uint32_t data;
    };
    std::vector<Entry> entries(frameCount);
    for (auto& e : entries) {
        e.width = t.u16("a frame's width");
        e.height = t.u16("a frame's height");
        e.cx = t.i16("a frame's centre x");
        e.cy = t.i16("a frame's centre y");
        e.data = t.u32("a frame's data offset");
    }
    std::uint32_t lookupCount = 0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> cycles(cycleCount);
    for (auto& [count, first] : cycles) {
        count = t.u16("a cycle's frame count");
        first = t.u16("a cycle's first lookup entry");
        lookupCount = std::max<std::uint32_t>(lookupCount, std::uint32_t{count} + first);
    }
    if (t.failed()) return t.error();
    if (!inside(lookupOffset, std::uint64_t{lookupCount} * 2, bytes.size()))
        return pastEnd(file, "the frame lookup table runs", lookupOffset, bytes.size());

    // Frames may share their data, so a small file can name many large
    // frames: the total is capped, not only each frame.
    std::size_t pixels = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        const std::string which = "frame " + std::to_string(k);
        const std::size_t n = std::size_t{e.width} * e.height;
        pixels += n;
        if (pixels > kMaxPixels)
            return badField(file, frameOffset + k * 12, "the frames are too large together");
        const std::uint32_t at = e.data & 0x7FFFFFFF;
        const bool rle = (e.data & 0x80000000) == 0;
        auto missing = [&](std::uint8_t colour, std::size_t where) {
            return Error::make(kInputPastEnd, file,
                               which + " uses colour " + std::to_string(colour) + ", past the " +
                                   std::to_string(colours) + " colours of the palette that the " +
                                   std::to_string(bytes.size()) + "-byte data holds",
                               static_cast<std::int64_t>(where));
        };
        Image img(e.width, e.height);
        std::uint8_t* out = img.rgba.data();
        if (!rle) {
            if (!inside(at, n, bytes.size()))
                return pastEnd(file, which + "'s pixels run", at, bytes.size());
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t c = bytes[at + i];
                if (!present[c]) return missing(c, at + i);
                std::copy_n(&palette[c * 4], 4, out + i * 4);
            }
        } else {
            // A run is the run-length colour and a count of one less than its
            // length. Broken frames whose last run overshoots exist (a
            // translated REALMS.BAM of BG2): the run is cut at the frame's end.
            if (at > bytes.size()) return pastEnd(file, which + "'s pixels run", at, bytes.size());
            LeReader r(bytes, at);
            for (std::size_t i = 0; i < n;) {
                auto b = r.u8();
                if (!b) return pastEnd(file, which + "'s pixels run", r.pos(), bytes.size());
                if (!present[*b]) return missing(*b, r.pos() - 1);
                std::size_t run = 1;
                if (*b == rleIndex) {
                    auto c = r.u8();
                    if (!c) return pastEnd(file, which + "'s pixels run", r.pos(), bytes.size());
                    run = std::min<std::size_t>(std::size_t{*c} + 1, n - i);
                }
                for (std::size_t j = 0; j < run; ++j, ++i)
                    std::copy_n(&palette[*b * 4], 4, out + i * 4);
            }
        }
        a.frames.push_back(Frame{std::move(img), e.cx, e.cy});
    }

    Fields l(bytes, file, lookupOffset);
    std::vector<std::uint16_t> lookup(lookupCount);
    for (auto& v : lookup)
        v = l.u16("the frame lookup table");
    if (l.failed()) return l.error();
    for (std::size_t c = 0; c < cycles.size(); ++c) {
        std::vector<int> frames;
        const auto [count, first] = cycles[c];
        for (std::uint32_t i = first; i < std::uint32_t{first} + count; ++i) {
            if (lookup[i] >= frameCount)
                return badField(file, lookupOffset + i * 2,
                                "cycle " + std::to_string(c) + " names frame " +
                                    std::to_string(lookup[i]) + " of " +
                                    std::to_string(frameCount));
            frames.push_back(lookup[i]);
        }
        a.cycles.push_back(std::move(frames));
    }
    return a;
}

// BAM V2. Header: "BAM V2  ", counts of frames, cycles and data blocks, then
// the offsets of their tables. A frame (12 bytes) is its size, its centre and
// a run of data blocks; a cycle (4 bytes) is a run of frames.
Result<Animation> decodeBamV2(std::span<const std::uint8_t> bytes, const std::string& file,
                              const Resolver& resolve) {
    Fields h(bytes, file, 8);
    const std::uint32_t frameCount = h.u32("the frame count");
    const std::uint32_t cycleCount = h.u32("the cycle count");
    const std::uint32_t blockCount = h.u32("the data block count");
    const std::uint32_t frameOffset = h.u32("the frame table offset");
    const std::uint32_t cycleOffset = h.u32("the cycle table offset");
    const std::uint32_t blockOffset = h.u32("the data block table offset");
    if (h.failed()) return h.error();
    if (!inside(frameOffset, std::uint64_t{frameCount} * 12, bytes.size()))
        return pastEnd(file, "the frame table runs", frameOffset, bytes.size());
    if (!inside(cycleOffset, std::uint64_t{cycleCount} * 4, bytes.size()))
        return pastEnd(file, "the cycle table runs", cycleOffset, bytes.size());
    auto blocks = readPvrzBlocks(bytes, file, blockOffset, blockCount);
    if (!blocks) return blocks.error();

    Animation a;
    a.frames.reserve(frameCount);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;  // each frame's blocks
    Fields t(bytes, file, frameOffset);
    std::uint64_t pixels = 0;
    for (std::uint32_t k = 0; k < frameCount; ++k) {
        const std::uint16_t w = t.u16("a frame's width"), hgt = t.u16("a frame's height");
        const std::int16_t cx = t.i16("a frame's centre x"), cy = t.i16("a frame's centre y");
        const std::uint16_t first = t.u16("a frame's first block");
        const std::uint16_t count = t.u16("a frame's block count");
        if (t.failed()) return t.error();
        if (std::uint32_t{first} + count > blockCount)
            return badField(file, frameOffset + k * 12 + 8,
                            "frame " + std::to_string(k) + " names blocks past the " +
                                std::to_string(blockCount) + " of the file");
        pixels += std::uint64_t{w} * hgt;
        if (pixels > kMaxPixels)
            return badField(file, frameOffset + k * 12, "the frames are too large together");
        a.frames.push_back(Frame{Image(w, hgt), cx, cy});
        runs.emplace_back(first, count);
    }
    // Every frame's blocks in one drawing, so that a page is decoded once for
    // the whole animation. A popular interface mod's BAMs have blocks that
    // overrun their page by a pixel (1024 x 947 from (1, 1) of a 1024-wide
    // page), which the games draw: blocks are cut to their page and frame.
    std::vector<PvrzDraw> draws;
    for (std::size_t k = 0; k < runs.size(); ++k)
        for (std::uint32_t b = runs[k].first; b < runs[k].first + runs[k].second; ++b)
            draws.push_back({&(*blocks)[b], &a.frames[k].image});
    PvrzPages pages(resolve, file);
    if (auto r = drawPvrzBlocks(pages, draws, BlockFit::Clip, file); !r) return r.error();
    Fields c(bytes, file, cycleOffset);
    for (std::uint32_t k = 0; k < cycleCount; ++k) {
        const std::uint16_t count = c.u16("a cycle's frame count");
        const std::uint16_t first = c.u16("a cycle's first frame");
        if (c.failed()) return c.error();
        if (std::uint32_t{first} + count > frameCount)
            return badField(file, cycleOffset + k * 4,
                            "cycle " + std::to_string(k) + " names frames past the " +
                                std::to_string(frameCount) + " of the file");
        std::vector<int> frames;
        for (int i = first; i < first + count; ++i)
            frames.push_back(i);
        a.cycles.push_back(std::move(frames));
    }
    return a;
}

}  // namespace

Result<std::vector<std::uint8_t>> unwrapCompressed(std::span<const std::uint8_t> bytes,
                                                   const std::string& file) {
    Fields f(bytes, file, 8);
    const std::uint32_t size = f.u32("the inflated size");
    if (f.failed()) return f.error();
    if (size > (bytes.size() - 12) * std::uint64_t{1032} + 64)
        return badField(file, 8,
                        "an inflated size of " + std::to_string(size) +
                            " bytes that the compressed data cannot hold");
    return inflateSized(bytes.subspan(12), size, file, 12);
}

Result<Animation> decodeBam(std::span<const std::uint8_t> bytes, const std::string& file,
                            const Resolver& resolve) {
    Fields f(bytes, file);
    const std::string sig = f.text(8, "the signature");
    if (f.failed()) return f.error();
    if (sig == "BAMCV1  ") {
        auto inner = unwrapCompressed(bytes, file);
        if (!inner) return inner.error();
        if (inner->size() < 8 || std::string(inner->begin(), inner->begin() + 8) != "BAM V1  ")
            return badField(file, 12, "the compressed BAM does not hold a BAM V1");
        return decodeBamV1(*inner, file);
    }
    if (sig == "BAM V1  ") return decodeBamV1(bytes, file);
    if (sig == "BAM V2  ") return decodeBamV2(bytes, file, resolve);
    return badField(file, 0, "not a BAM: it starts with \"" + sig.substr(0, 4) + "\"");
}

}  // namespace hd
