// Dialog.tlk: one string by its number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hostfs.h"

namespace hd {

// String `number` of the table: found by the running sum of the lengths of the
// strings before it (signed 16-bit numbers and lengths); a negative number
// gives string 0. A missing or short file gives an empty text.
std::string tlkstringAt(std::int16_t number, const HostPath& tlkFile);

// The table of the game at BGpath.
inline std::string tlkstring(std::int16_t number, std::string_view bgpath) {
    return tlkstringAt(number, mapToHost(std::string(bgpath) + "Dialog.tlk"));
}

}  // namespace hd
