// The game folder comes from one registry value. readregvalue is the program's
// algorithm over a value's type and bytes; where the bytes come from is a
// backend: the real registry on Windows, Wine's system.reg elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostfs.h"

namespace hd {

constexpr std::uint32_t kHkeyLocalMachine = 0x80000002;
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;
constexpr std::uint32_t kRegMultiSz = 7;
constexpr const char* kGameSubKey = "SOFTWARE\\Microsoft\\DirectPlay\\Applications\\Baldur's Gate";
constexpr const char* kGameValue = "Path";

// A value as a backend hands it over: its type and its data bytes (texts in
// UTF-8, with the closing NUL they were stored with).
struct RegValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

class RegistryBackend {
  public:
    virtual ~RegistryBackend() = default;
    // Nothing when the key cannot be opened or the value cannot be read.
    virtual std::optional<RegValue> query(std::uint32_t root, std::string_view subkey,
                                          std::string_view name) = 0;
};

// HKEY_LOCAL_MACHINE as Wine keeps it, in the text file system.reg.
class WineRegistry : public RegistryBackend {
  public:
    explicit WineRegistry(HostPath systemReg) : file_(std::move(systemReg)) {}
    std::optional<RegValue> query(std::uint32_t root, std::string_view subkey,
                                  std::string_view name) override;

  private:
    HostPath file_;
};

#ifdef _WIN32
// Windows' own registry, read only, in the 32-bit view first (where the game's
// installer wrote), then the 64-bit view; texts come back as UTF-8.
class WindowsRegistry : public RegistryBackend {
  public:
    std::optional<RegValue> query(std::uint32_t root, std::string_view subkey,
                                  std::string_view name) override;
};
#endif

// Parses one value out of the text of a Wine registry file.
std::optional<RegValue> parseWineRegValue(std::string_view text, std::string_view subkey,
                                          std::string_view name);

// The platform's registry: Windows' own, or Wine's system.reg in the Wine prefix.
std::unique_ptr<RegistryBackend> systemRegistry();

// Reads one value as text (UTF-8) into out; false (and out empty) when the key
// or value cannot be read, or its data is longer than 1024 bytes. Types other
// than text and number leave out as it was.
bool readregvalue(RegistryBackend& backend, std::uint32_t rootkey, std::string_view subkey,
                  std::string_view valuename, std::string& out);

// BGpath as the program finds it at start-up: the registry value, or empty.
std::string findGamePath(RegistryBackend& backend);

}  // namespace hd
