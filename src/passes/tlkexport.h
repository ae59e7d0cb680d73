// The string table as text for translators: the installer's translation
// lines (@N = ~text~ [SOUND]) and the texts in UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text.h"

namespace hd {

// The delimiter of a translation string that its text does not hold, in the
// order the installer's format offers them: ~, %, ", then ~~~~~. The long one
// ends at its first occurrence, so it also fails a text that ends in ~.
// Nothing when none fits.
std::optional<std::string_view> traDelimiter(std::string_view text);

// "@N = ~text~" with " [SOUND]" when the string has a sound, and a line feed;
// the text and sound in UTF-8. Nothing when no delimiter fits the text.
std::optional<std::string> traLine(std::int64_t number, std::string_view text,
                                   std::string_view sound);

// A string's text or sound name in UTF-8: as stored in the Enhanced Editions'
// tables, from Windows-1252 in the classic games'.
inline std::string tlkUtf8(std::string_view stored, bool utf8Table) {
    return utf8Table ? std::string(stored) : cp1252ToUtf8(stored);
}

}  // namespace hd
