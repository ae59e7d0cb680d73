#include "tlk.h"

#include <vector>

#include "reader.h"

namespace hd {

std::string tlkstringAt(std::int16_t number, const HostPath& tlkFile) {
    auto f = File::openRead(tlkFile);
    if (!f) return {};
    std::uint8_t head[4];
    if (!f->readExact(14, head, "the string data offset")) return {};
    std::int64_t p = LeReader(head).i32().value();

    // The lengths of strings 0..m (m = the number, or 0), in one read: the
    // 26-byte entries whose length fields the sum needs.
    std::int64_t m = number > 0 ? number : 0;
    std::vector<std::uint8_t> table(static_cast<std::size_t>(26 * m + 2));
    if (!f->readExact(40, table, "the string entries")) return {};
    LeReader rd(table);
    for (std::int64_t k = 0; k < number; ++k) {
        rd.seek(static_cast<std::size_t>(26 * k));
        p += *rd.i16();
    }
    rd.seek(static_cast<std::size_t>(26 * m));
    std::int16_t len = *rd.i16();
    if (len <= 0 || p < 0) return {};
    std::string text(static_cast<std::size_t>(len), '\0');
    if (!f->readExact(p, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()}, "the string"))
        return {};
    return text;
}

}  // namespace hd
