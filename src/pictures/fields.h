// Reading a header's fields through the one reader: the first field that
// runs past the end is kept as the error, with its name and offset, and
// later reads give 0, so a decoder reads a record whole and checks once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "error.h"
#include "reader.h"

namespace hd::pictures {

class Fields {
  public:
    Fields(std::span<const std::uint8_t> bytes, std::string file, std::size_t pos = 0)
        : r_(bytes, pos), file_(std::move(file)), size_(bytes.size()) {
        if (pos > bytes.size()) fail("a record", pos);
    }

    std::uint8_t u8(const char* what) { return get(r_.u8(), what); }
    std::uint16_t u16(const char* what) { return get(r_.u16(), what); }
    std::uint32_t u32(const char* what) { return get(r_.u32(), what); }
    std::int16_t i16(const char* what) { return get(r_.i16(), what); }
    std::int32_t i32(const char* what) { return get(r_.i32(), what); }
    std::string text(std::size_t n, const char* what) {
        auto v = r_.text(n);
        if (!v) {
            fail(what, r_.pos());
            return std::string(n, '\0');
        }
        return *v;
    }
    // Moves to `pos`; past the end is an error naming `what`.
    bool seek(std::size_t pos, const char* what) {
        if (failed()) return false;
        if (!r_.seek(pos)) {
            fail(what, pos);
            return false;
        }
        return true;
    }

    std::size_t pos() const { return r_.pos(); }
    std::size_t remaining() const { return r_.remaining(); }
    bool failed() const { return error_.has_value(); }
    const Error& error() const { return *error_; }
    const std::string& file() const { return file_; }

  private:
    template <typename T>
    T get(std::optional<T> v, const char* what) {
        if (v) return *v;
        fail(what, r_.pos());
        return T{};
    }
    void fail(const char* what, std::size_t at) {
        if (error_) return;
        error_ = Error::make(
            kInputPastEnd, file_,
            std::string(what) + " runs past the end of the " + std::to_string(size_) + "-byte data",
            static_cast<std::int64_t>(at));
    }

    LeReader r_;
    std::string file_;
    std::size_t size_;
    std::optional<Error> error_;
};

// A header field that says something impossible: error 321 naming the field.
inline Error badField(const std::string& file, std::size_t at, const std::string& what) {
    return Error::make(kBadFormat, file, what, static_cast<std::int64_t>(at));
}

// A region [offset, offset + length) that must lie inside `size` bytes,
// checked without overflow.
inline bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

// "`what` past the end of the data": `what` says its own verb, so that
// "the palette runs" and "frame 1's pixels run" both read right.
inline Error pastEnd(const std::string& file, const std::string& what, std::uint64_t offset,
                     std::size_t size) {
    return Error::make(kInputPastEnd, file,
                       what + " past the end of the " + std::to_string(size) + "-byte data",
                       static_cast<std::int64_t>(offset));
}

}  // namespace hd::pictures
