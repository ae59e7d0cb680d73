#include "acm.h"

#include <algorithm>
#include <array>
#include <vector>

#include "reader.h"

namespace hd {
namespace {

Error damaged(const std::string& file, std::uint64_t at, const std::string& what) {
    return Error::make(kDeviceIo, file, what, static_cast<std::int64_t>(at));
}
Error pastEnd(const std::string& file, std::uint64_t at, const std::string& what) {
    return Error::make(kInputPastEnd, file, what, static_cast<std::int64_t>(at));
}

// The most values one block may hold (2^level columns times rows): real
// streams use a few thousand; a header claiming more is damage.
constexpr std::uint32_t kMaxBlockValues = 1u << 20;

// The stream after its header as one string of bits, least significant bit
// of each byte first. Bits past the end read as 0 and are counted, so the
// caller decides whether running out was allowed.
class BitString {
  public:
    explicit BitString(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint32_t take(int n) {
        if (avail_ < n) refill();
        const std::uint32_t v = static_cast<std::uint32_t>(buf_) & ((1u << n) - 1);
        buf_ >>= n;
        avail_ -= n;
        return v;
    }
    // Bits taken so far, including any past the end.
    std::uint64_t taken() const { return std::uint64_t{loaded_} * 8 - avail_; }
    bool overrun() const { return taken() > std::uint64_t{bytes_.size()} * 8; }

  private:
    void refill() {
        while (avail_ <= 56) {
            const std::uint64_t b = loaded_ < bytes_.size() ? bytes_[loaded_] : 0;
            buf_ |= b << avail_;
            avail_ += 8;
            ++loaded_;
        }
    }

    std::span<const std::uint8_t> bytes_;
    std::uint64_t buf_ = 0;
    int avail_ = 0;
    std::size_t loaded_ = 0;
};

// One block: its values row by row (rows x 2^level), filled column by column
// by the packer each column names, then turned back into samples by the
// inverse transform, whose state runs on from block to block.
class BlockDecoder {
  public:
    BlockDecoder(const AcmHeader& h)
        : level_(h.level),
          cols_(1u << h.level),
          rows_(static_cast<unsigned>(h.rows)),
          values_(static_cast<std::size_t>(rows_) * cols_),
          carry_(std::max(2u, 2 * cols_ - 2), 0) {}

    const std::vector<std::uint32_t>& values() const { return values_; }

    // Reads one block; on a bad packer index, its column and the index.
    bool read(BitString& bits, unsigned& badColumn, unsigned& badIndex) {
        const unsigned power = bits.take(4);
        step_ = bits.take(16);
        (void)power;  // the amplitude table's size; values are index x step without it
        for (unsigned col = 0; col < cols_; ++col) {
            const unsigned index = bits.take(5);
            if (!fillColumn(bits, col, index)) {
                badColumn = col;
                badIndex = index;
                return false;
            }
        }
        transform();
        return true;
    }

  private:
    void set(unsigned row, unsigned col, std::int32_t k) {
        values_[static_cast<std::size_t>(row) * cols_ + col] =
            static_cast<std::uint32_t>(k) * step_;
    }

    // A small signed value from the tail of the k-packers: kind 1 is +-1,
    // kind 2 one of -2 -1 1 2, kind 3 +-1 or one of -3 -2 2 3, kind 4 one of
    // -4..-1, 1..4.
    static std::int32_t small(BitString& bits, int kind) {
        static constexpr std::array<std::int32_t, 4> kNear{-2, -1, 1, 2};
        static constexpr std::array<std::int32_t, 4> kFar{-3, -2, 2, 3};
        static constexpr std::array<std::int32_t, 8> kWide{-4, -3, -2, -1, 1, 2, 3, 4};
        switch (kind) {
            case 1:
                return bits.take(1) ? 1 : -1;
            case 2:
                return kNear[bits.take(2)];
            case 3:
                if (bits.take(1) == 0) return bits.take(1) ? 1 : -1;
                return kFar[bits.take(2)];
            default:
                return kWide[bits.take(3)];
        }
    }

    // The k-packers: a 0 bit is a zero (two zeros where `pairs`), then in
    // the pair forms a further 0 bit is one zero, else a small value.
    void fillZeroRuns(BitString& bits, unsigned col, bool pairs, int kind) {
        for (unsigned row = 0; row < rows_;) {
            if (bits.take(1) == 0) {
                set(row++, col, 0);
                if (pairs && row < rows_) set(row++, col, 0);
                continue;
            }
            if (pairs && bits.take(1) == 0) {
                set(row++, col, 0);
                continue;
            }
            set(row++, col, small(bits, kind));
        }
    }

    // Several values in one group of `width` bits: the digits of base
    // `base`, lowest first, each less `base / 2`. A group past base^count
    // is damage.
    bool fillGroups(BitString& bits, unsigned col, int width, unsigned count, unsigned base) {
        unsigned limit = 1;
        for (unsigned i = 0; i < count; ++i)
            limit *= base;
        const auto offset = static_cast<std::int32_t>(base / 2);
        for (unsigned row = 0; row < rows_;) {
            unsigned group = bits.take(width);
            if (group >= limit) return false;
            for (unsigned i = 0; i < count && row < rows_; ++i) {
                set(row++, col, static_cast<std::int32_t>(group % base) - offset);
                group /= base;
            }
        }
        return true;
    }

    bool fillColumn(BitString& bits, unsigned col, unsigned index) {
        if (index >= 3 && index <= 16) {
            // Linear: `index` bits a value, biased by half their range.
            const std::int32_t bias = 1 << (index - 1);
            for (unsigned row = 0; row < rows_; ++row)
                set(row, col, static_cast<std::int32_t>(bits.take(static_cast<int>(index))) - bias);
            return true;
        }
        switch (index) {
            case 0:
                for (unsigned row = 0; row < rows_; ++row)
                    set(row, col, 0);
                return true;
            case 17:
                fillZeroRuns(bits, col, true, 1);
                return true;
            case 18:
                fillZeroRuns(bits, col, false, 1);
                return true;
            case 19:
                return fillGroups(bits, col, 5, 3, 3);
            case 20:
                fillZeroRuns(bits, col, true, 2);
                return true;
            case 21:
                fillZeroRuns(bits, col, false, 2);
                return true;
            case 22:
                return fillGroups(bits, col, 7, 3, 5);
            case 23:
                fillZeroRuns(bits, col, true, 3);
                return true;
            case 24:
                fillZeroRuns(bits, col, false, 3);
                return true;
            case 26:
                fillZeroRuns(bits, col, true, 4);
                return true;
            case 27:
                fillZeroRuns(bits, col, false, 4);
                return true;
            case 29:
                return fillGroups(bits, col, 7, 2, 11);
            default:
                return false;  // 1, 2, 25, 28, 30, 31 name no packer
        }
    }

    // One stage of the inverse transform over `count` rows of `width`
    // values from `base`: each column is walked in pairs of rows, with the
    // two values the previous walk ended on (kept in `carry`) as its start.
    // Unsigned arithmetic: damaged streams overflow, and wrap as the format's
    // own decoder would.
    static void stage(std::uint32_t* carry, std::uint32_t* base, unsigned width, unsigned count) {
        for (unsigned c = 0; c < width; ++c, carry += 2) {
            std::uint32_t before2 = carry[0], before1 = carry[1];
            std::uint32_t* p = base + c;
            for (unsigned r = 0; r < count; r += 2, p += 2 * width) {
                const std::uint32_t even = p[0], odd = p[width];
                p[0] = 2 * before1 + before2 + even;
                p[width] = 2 * even - (before1 + odd);
                before2 = even;
                before1 = odd;
            }
            carry[0] = before2;
            carry[1] = before1;
        }
    }

    // The stages run over slices of rows, from 2 x cols/2 up to cols x 1,
    // each slice at most 2048 values wide in its last stage.
    void transform() {
        if (level_ == 0) return;
        const unsigned sliceRows = level_ > 9 ? 1 : (2048u >> level_) - 2;
        for (unsigned first = 0; first < rows_; first += sliceRows) {
            const unsigned n = std::min(sliceRows, rows_ - first);
            std::uint32_t* base = values_.data() + static_cast<std::size_t>(first) * cols_;
            std::uint32_t* carry = carry_.data();
            unsigned width = cols_ / 2, count = 2 * n;
            stage(carry, base, width, count);
            carry += 2 * width;
            // The rounding of the final shift, added once after the first stage.
            for (unsigned i = 0; i < count; ++i)
                base[static_cast<std::size_t>(i) * width] += 1;
            while (width > 1) {
                width /= 2;
                count *= 2;
                stage(carry, base, width, count);
                carry += 2 * width;
            }
        }
    }

    int level_;
    unsigned cols_, rows_;
    std::uint32_t step_ = 0;
    std::vector<std::uint32_t> values_;
    std::vector<std::uint32_t> carry_;
};

std::int16_t clamp16(std::int32_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, -32768, 32767));
}

}  // namespace

Result<AcmHeader> readAcmHeader(std::span<const std::uint8_t> bytes, const std::string& file,
                                std::size_t at) {
    LeReader r(bytes, at);
    const auto sig = r.u32();
    const auto samples = r.u32();
    const auto channels = r.u16();
    const auto rate = r.u16();
    const auto packing = r.u16();
    if (at > bytes.size() || !packing)
        return pastEnd(file, at,
                       "the ACM header runs past the end of the " + std::to_string(bytes.size()) +
                           "-byte data");
    if (*sig != kAcmSignature)
        return damaged(file, at, "no ACM stream: it does not start with 97 28 03 01");
    AcmHeader h;
    h.samples = *samples;
    h.channels = *channels;
    h.rate = *rate;
    h.level = *packing & 0xF;
    h.rows = *packing >> 4;
    return h;
}

Result<WavcHeader> readWavcHeader(std::span<const std::uint8_t> bytes, const std::string& file) {
    LeReader r(bytes);
    const auto sig = r.text(8);
    const auto uncompressed = r.u32();
    const auto compressed = r.u32();
    const auto offset = r.u32();
    const auto channels = r.u16();
    const auto bits = r.u16();
    const auto rate = r.u16();
    if (!r.u16())
        return pastEnd(file, 0,
                       "the WAVC header runs past the end of the " + std::to_string(bytes.size()) +
                           "-byte data");
    if (sig->substr(0, 4) != "WAVC") return damaged(file, 0, "not a WAVC sound");
    WavcHeader h;
    h.uncompressed = *uncompressed;
    h.compressed = *compressed;
    h.acmOffset = *offset;
    h.channels = *channels;
    h.bits = *bits;
    h.rate = *rate;
    return h;
}

Result<Sound> decodeAcm(std::span<const std::uint8_t> bytes, const std::string& file,
                        std::size_t at, int channels, int rate) {
    auto header = readAcmHeader(bytes, file, at);
    if (!header) return header.error();
    const AcmHeader& h = *header;
    Sound s;
    s.channels = channels > 0 ? channels : h.channels;
    s.rate = rate > 0 ? rate : h.rate;
    if (s.channels <= 0 || s.channels > 8)
        return damaged(file, at + 8, std::to_string(s.channels) + " channels");
    if (s.rate <= 0) return damaged(file, at + 10, "a rate of 0 samples a second");
    if (h.samples > kMaxSoundSamples)
        return damaged(file, at + 4,
                       std::to_string(h.samples) + " samples, more than a sound may hold");
    // Whole frames only: a count that is no multiple of the channels ends
    // inside a frame.
    const std::uint64_t total = h.samples - h.samples % static_cast<std::uint32_t>(s.channels);
    if (total == 0) return s;
    if (h.rows == 0) return damaged(file, at + 12, "blocks of no rows");
    const std::uint64_t cols = std::uint64_t{1} << h.level;
    const std::uint64_t blockValues = cols * static_cast<std::uint64_t>(h.rows);
    if (blockValues > kMaxBlockValues)
        return damaged(
            file, at + 12,
            "blocks of " + std::to_string(blockValues) + " values, more than a block may hold");

    // Every block takes at least its 20-bit head and a 5-bit packer index a
    // column; all but the last must lie in the stream.
    const std::size_t streamStart = at + kAcmHeaderSize;
    const std::uint64_t streamBits = std::uint64_t{bytes.size() - streamStart} * 8;
    const std::uint64_t blocks = (total + blockValues - 1) / blockValues;
    if ((blocks - 1) * (20 + 5 * cols) > streamBits)
        return pastEnd(file, at + 4,
                       std::to_string(h.samples) + " samples need more than the " +
                           std::to_string(bytes.size() - streamStart) + "-byte stream holds");

    s.samples.resize(total);
    BitString bits(bytes.subspan(streamStart));
    BlockDecoder block(h);
    const int shift = h.level;
    std::uint64_t done = 0;
    for (std::uint64_t n = 0; done < total; ++n) {
        unsigned badColumn = 0, badIndex = 0;
        const std::uint64_t blockAt = streamStart + bits.taken() / 8;
        if (!block.read(bits, badColumn, badIndex)) {
            const bool packer = badIndex == 19 || badIndex == 22 || badIndex == 29;
            return damaged(file, streamStart + bits.taken() / 8,
                           "block " + std::to_string(n) + " column " + std::to_string(badColumn) +
                               ": " + std::to_string(badIndex) +
                               (packer ? " reads a group past its values" : " names no packer"));
        }
        const std::uint64_t take = std::min<std::uint64_t>(blockValues, total - done);
        // The last block may end early (the stream's final values can be
        // left unwritten); any other block that runs out is a cut stream.
        if (bits.overrun() && done + take < total)
            return pastEnd(file, blockAt,
                           "the stream ends inside block " + std::to_string(n) + " of " +
                               std::to_string(blocks));
        const auto& v = block.values();
        std::int16_t* out = s.samples.data() + done;
        for (std::uint64_t i = 0; i < take; ++i)
            out[i] = clamp16(static_cast<std::int32_t>(v[i]) >> shift);
        done += take;
    }
    return s;
}

Result<Sound> decodeWavc(std::span<const std::uint8_t> bytes, const std::string& file) {
    auto w = readWavcHeader(bytes, file);
    if (!w) return w.error();
    if (w->acmOffset < kWavcHeaderSize || w->acmOffset > bytes.size())
        return pastEnd(file, 16,
                       "the ACM stream's offset " + std::to_string(w->acmOffset) +
                           " lies outside the " + std::to_string(bytes.size()) + "-byte data");
    // The ACM header's channel count is often wrong in these files (1 for a
    // stereo sound); the WAVC header's is the one the game plays.
    return decodeAcm(bytes, file, w->acmOffset, w->channels, w->rate);
}

}  // namespace hd
