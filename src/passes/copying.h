// Copying a byte range of an archive into a file of its own, in pieces of
// 65,535 bytes (the last piece exactly what remains).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "bif.h"
#include "error.h"
#include "hostfs.h"

namespace hd {

constexpr std::size_t kPiece = 65535;

// Progress in percent, computed in double precision and handed over as the
// single-precision value a progress bar stores.
using ProgressFn = std::function<void(float)>;

// Copies count bytes from offset of src into out. progress (may be empty)
// gets done / count * 100 after each piece is read and before it is written.
// buffer is reused between calls; it grows to one piece.
Result<void> copyPieces(File& src, std::int64_t offset, std::int64_t count, OutputFile& out,
                        std::vector<std::uint8_t>& buffer, const ProgressFn& progress = {});

// The same from an archive's plain view. With fast set and a plain archive,
// the system copies the bytes inside the kernel where source and destination
// allow (copy_file_range), falling back to pieces; progress then comes once at
// the end. Without progress, bytes the archive holds inflated already are
// written as they lie, in runs longer than a piece. copied (may be empty) gets
// the bytes of each piece or run.
Result<void> copyArchiveRange(Archive& src, std::int64_t offset, std::int64_t count,
                              OutputFile& out, std::vector<std::uint8_t>& buffer,
                              const ProgressFn& progress = {},
                              const std::function<void(std::int64_t)>& copied = {},
                              bool fast = false);

// Copies count bytes at offset of source into destination (program paths),
// replacing destination as a whole. The range must lie inside source.
// progress ends at 0, whatever the outcome.
Result<void> copyrange(std::string_view source, std::string_view destination, std::int32_t offset,
                       std::int32_t count, const ProgressFn& progress = {});

}  // namespace hd
