/*
 * Turns string table entries into translation lines, giving each text the first delimiter it does
 * not contain.
 */
#include "tlkexport.h"

namespace hd {

std::optional<std::string_view> traDelimiter(std::string_view text) {
    static constexpr std::string_view kDelimiters[] = {"~", "%", "\"", "~~~~~"};
    for (std::string_view d : kDelimiters) {
        if (text.find(d) != std::string_view::npos) continue;
        // A text ending in ~ would merge with a closing ~~~~~. This check only decides anything
        // once ~, % and " all appear in the text.
        if (d.size() > 1 && !text.empty() && text.back() == '~') continue;
        return d;
    }
    return std::nullopt;
}

std::optional<std::string> traLine(std::int64_t number, std::string_view text,
                                   std::string_view sound) {
    auto d = traDelimiter(text);
    if (!d) return std::nullopt;
    std::string line = "@" + std::to_string(number) + " = ";
    line.reserve(line.size() + text.size() + 2 * d->size() + sound.size() + 4);
    line += *d;
    line += text;
    line += *d;
    if (!sound.empty()) {
        line += " [";
        line += sound;
        line += ']';
    }
    line += '\n';
    return line;
}

}  // namespace hd
