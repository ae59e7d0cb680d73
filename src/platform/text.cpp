/*
 * Converts text between the program's UTF-8, the game's Windows-1252 and the host's UTF-16, and
 * supplies ASCII-only case and ordering helpers. toUnicode turns a Windows-1252 byte into a code
 * point, using the table only for 0x80..0x9F, and fromUnicode turns one back with a linear search
 * of the same table. Both UTF-8 decoders classify the lead byte the same way. Only utf8ToUtf16
 * rejects overlong forms, surrogates and values past U+10FFFF, so validUtf8 and printable decode
 * through it.
 */
#include "text.h"

#include <algorithm>
#include <array>

namespace hd {
namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five unassigned codes, which map to
// the C1 control of the same number as Windows' own conversion does.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 up are the code point of the same number; only the 32 bytes in
// between go through the table.
char32_t toUnicode(unsigned char c) {
    if (c >= 0x80 && c <= 0x9F) return kHigh[c - 0x80];
    return c;
}

}  // namespace

// The range picks the length: under 0x80 one byte, under 0x800 two, under 0x10000 three, otherwise
// four. Example: 0xE9 gives 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | (0xE9 & 0x3F) = 0xA9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// Code points that toUnicode maps to themselves come straight back. Any other is looked up in the
// table, so one in 0x80..0x9F returns only if the table holds it, and everything else becomes '?'.
char fromUnicode(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp) return static_cast<char>(0x80 + i);
    return '?';
}

}  // namespace

std::string cp1252ToUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s)
        appendUtf8(out, toUnicode(c));
    return out;
}

std::string utf8ToCp1252(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the count of continuation bytes: 110xxxxx one, 1110xxxx two,
        // 11110xxx three. A continuation byte, or 0xF8 and above, gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // A sequence cut off by the end of the text counts as a stray byte: one '?' for the lead,
        // then decoding resumes at the next byte.
        if (extra < 0 || s.size() - i <= static_cast<std::size_t>(extra)) {
            out += '?';  // a stray byte: not UTF-8
            ++i;
            continue;
        }
        // 0x3F >> extra keeps the lead's payload bits, 5, 4 or 3 of them. Example: C3 A9 gives
        // 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool good = true;
        for (int k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) good = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        out += good ? fromUnicode(cp) : '?';
        i += good ? extra + 1 : 1;
    }
    return out;
}

char utf16UnitToCp1252(char16_t unit) {
    return fromUnicode(unit);
}

std::string utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t u = s[i];
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (s[++i] - 0xDC00);
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        appendUtf8(out, u);
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        char32_t cp = extra <= 0 ? c : c & (0x3F >> extra);
        bool good = extra >= 0 && s.size() - i > static_cast<std::size_t>(extra);
        for (int k = 1; good && k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) good = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // kLeast[extra] is the smallest value that needs that many bytes, so C0 80 (zero written
        // in two bytes) fails. The index stays within 0..3 because good is already false when
        // extra is -1, and && stops before the lookup.
        if (good && (cp < kLeast[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
            good = false;
        if (!good) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(extra) + 1;
        // Past U+FFFF a surrogate pair is written: 0x1F600 - 0x10000 = 0xF600, so the units are
        // 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string validUtf8(std::string_view s) {
    // Most texts are ASCII: taken as they are.
    if (std::all_of(s.begin(), s.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(s);
    return utf16ToUtf8(utf8ToUtf16(s));
}

std::string printable(std::string_view utf8, bool oneLine) {
    const std::u16string wide = utf8ToUtf16(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char16_t c = wide[i];
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        // This test comes before the control test, so with oneLine a line feed, carriage return or
        // tab gets its letter escape rather than \x.
        if (oneLine && (c == '\n' || c == '\r' || c == '\t' || c == '\\')) {
            out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : "\\\\";
        } else if (control && !(c == '\n' || c == '\t' ||
                                (c == '\r' && i + 1 < wide.size() && wide[i + 1] == '\n'))) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[(c >> 4) & 0xF];
            out += kHex[c & 0xF];
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
            out += utf16ToUtf8(wide.substr(i, 2));
            ++i;
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Compares unsigned bytes with A..Z folded to lower case, so bytes from 0x80 up sort after ASCII,
// and a name that is a prefix of another comes first. Example: 'Missing' sorts before 'MOVIECD1'
// because 'i' (0x69) is below 'o' (0x6F), although 'O' (0x4F) unfolded would sort first.
bool listOrderLess(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

std::string decimal(long long n) {
    return std::to_string(n);
}

}  // namespace hd
