// Text resources (2DA, IDS and the like). Many of the classic games' text
// resources are stored encrypted: they begin with the bytes FF FF, and the
// rest is XOR-ed with a fixed 64-byte key that the format documentation
// publishes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hd {

// Whether resources of a type are text: 2DA, IDS, BCS, BS, INI and the
// Enhanced Editions' GLSL, MENU, LUA and SQL.
bool isTextType(std::int16_t type);

// Whether bytes begin with the FF FF mark of an encrypted text.
bool isEncryptedText(std::span<const std::uint8_t> bytes);

// The plain bytes: after the mark, XOR-ed with the key; anything else as it is.
std::vector<std::uint8_t> decryptText(std::span<const std::uint8_t> bytes);

// The text as UTF-8, decrypted first when it is encrypted. Text that is
// already well-formed UTF-8 (the Enhanced Editions' own) stays as it is;
// anything else is read as Windows-1252, the classic games' code page.
std::string textResourceUtf8(std::span<const std::uint8_t> bytes);

// Whether bytes are well-formed UTF-8.
bool isUtf8(std::span<const std::uint8_t> bytes);

}  // namespace hd
