// The Windows icon format (.ico) with PNG-compressed images, which Windows
// takes since Vista: the icon of harrowdig.exe and harrowdig-cli.exe.
#pragma once

#include <cstdint>
#include <vector>

namespace hd::icon {

// One square image of the icon: its side in pixels (1 to 256) and its bytes
// as a PNG file.
struct IcoImage {
    int size = 0;
    std::vector<std::uint8_t> png;
};

// The bytes of an .ico file holding images in their order; throws
// std::invalid_argument for a side out of range or an empty image.
std::vector<std::uint8_t> icoBytes(const std::vector<IcoImage>& images);

}  // namespace hd::icon
