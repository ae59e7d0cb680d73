// zlib inflation for the compressed game files: archive blocks, compressed
// pictures and texture pages hold zlib streams whose inflated size is known
// in advance, and one archive form holds a single long stream.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "error.h"

namespace hd {

// Inflates the zlib stream `in` into exactly out.size() bytes. A stream that
// is damaged, ends early or holds a different number of bytes is an error
// (62 for a size mismatch, 57 for damaged data) naming `file` and `at`.
Result<void> inflateExact(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                          const std::string& file, std::int64_t at);

// The same into a new buffer of `size` bytes.
Result<std::vector<std::uint8_t>> inflateSized(std::span<const std::uint8_t> in, std::size_t size,
                                               const std::string& file, std::int64_t at);

// `in` as one zlib stream, at zlib's default level: what the games write
// into their compressed containers.
std::vector<std::uint8_t> deflateZlib(std::span<const std::uint8_t> in);

// Which library inflateExact uses ("libdeflate" or "zlib").
const char* inflaterName();

// inflateExact through zlib alone, for comparing the two in benchmarks.
Result<void> inflateExactZlib(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                              const std::string& file, std::int64_t at);

// A zlib stream inflated piece by piece, for a stream too long to hold whole.
class InflateStream {
  public:
    // raw: deflate data without the zlib header and check, as zip entries hold them.
    explicit InflateStream(bool raw = false);
    ~InflateStream();
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    // Feeds `in` and fills `out` from its start. Returns how many bytes of
    // `in` were taken and of `out` written; `ended` turns true at the
    // stream's end. Damaged data is error 57.
    struct Step {
        std::size_t taken = 0;
        std::size_t written = 0;
        bool ended = false;
    };
    Result<Step> step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                      const std::string& file);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace hd
