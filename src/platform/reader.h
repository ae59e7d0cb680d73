// The one little-endian reader for game-file bytes. Every read checks its
// bounds first (n against size - pos, which cannot overflow) and a read that
// would run past the end returns nothing instead of touching memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace hd {

class LeReader {
  public:
    explicit LeReader(std::span<const std::uint8_t> bytes, std::size_t pos = 0)
        : bytes_(bytes), pos_(pos <= bytes.size() ? pos : bytes.size()) {}

    std::size_t pos() const { return pos_; }
    std::size_t size() const { return bytes_.size(); }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    bool has(std::size_t n) const { return n <= remaining(); }
    // Moves to pos; false (and no move) when pos lies past the end.
    bool seek(std::size_t pos) {
        if (pos > bytes_.size()) return false;
        pos_ = pos;
        return true;
    }

    std::optional<std::uint8_t> u8() {
        if (!has(1)) return std::nullopt;
        return bytes_[pos_++];
    }
    std::optional<std::uint16_t> u16() {
        if (!has(2)) return std::nullopt;
        std::uint16_t v = static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    std::optional<std::uint32_t> u32() {
        if (!has(4)) return std::nullopt;
        std::uint32_t v = static_cast<std::uint32_t>(bytes_[pos_]) |
                          static_cast<std::uint32_t>(bytes_[pos_ + 1]) << 8 |
                          static_cast<std::uint32_t>(bytes_[pos_ + 2]) << 16 |
                          static_cast<std::uint32_t>(bytes_[pos_ + 3]) << 24;
        pos_ += 4;
        return v;
    }
    std::optional<std::uint64_t> u64() {
        auto lo = u32();
        if (!lo) return std::nullopt;
        auto hi = u32();
        if (!hi) return std::nullopt;
        return static_cast<std::uint64_t>(*hi) << 32 | *lo;
    }
    std::optional<std::int16_t> i16() {
        auto v = u16();
        if (!v) return std::nullopt;
        return static_cast<std::int16_t>(*v);
    }
    std::optional<std::int32_t> i32() {
        auto v = u32();
        if (!v) return std::nullopt;
        return static_cast<std::int32_t>(*v);
    }
    // n raw bytes as 8-bit characters.
    std::optional<std::string> text(std::size_t n) {
        if (!has(n)) return std::nullopt;
        std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
        pos_ += n;
        return s;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_;
};

}  // namespace hd
