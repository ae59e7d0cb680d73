/*
 * Encodes an RGBA Image as an 8-bit truecolour-with-alpha PNG held in memory through libspng, and
 * writes that PNG to a host file. writePng builds the whole PNG before opening the output, so a
 * failed encoding never touches the destination. The bytes go through OutputFile and take effect
 * only when commit succeeds.
 */
#include "png.h"

#include <spng.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace hd {
namespace {

// libspng's message for code `rc`, after `what`, as a device I/O error with no file named;
// writePng fills in the file.
Error pngError(int rc, const std::string& what) {
    return Error::make(kDeviceIo, {}, what + ": " + spng_strerror(rc));
}

}  // namespace

Result<std::vector<std::uint8_t>> encodePng(const Image& img) {
    // Zero or negative sizes stop here, before they are cast to the unsigned header fields.
    if (img.width <= 0 || img.height <= 0)
        return Error::make(kBadRecord, {},
                           "a picture of " + std::to_string(img.width) + " x " +
                               std::to_string(img.height) + " pixels has nothing to write");
    // spng_ctx_free releases the context on every return path.
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                            spng_ctx_free);
    if (!ctx) return Error::make(kDeviceIo, {}, "the PNG writer could not start");
    // Encode into libspng's own buffer, taken out afterwards with spng_get_png_buffer.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // The fastest deflate level and the up filter alone: on a 400-tile area
    // this took half the time of trying sub and up on every row (and a
    // quarter of level 3) for a file 2% larger.
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_UP);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(img.width);
    ihdr.height = static_cast<std::uint32_t>(img.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (int rc = spng_set_ihdr(ctx.get(), &ihdr); rc) return pngError(rc, "the PNG header");
    // SPNG_ENCODE_FINALIZE ends the stream, so the buffer afterwards holds a complete file.
    if (int rc = spng_encode_image(ctx.get(), img.rgba.data(), img.rgba.size(), SPNG_FMT_PNG,
                                   SPNG_ENCODE_FINALIZE);
        rc)
        return pngError(rc, "encoding the PNG");
    std::size_t size = 0;
    int rc = 0;
    // The buffer comes from libspng and is released with std::free once copied into the vector.
    std::unique_ptr<void, decltype(&std::free)> buffer(spng_get_png_buffer(ctx.get(), &size, &rc),
                                                       std::free);
    if (!buffer) return pngError(rc, "the PNG buffer");
    const auto* p = static_cast<const std::uint8_t*>(buffer.get());
    return std::vector<std::uint8_t>(p, p + size);
}

Result<void> writePng(const Image& img, const HostPath& path) {
    auto png = encodePng(img);
    if (!png) {
        Error e = png.error();
        // Encoding errors carry no file; the destination path is named here.
        e.file = displayPath(path);
        return e;
    }
    auto out = OutputFile::begin(path);
    if (!out) return out.error();
    if (auto r = out->write(*png); !r) return r.error();
    // Returning before commit leaves any file already at `path` as it was.
    return out->commit();
}

}  // namespace hd
