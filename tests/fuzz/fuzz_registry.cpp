// The Wine registry parser and the value-to-text steps over any text.
#include <cstdint>
#include <string>

#include "registry.h"

namespace {

class OneValue : public hd::RegistryBackend {
  public:
    std::optional<hd::RegValue> value;
    std::optional<hd::RegValue> query(std::uint32_t, std::string_view, std::string_view) override {
        return value;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    OneValue reg;
    reg.value = hd::parseWineRegValue(text, hd::kGameSubKey, hd::kGameValue);
    std::string out = "before";
    bool read = hd::readregvalue(reg, hd::kHkeyLocalMachine, hd::kGameSubKey, hd::kGameValue, out);
    if (!read && !out.empty()) __builtin_trap();  // a failed read leaves an empty text
    if (read && out.size() > 1024) __builtin_trap();
    return 0;
}
