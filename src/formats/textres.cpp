/*
 * Recognizes text resource types and turns a resource's bytes into UTF-8. decryptText strips the
 * FF FF mark and XORs the rest with the fixed key. isUtf8 checks that the result is well-formed.
 * textResourceUtf8 keeps well-formed UTF-8 as it is and converts anything else from Windows-1252.
 */
#include "textres.h"

#include "text.h"

namespace hd {
namespace {

// The key as the format documentation gives it (IESDP, "encryption").
constexpr std::uint8_t kTextKey[64] = {
    0x88, 0xa8, 0x8f, 0xba, 0x8a, 0xd3, 0xb9, 0xf5, 0xed, 0xb1, 0xcf, 0xea, 0xaa, 0xe4, 0xb5, 0xfb,
    0xeb, 0x82, 0xf9, 0x90, 0xca, 0xc9, 0xb5, 0xe7, 0xdc, 0x8e, 0xb7, 0xac, 0xee, 0xf7, 0xe0, 0xca,
    0x8e, 0xea, 0xca, 0x80, 0xce, 0xc5, 0xad, 0xb7, 0xc4, 0xd0, 0x84, 0x93, 0xd5, 0xf0, 0xeb, 0xc8,
    0xb4, 0x9d, 0xcc, 0xaf, 0xa5, 0x95, 0xba, 0x99, 0x87, 0xd2, 0x9d, 0xe3, 0x91, 0xba, 0x90, 0xca};

}  // namespace

bool isTextType(std::int16_t type) {
    switch (type) {
        case 1007:  // BCS
        case 1008:  // IDS
        case 1012:  // 2DA
        case 1017:  // BS
        case 1022:  // BIO, a biography in plain text (Baldur's Gate II)
        case 1027:  // SQL
        case 1029:  // GLSL
        case 1032:  // MENU
        case 1033:  // LUA
        case 2050:  // INI
            return true;
        default:
            return false;
    }
}

// A resource of fewer than 2 bytes is never treated as encrypted.
bool isEncryptedText(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFF;
}

std::vector<std::uint8_t> decryptText(std::span<const std::uint8_t> bytes) {
    if (!isEncryptedText(bytes)) return {bytes.begin(), bytes.end()};
    // Byte i after the mark is XOR-ed with key byte i % 64, so the key restarts every 64 bytes,
    // counted from the first byte after the mark.
    std::vector<std::uint8_t> out(bytes.begin() + 2, bytes.end());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] ^= kTextKey[i % 64];
    return out;
}

bool isUtf8(std::span<const std::uint8_t> b) {
    std::size_t i = 0;
    while (i < b.size()) {
        const std::uint8_t c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        std::uint32_t cp;
        // Lead bytes C0 and C1, which could only start overlong two-byte forms, are rejected at
        // once, and so is F5 and above. n is the number of continuation bytes that must follow.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i < size here, so size - i - 1 cannot wrap; a sequence cut off by the end of the buffer
        // fails.
        if (b.size() - i - 1 < n) return false;
        // Each continuation byte must be 10xxxxxx and adds 6 bits. For E2 82 AC this gives 2 << 12
        // | 2 << 6 | 0x2C = U+20AC.
        for (std::size_t k = 1; k <= n; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) return false;
            cp = cp << 6 | (b[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        // Skips the lead byte and its continuations. E0 80 80 (decodes to 0) and ED A0 80 (U+D800)
        // fail the check above before this point.
        i += n + 1;
    }
    return true;
}

std::string textResourceUtf8(std::span<const std::uint8_t> bytes) {
    const std::vector<std::uint8_t> plain = decryptText(bytes);
    std::string_view s(reinterpret_cast<const char*>(plain.data()), plain.size());
    // Plain ASCII passes isUtf8, so it comes back unchanged.
    return isUtf8(plain) ? std::string(s) : cp1252ToUtf8(s);
}

}  // namespace hd
