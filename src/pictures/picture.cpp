/*
 * Turns any picture resource into an Animation. decodePicture picks the decoder by the leading
 * signature (BMP, BAM, MOS, then TIS) and falls back on the resource type for tilesets kept
 * without a header and for PVRZ pages. Each single-image result is wrapped by still() into one
 * frame in one cycle. The file name used in errors is the resource name plus the type's extension.
 */
#include "picture.h"

#include <string>

#include "bam.h"
#include "bmp.h"
#include "mos.h"
#include "pvrz.h"

namespace hd {
namespace {

// False when the data is shorter than the signature, so a short or empty resource falls through to
// the type checks below.
bool startsWith(std::span<const std::uint8_t> bytes, std::string_view sig) {
    return bytes.size() >= sig.size() &&
           std::string_view(reinterpret_cast<const char*>(bytes.data()), sig.size()) == sig;
}

// An unknown type gives no extension, so its errors name the bare resource.
const char* extensionOf(std::uint16_t type) {
    switch (type) {
        case kTypeBmp:
            return ".BMP";
        case kTypeBam:
            return ".BAM";
        case kTypeTis:
            return ".TIS";
        case kTypeMos:
            return ".MOS";
        case kTypePvrz:
            return ".PVRZ";
        default:
            return "";
    }
}

// The frame sits at offset 0, 0 and the single cycle lists only frame 0.
Animation still(Image img) {
    Animation a;
    a.frames.push_back(Frame{std::move(img), 0, 0});
    a.cycles.push_back({0});
    return a;
}

}  // namespace

bool isPictureType(std::uint16_t type) {
    return type == kTypeBmp || type == kTypeBam || type == kTypeTis || type == kTypeMos ||
           type == kTypePvrz;
}

Result<Animation> decodePicture(std::span<const std::uint8_t> bytes, std::string_view name,
                                std::uint16_t type, const Resolver& resolve,
                                const TisOptions& tis) {
    const std::string file = std::string(name) + extensionOf(type);
    auto wrap = [](Result<Image> r) -> Result<Animation> {
        if (!r) return r.error();
        return still(std::move(*r));
    };
    // A signature wins over the type: bytes starting with "BM" decode as a BMP whatever type they
    // were stored as.
    if (startsWith(bytes, "BM")) return wrap(decodeBmp(bytes, file));
    if (startsWith(bytes, "BAM")) return decodeBam(bytes, file, resolve);
    if (startsWith(bytes, "MOS")) return wrap(decodeMos(bytes, file, resolve));
    // A tileset without its "TIS " header is still read when the type says TIS; decodeTis then
    // works out the tile size from the byte count. Only its image is kept.
    if (startsWith(bytes, "TIS ") || type == kTypeTis) {
        auto t = decodeTis(bytes, name, resolve, tis);
        if (!t) return t.error();
        return still(std::move(t->image));
    }
    // A PVRZ starts with its inflated size rather than a signature, so only the type can pick it.
    if (type == kTypePvrz) return wrap(decodePvrz(bytes, file));
    return Error::make(kBadFormat, file, "not a picture this program reads", 0);
}

}  // namespace hd
