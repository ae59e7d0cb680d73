// Every text and path inside the program is UTF-8. Game files hold 8-bit
// Windows-1252 (the English game's code page), decoded where they are read;
// Windows host calls take UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace hd {

std::string cp1252ToUtf8(std::string_view s);
// Characters with no Windows-1252 form become '?', as the ANSI calls do.
std::string utf8ToCp1252(std::string_view s);
// One UTF-16 code unit to Windows-1252 ('?' when it has none).
char utf16UnitToCp1252(char16_t unit);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view s);
// UTF-8 to UTF-16; a byte that is not part of a well-formed sequence becomes U+FFFD.
std::u16string utf8ToUtf16(std::string_view s);
// One code point appended to UTF-8 text.
void appendUtf8(std::string& out, char32_t cp);

// The text with every byte that is not part of well-formed UTF-8 replaced by
// U+FFFD: what a JSON line or a terminal may be given.
std::string validUtf8(std::string_view s);

// Text for a terminal or a line-based listing, never control codes: the C0
// and C1 controls and DEL written out as \xHH (the code point), and bytes
// that are not UTF-8 as U+FFFD. With oneLine, line breaks, tabs and
// backslashes are written out too (\n, \r, \t, \\), so the text is one
// field of one line; without, line feeds and tabs stay, and so does a
// carriage return before a line feed.
std::string printable(std::string_view utf8, bool oneLine);

// Letter case of ASCII letters only, as the game's names compare.
std::string asciiUpper(std::string_view s);
std::string asciiLower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
// The archive list's order: by the 8-bit names, ignoring ASCII letter case, as
// the game platform's sorted list box orders them.
bool listOrderLess(std::string_view a, std::string_view b);

// Plain decimal: digits with a leading '-' when negative, no separators.
std::string decimal(long long n);

}  // namespace hd
