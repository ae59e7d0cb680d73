#include "registry.h"

#include <cstdio>

#include "text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace hd {
namespace {

constexpr std::size_t kDataBuffer = 1024;
// A registry line longer than this is not one the game wrote; skip it rather
// than hold it whole.
constexpr std::size_t kMaxValueText = 1 << 20;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Unescapes the body of a quoted Wine string starting at text[i] (just after
// the opening quote) into 8-bit text. Wine writes non-ASCII characters as
// \xNNNN (a UTF-16 unit); the ANSI call hands them over in the code page.
// Returns the position after the closing quote, or npos when it is missing.
std::size_t unquote(std::string_view text, std::size_t i, std::string& out) {
    while (i < text.size()) {
        char c = text[i++];
        if (c == '"') return i;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i >= text.size()) break;
        char e = text[i++];
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case '0':
                out += '\0';
                break;
            case 'x': {
                unsigned v = 0;
                int n = 0;
                while (n < 4 && i < text.size() && hexDigit(text[i]) >= 0) {
                    v = v * 16 + static_cast<unsigned>(hexDigit(text[i++]));
                    ++n;
                }
                out += n == 0 ? 'x' : utf16UnitToCp1252(static_cast<char16_t>(v));
                break;
            }
            default:
                out += e;
                break;  // \\ and \" and anything else taken literally
        }
    }
    return std::string_view::npos;
}

// The key name of a "[...]" section line, unescaped, or nothing.
std::optional<std::string> sectionName(std::string_view line) {
    if (line.empty() || line[0] != '[') return std::nullopt;
    std::string name;
    for (std::size_t i = 1; i < line.size(); ++i) {
        char c = line[i];
        if (c == ']') return name;
        if (c == '\\' && i + 1 < line.size()) {
            char e = line[++i];
            if (e == 'x') {
                unsigned v = 0;
                int n = 0;
                while (n < 4 && i + 1 < line.size() && hexDigit(line[i + 1]) >= 0) {
                    v = v * 16 + static_cast<unsigned>(hexDigit(line[++i]));
                    ++n;
                }
                name += n == 0 ? 'x' : utf16UnitToCp1252(static_cast<char16_t>(v));
            } else {
                name += e;
            }
        } else {
            name += c;
        }
    }
    return std::nullopt;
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

// Text types stored as hex hold UTF-16LE; the ANSI call converts them.
std::vector<std::uint8_t> utf16ToAnsi(const std::vector<std::uint8_t>& w) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < w.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(
            utf16UnitToCp1252(static_cast<char16_t>(w[i] | (w[i + 1] << 8)))));
    return out;
}

std::optional<RegValue> parseData(std::string_view data) {
    RegValue v;
    if (!data.empty() && data[0] == '"') {
        std::string s;
        if (unquote(data, 1, s) == std::string_view::npos) return std::nullopt;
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
        if (unquote(data, close + 3, s) == std::string_view::npos) return std::nullopt;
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
        v.data = text ? utf16ToAnsi(*bytes) : std::move(*bytes);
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
            after = unquote(line, 1, valueName);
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
namespace {
class WindowsRegistry : public RegistryBackend {
  public:
    std::optional<RegValue> query(std::uint32_t root, std::string_view subkey,
                                  std::string_view name) override {
        HKEY key;
        std::string sk(subkey), nm(name);
        // The predefined keys are sign-extended 32-bit values, as windows.h defines them.
        HKEY rootKey = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(root)));
        if (RegOpenKeyExA(rootKey, sk.c_str(), 0, 0x2003F, &key) != ERROR_SUCCESS)
            return std::nullopt;
        RegValue v;
        v.data.assign(kDataBuffer, 0);
        DWORD type = 0, size = kDataBuffer;
        LONG rc = RegQueryValueExA(key, nm.c_str(), nullptr, &type, v.data.data(), &size);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS) return std::nullopt;
        v.type = type;
        v.data.resize(size);
        return v;
    }
};
}  // namespace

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
