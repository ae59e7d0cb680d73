// chitin.key: the archive table walk that yields the names for the archive list.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "hostfs.h"

namespace hd {

// Archive records the walk looks at, whatever the key holds.
constexpr int kArchiveWalk = 141;

// The archive names the list shows, in archive-table order, without their
// folder and in the key's letter case. Fails only when the file cannot be read.
Result<std::vector<std::string>> listarchives(const HostPath& keyFile);

// The walk over key bytes already in memory.
std::vector<std::string> listarchives(std::span<const std::uint8_t> key);

}  // namespace hd
