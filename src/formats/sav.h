// The save container "SAV V1.0" (BALDUR.SAV in a save folder): after the
// 8-byte signature, entries to the end of the file, each {name length with its
// NUL, name, inflated length, deflated length, zlib data}. It holds the areas
// the party has visited and their stores.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error.h"
#include "hostfs.h"

namespace hd {

// No area of any game comes near this: an entry that claims more is lying, and
// believing it would decide an allocation.
constexpr std::uint32_t kMaxSavEntry = 256u << 20;

struct SavEntry {
    std::string name;          // as stored, 8-bit, without its NUL
    std::int64_t at = 0;       // of the entry's record in the file
    std::int64_t data = 0;     // of its zlib data
    std::uint32_t size = 0;    // inflated
    std::uint32_t packed = 0;  // deflated
};

// An open save container: its entries found by one walk over their records,
// every length checked against the file before anything is read or
// allocated. An entry is named in errors as "entry K (NAME)".
class SavFile {
  public:
    static Result<SavFile> open(const HostPath& path);

    const std::vector<SavEntry>& entries() const { return entries_; }
    const HostPath& path() const { return file_.path(); }

    // Entry k inflated into out (resized to its length); `packed` is a buffer
    // the caller may keep between calls. Bad zlib data, or data that does not
    // inflate to the entry's length, is an error naming the save and the entry.
    Result<void> read(std::size_t k, std::vector<std::uint8_t>& out,
                      std::vector<std::uint8_t>& packed);
    Result<std::vector<std::uint8_t>> read(std::size_t k);

  private:
    explicit SavFile(File f) : file_(std::move(f)) {}
    File file_;
    std::vector<SavEntry> entries_;
};

// "entry K (NAME)", as errors name an entry.
std::string savEntryLabel(std::size_t k, const std::string& name);

// Writes a new container entry by entry; it stands under its name only once
// commit() has run (OutputFile), so an old file of that name stays whole until
// then.
class SavWriter {
  public:
    static Result<SavWriter> begin(const HostPath& destination);
    // name: 8-bit, without NUL.
    Result<void> add(const std::string& name, std::span<const std::uint8_t> bytes);
    Result<void> commit();

  private:
    explicit SavWriter(OutputFile out) : out_(std::move(out)) {}
    OutputFile out_;
};

}  // namespace hd
