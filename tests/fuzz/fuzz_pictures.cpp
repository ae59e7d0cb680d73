// The picture decoders over any bytes. Input: a type selector, a column
// count, the resource's length (16 bits), the resource, then the bytes that
// the resolver serves for every other resource asked for (a WED, a page).
#include <cstdint>
#include <optional>
#include <vector>

#include "picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static const std::uint16_t kTypes[] = {hd::kTypeBmp, hd::kTypeBam, hd::kTypeMos, hd::kTypeTis,
                                           hd::kTypePvrz};
    const std::uint16_t type = kTypes[data[0] % 5];
    const int columns = data[1] % 8;
    std::size_t length = static_cast<std::size_t>(data[2] | data[3] << 8);
    if (length > size - 4) length = size - 4;
    const std::vector<std::uint8_t> resource(data + 4, data + 4 + length);
    const std::vector<std::uint8_t> other(data + 4 + length, data + size);
    hd::Resolver resolve = [&](std::string_view,
                               std::uint16_t) -> std::optional<std::vector<std::uint8_t>> {
        return other;
    };
    auto a = hd::decodePicture(resource, "AR0100", type, resolve, {.columns = columns});
    if (!a) return 0;
    for (const auto& f : a->frames)
        if (f.image.rgba.size() != static_cast<std::size_t>(f.image.width) * f.image.height * 4)
            __builtin_trap();
    for (std::size_t c = 0; c < a->cycles.size(); ++c) {
        auto sheet = hd::cycleSheet(*a, c);
        if (sheet &&
            sheet->rgba.size() != static_cast<std::size_t>(sheet->width) * sheet->height * 4)
            __builtin_trap();
    }
    return 0;
}
