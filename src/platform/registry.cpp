#include "registry.h"

#include <algorithm>
#include <cstdio>

#include "text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace hd {
namespace {

constexpr std::size_t kDataBuffer = 1024;
#ifdef _WIN32
// The most that the Windows backend reads of one value (UTF-16 text is at most
// four bytes per UTF-8 byte of the 1024 that count).
constexpr std::size_t kMaxRawValue = 4 * kDataBuffer;
#endif
// A registry line longer than this is not one the game wrote; skip it rather
// than hold it whole.
constexpr std::size_t kMaxValueText = 1 << 20;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Unescapes Wine's registry text from text[i] up to the unescaped character
// `end` into UTF-8, as Wine reads what it writes: \a \b \t \n \v \f \r \e
// as control characters, \ooo as up to three octal digits, \xNNNN as up to
// four hex digits of one UTF-16 unit (non-ASCII characters are written so);
// any other escaped character stands for itself. Returns the position after
// `end`, or npos when it is missing.
std::size_t unescape(std::string_view text, std::size_t i, char end, std::string& out) {
    std::u16string units;  // escaped units, joined so that surrogate pairs meet
    auto flush = [&] {
        out += utf16ToUtf8(units);
        units.clear();
    };
    while (i < text.size()) {
        char c = text[i++];
        if (c == end) {
            flush();
            return i;
        }
        if (c != '\\' || i >= text.size()) {
            flush();
            out += c;
            continue;
        }
        char e = text[i++];
        char16_t unit = static_cast<unsigned char>(e);
        switch (e) {
            case 'a':
                unit = '\a';
                break;
            case 'b':
                unit = '\b';
                break;
            case 't':
                unit = '\t';
                break;
            case 'n':
                unit = '\n';
                break;
            case 'v':
                unit = '\v';
                break;
            case 'f':
                unit = '\f';
                break;
            case 'r':
                unit = '\r';
                break;
            case 'e':
                unit = 0x1B;
                break;
            case 'x': {
                unsigned v = 0;
                int n = 0;
                while (n < 4 && i < text.size() && hexDigit(text[i]) >= 0) {
                    v = v * 16 + static_cast<unsigned>(hexDigit(text[i++]));
                    ++n;
                }
                unit = n == 0 ? u'x' : static_cast<char16_t>(v);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    unsigned v = static_cast<unsigned>(e - '0');
                    for (int n = 1; n < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7';
                         ++n)
                        v = v * 8 + static_cast<unsigned>(text[i++] - '0');
                    unit = static_cast<char16_t>(v);
                } else if (static_cast<unsigned char>(e) >= 0x80) {
                    flush();  // not Wine's writing: keep the byte as it is
                    out += e;
                    continue;
                }
                break;  // \\ and \" and anything else taken literally
        }
        units += unit;
    }
    return std::string_view::npos;
}

// The key name of a "[...]" section line, unescaped, or nothing.
std::optional<std::string> sectionName(std::string_view line) {
    if (line.empty() || line[0] != '[') return std::nullopt;
    std::string name;
    if (unescape(line, 1, ']', name) == std::string_view::npos) return std::nullopt;
    return name;
}

// "hex(N):aa,bb,..." or "hex:..." with continuation already joined.
std::optional<std::vector<std::uint8_t>> hexBytes(std::string_view s) {
    std::vector<std::uint8_t> bytes;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ','))
            ++i;
        if (i >= s.size()) break;
        int hi = hexDigit(s[i]);
        int lo = i + 1 < s.size() ? hexDigit(s[i + 1]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        i += 2;
        if (i < s.size() && s[i] != ',' && s[i] != ' ' && s[i] != '\t') return std::nullopt;
    }
    return bytes;
}

// Text types stored as hex hold UTF-16LE; the program takes them as UTF-8.
std::vector<std::uint8_t> utf16leToUtf8(const std::vector<std::uint8_t>& w) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < w.size(); i += 2)
        units += static_cast<char16_t>(w[i] | (w[i + 1] << 8));
    std::string s = utf16ToUtf8(units);
    return {s.begin(), s.end()};
}

std::optional<RegValue> parseData(std::string_view data) {
    RegValue v;
    if (!data.empty() && data[0] == '"') {
        std::string s;
        if (unescape(data, 1, '"', s) == std::string_view::npos) return std::nullopt;
        v.type = kRegSz;
        v.data.assign(s.begin(), s.end());
        v.data.push_back(0);
        return v;
    }
    if (data.rfind("str(", 0) == 0) {
        auto close = data.find("):\"");
        if (close == std::string_view::npos) return std::nullopt;
        unsigned type = 0;
        for (std::size_t i = 4; i < close; ++i) {
            int d = hexDigit(data[i]);
            if (d < 0) return std::nullopt;
            type = type * 16 + static_cast<unsigned>(d);
        }
        std::string s;
        if (unescape(data, close + 3, '"', s) == std::string_view::npos) return std::nullopt;
        v.type = type;
        v.data.assign(s.begin(), s.end());
        v.data.push_back(0);
        return v;
    }
    if (data.rfind("dword:", 0) == 0) {
        std::uint32_t n = 0;
        std::string_view digits = data.substr(6);
        if (digits.empty() || digits.size() > 8) return std::nullopt;
        for (char c : digits) {
            int d = hexDigit(c);
            if (d < 0) return std::nullopt;
            n = n * 16 + static_cast<std::uint32_t>(d);
        }
        v.type = kRegDword;
        for (int k = 0; k < 4; ++k)
            v.data.push_back(static_cast<std::uint8_t>(n >> (8 * k)));
        return v;
    }
    if (data.rfind("hex", 0) == 0) {
        std::size_t colon = data.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        v.type = kRegBinary;
        if (data.size() > 3 && data[3] == '(') {
            unsigned type = 0;
            std::size_t i = 4;
            for (; i < colon && data[i] != ')'; ++i) {
                int d = hexDigit(data[i]);
                if (d < 0) return std::nullopt;
                type = type * 16 + static_cast<unsigned>(d);
            }
            if (i + 1 != colon) return std::nullopt;
            v.type = type;
        } else if (colon != 3) {
            return std::nullopt;
        }
        auto bytes = hexBytes(data.substr(colon + 1));
        if (!bytes) return std::nullopt;
        bool text = v.type == kRegSz || v.type == kRegExpandSz || v.type == kRegMultiSz;
        v.data = text ? utf16leToUtf8(*bytes) : std::move(*bytes);
        return v;
    }
    return std::nullopt;
}

}  // namespace

std::optional<RegValue> parseWineRegValue(std::string_view text, std::string_view subkey,
                                          std::string_view name) {
    bool inKey = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // One logical line: hex data goes on over physical lines that end in
        // a backslash. A line past kMaxValueText is dropped whole.
        std::string line;
        bool tooLong = false;
        while (pos < text.size()) {
            std::size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) end = text.size();
            std::string_view phys = text.substr(pos, end - pos);
            pos = end + 1;
            if (!phys.empty() && phys.back() == '\r') phys.remove_suffix(1);
            bool continued = !line.empty() || tooLong;
            if (continued) {
                while (!phys.empty() && (phys.front() == ' ' || phys.front() == '\t'))
                    phys.remove_prefix(1);
            }
            bool more = !phys.empty() && phys.back() == '\\' &&
                        (continued || phys.find("=hex") != std::string_view::npos);
            if (more) phys.remove_suffix(1);
            if (line.size() + phys.size() > kMaxValueText) {
                tooLong = true;
                line.clear();
            } else if (!tooLong) {
                line.append(phys);
            }
            if (!more) break;
        }
        if (tooLong) continue;
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            auto key = sectionName(line);
            inKey = key && iequals(*key, subkey);
            continue;
        }
        if (!inKey) continue;
        std::string valueName;
        std::size_t after;
        if (line[0] == '@') {
            after = 1;  // the default value, whose name is empty
        } else if (line[0] == '"') {
            after = unescape(line, 1, '"', valueName);
            if (after == std::string_view::npos) continue;
        } else {
            continue;
        }
        if (after >= line.size() || line[after] != '=') continue;
        if (!iequals(valueName, name)) continue;
        return parseData(std::string_view(line).substr(after + 1));
    }
    return std::nullopt;
}

std::optional<RegValue> WineRegistry::query(std::uint32_t root, std::string_view subkey,
                                            std::string_view name) {
    if (root != kHkeyLocalMachine) return std::nullopt;  // system.reg holds HKLM only
    auto f = File::openRead(file_);
    if (!f) return std::nullopt;
    // The registry of a whole Wine prefix is a few MiB; read it in one go.
    if (f->size() > (std::int64_t{256} << 20)) return std::nullopt;
    std::string text(static_cast<std::size_t>(f->size()), '\0');
    auto n = f->readAt(0, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
    if (!n) return std::nullopt;
    text.resize(*n);
    // The game is a 32-bit program: in a 64-bit prefix its SOFTWARE keys are
    // kept below Wow6432Node, which is where it reads them first.
    constexpr std::string_view kSoftware = "SOFTWARE\\";
    if (subkey.size() > kSoftware.size() &&
        iequals(subkey.substr(0, kSoftware.size()), kSoftware)) {
        std::string redirected =
            "Software\\Wow6432Node\\" + std::string(subkey.substr(kSoftware.size()));
        if (auto v = parseWineRegValue(text, redirected, name)) return v;
    }
    return parseWineRegValue(text, subkey, name);
}

#ifdef _WIN32
std::optional<RegValue> WindowsRegistry::query(std::uint32_t root, std::string_view subkey,
                                               std::string_view name) {
    // The predefined keys are sign-extended 32-bit values, as windows.h defines them.
    HKEY rootKey = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(root)));
    std::u16string sk = utf8ToUtf16(subkey), nm = utf8ToUtf16(name);
    const auto* wsk = reinterpret_cast<const wchar_t*>(sk.c_str());
    const auto* wnm = reinterpret_cast<const wchar_t*>(nm.c_str());
    // Read rights only: a standard user may not write below HKEY_LOCAL_MACHINE.
    // The game's 32-bit installer wrote to the 32-bit view; a 64-bit program
    // sees the other one unless it asks.
    HKEY key;
    if (RegOpenKeyExW(rootKey, wsk, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS &&
        RegOpenKeyExW(rootKey, wsk, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExW(key, wnm, nullptr, &type, nullptr, &size);
    std::vector<std::uint8_t> raw;
    // Longer data is never the game's: it will count as missing anyway.
    if (rc == ERROR_SUCCESS && size <= kMaxRawValue) {
        raw.assign(size, 0);
        rc = RegQueryValueExW(key, wnm, nullptr, &type, raw.data(), &size);
        raw.resize(std::min<std::size_t>(size, raw.size()));
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    RegValue v;
    v.type = type;
    if (size > kMaxRawValue) {
        v.data.assign(kDataBuffer + 1, 0);  // too long to read
    } else if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        std::u16string units;
        for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
            units += static_cast<char16_t>(raw[i] | (raw[i + 1] << 8));
        std::string text = utf16ToUtf8(units);
        v.data.assign(text.begin(), text.end());
    } else {
        v.data = std::move(raw);
    }
    return v;
}

std::unique_ptr<RegistryBackend> systemRegistry() {
    return std::make_unique<WindowsRegistry>();
}
#else
std::unique_ptr<RegistryBackend> systemRegistry() {
    return std::make_unique<WineRegistry>(winePrefix() / "system.reg");
}
#endif

bool readregvalue(RegistryBackend& backend, std::uint32_t rootkey, std::string_view subkey,
                  std::string_view valuename, std::string& out) {
    auto value = backend.query(rootkey, subkey, valuename);
    // A query into the 1024-byte buffer fails for longer data.
    if (!value || value->data.size() > kDataBuffer) {
        out.clear();
        return false;
    }
    const auto& d = value->data;
    std::size_t n = d.size();
    // Only the last byte is looked at: one closing NUL is dropped.
    std::string text(reinterpret_cast<const char*>(d.data()), n > 0 && d[n - 1] == 0 ? n - 1 : n);
    if (value->type == kRegSz) {
        out = text;
    } else if (value->type == kRegDword) {
        std::uint8_t b[4] = {0, 0, 0, 0};  // the zeroed buffer shows through short data
        for (std::size_t i = 0; i < 4 && i < n; ++i)
            b[i] = d[i];
        std::uint32_t v = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
        out = std::to_string(v);
    }
    return true;
}

std::string findGamePath(RegistryBackend& backend) {
    std::string path;
    readregvalue(backend, kHkeyLocalMachine, kGameSubKey, kGameValue, path);
    return path;
}

}  // namespace hd
