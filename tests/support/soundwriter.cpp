/*
 * Encodes test ACM streams from given column values, and wraps sound data in WAVC and RIFF
 * headers. acmBytes writes the byte header, then passes every block's power, step and columns to
 * one BitWriter, which fills each byte from its lowest bit. putColumn chooses by packer number
 * between linear fields, zero-run codes (putZeroRuns with putSmall) and grouped base-n digits
 * (putGroups). Each writer throws std::invalid_argument through cannot when a value does not fit
 * its packer; plainAcm and soundLikeAcm only build specs for acmBytes.
 */
#include "soundwriter.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace hd::testing {
namespace {

// Bits appended least significant first, as the decoder reads them.
class BitWriter {
  public:
    // Writes the low `bits` bits of value, lowest first, and starts a new zero byte whenever used_
    // wraps to 0. Example: put(1, 1) then put(2, 2) on an empty writer gives the one byte 0b101 =
    // 5, with used_ at 3.
    void put(std::uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) {
            if (used_ == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(1u << used_);
            used_ = (used_ + 1) % 8;
        }
    }
    Bytes take() { return std::move(bytes_); }

  private:
    Bytes bytes_;
    // Bits already filled in the last byte, 0..7; 0 means the next bit needs a new byte.
    int used_ = 0;
};

[[noreturn]] void cannot(int packer, int v) {
    throw std::invalid_argument("packer " + std::to_string(packer) + " cannot hold " +
                                std::to_string(v));
}

// The position of v becomes the bits written; a value not in the table throws instead of
// returning.
int indexOf(const int* table, int n, int v, int packer) {
    for (int i = 0; i < n; ++i)
        if (table[i] == v) return i;
    cannot(packer, v);
}

// Codes one nonzero value: kind 1 is ±1 as a sign bit, kind 2 is ±1..±2 as a 2-bit index, kind 3
// is ±1 as 0 plus a sign bit or ±2..±3 as 1 plus a 2-bit index, and kind 4 is ±1..±4 as a 3-bit
// index. Example: kind 3 with v = -3 writes 1, then index 0 of kFar. Zero is in no table, so a
// zero that reaches here throws.
void putSmall(BitWriter& w, int kind, int v, int packer) {
    static const int kNear[4] = {-2, -1, 1, 2};
    static const int kFar[4] = {-3, -2, 2, 3};
    static const int kWide[8] = {-4, -3, -2, -1, 1, 2, 3, 4};
    switch (kind) {
        case 1:
            if (v != 1 && v != -1) cannot(packer, v);
            w.put(v > 0, 1);
            return;
        case 2:
            w.put(indexOf(kNear, 4, v, packer), 2);
            return;
        case 3:
            if (v == 1 || v == -1) {
                w.put(0, 1);
                w.put(v > 0, 1);
            } else {
                w.put(1, 1);
                w.put(indexOf(kFar, 4, v, packer), 2);
            }
            return;
        default:
            w.put(indexOf(kWide, 8, v, packer), 3);
            return;
    }
}

// Without pairs, a zero is bit 0 and a nonzero is bit 1 plus its putSmall code; with pairs, 0
// covers two zeros, 1 0 a single zero before a nonzero, and 1 1 a nonzero. Example, pairs and kind
// 1, rows {0, 0, 1, 0}: 0, then 1 1 1, then 0 for the last row alone.
void putZeroRuns(BitWriter& w, const std::vector<int>& v, bool pairs, int kind, int packer) {
    for (std::size_t row = 0; row < v.size();) {
        if (v[row] == 0) {
            // A 0 bit is two zeros in the pair forms (or the last row's one).
            if (!pairs || row + 1 == v.size() || v[row + 1] == 0) {
                w.put(0, 1);
                row += pairs ? 2 : 1;
            } else {
                w.put(1, 1);
                w.put(0, 1);
                row += 1;
            }
            continue;
        }
        w.put(1, 1);
        if (pairs) w.put(1, 1);
        putSmall(w, kind, v[row], packer);
        ++row;
    }
}

// Packs `count` rows at a time as base-`base` digits, first row lowest, each shifted up by base/2;
// rows past the end count as 0. Example, T15: {-1, 0, 1} gives 0 + 1*3 + 2*9 = 21, and the largest
// group, 26, fits in 5 bits.
void putGroups(BitWriter& w, const std::vector<int>& v, int width, int count, int base,
               int packer) {
    for (std::size_t row = 0; row < v.size(); row += count) {
        std::uint32_t group = 0, scale = 1;
        for (int i = 0; i < count; ++i, scale *= base) {
            const int value = row + i < v.size() ? v[row + i] : 0;
            if (std::abs(value) > base / 2) cannot(packer, value);
            group += static_cast<std::uint32_t>(value + base / 2) * scale;
        }
        w.put(group, width);
    }
}

void putColumn(BitWriter& w, const AcmColumn& c) {
    const int p = c.packer;
    // Linear packers store v + 2^(p-1) in p bits, so p = 4 holds -8..7 and writes -3 as 5.
    if (p >= 3 && p <= 16) {
        const int bias = 1 << (p - 1);
        for (int v : c.values) {
            if (v < -bias || v >= bias) cannot(p, v);
            w.put(static_cast<std::uint32_t>(v + bias), p);
        }
        return;
    }
    switch (p) {
        // No bits follow: the 5-bit packer index already says every row is 0.
        case kPackZero:
            for (int v : c.values)
                if (v != 0) cannot(p, v);
            return;
        case kPackK13:
            putZeroRuns(w, c.values, true, 1, p);
            return;
        case kPackK12:
            putZeroRuns(w, c.values, false, 1, p);
            return;
        case kPackT15:
            putGroups(w, c.values, 5, 3, 3, p);
            return;
        case kPackK24:
            putZeroRuns(w, c.values, true, 2, p);
            return;
        case kPackK23:
            putZeroRuns(w, c.values, false, 2, p);
            return;
        case kPackT27:
            putGroups(w, c.values, 7, 3, 5, p);
            return;
        case kPackK35:
            putZeroRuns(w, c.values, true, 3, p);
            return;
        case kPackK34:
            putZeroRuns(w, c.values, false, 3, p);
            return;
        case kPackK45:
            putZeroRuns(w, c.values, true, 4, p);
            return;
        case kPackK44:
            putZeroRuns(w, c.values, false, 4, p);
            return;
        case kPackT37:
            putGroups(w, c.values, 7, 2, 11, p);
            return;
        default:
            return;  // no packer: only its index is written, for damaged streams
    }
}

void putText(Bytes& b, const std::string& t) {
    b.insert(b.end(), t.begin(), t.end());
}

}  // namespace

// Level takes the low 4 bits of one 16-bit field and rows the upper 12, so level 7 with 32 rows
// gives 7 | 32 << 4 = 519. Each block writes a 4-bit power and a 16-bit step, then for each column
// a 5-bit packer index and its data, all as one bit string that is padded to a byte only at the
// end.
Bytes acmBytes(const AcmSpec& s) {
    if (s.rows < 0 || s.rows > 4095 || s.level < 0 || s.level > 15)
        throw std::invalid_argument("rows or level past the header's bits");
    Bytes out;
    appendLe32(out, 0x01032897);
    appendLe32(out, s.samples);
    appendLe16(out, static_cast<std::uint32_t>(s.channels));
    appendLe16(out, static_cast<std::uint32_t>(s.rate));
    appendLe16(out, static_cast<std::uint32_t>(s.level) | static_cast<std::uint32_t>(s.rows) << 4);
    BitWriter w;
    for (const AcmBlock& b : s.blocks) {
        w.put(static_cast<std::uint32_t>(b.power), 4);
        w.put(static_cast<std::uint32_t>(b.step), 16);
        for (const AcmColumn& c : b.columns) {
            if (c.values.size() != static_cast<std::size_t>(s.rows))
                throw std::invalid_argument("a column of " + std::to_string(c.values.size()) +
                                            " rows");
            w.put(static_cast<std::uint32_t>(c.packer), 5);
            putColumn(w, c);
        }
    }
    const Bytes bits = w.take();
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
}

// Each block has one column, the level-0 layout. 10,000 values give rows = 4,000 and blocks at 0,
// 4,000 and 8,000, the last holding 2,000 values and 2,000 zeros; no values give 0 rows and no
// blocks.
AcmSpec plainAcm(const std::vector<int>& values, int channels, int rate) {
    AcmSpec s;
    s.samples = static_cast<std::uint32_t>(values.size());
    s.channels = channels;
    s.rate = rate;
    s.rows = static_cast<int>(std::min<std::size_t>(values.size(), 4000));
    for (std::size_t at = 0; at < values.size(); at += static_cast<std::size_t>(s.rows)) {
        AcmColumn c{16, std::vector<int>(static_cast<std::size_t>(s.rows), 0)};
        for (std::size_t i = 0; i < c.values.size() && at + i < values.size(); ++i)
            c.values[i] = values[at + i];
        s.blocks.push_back({15, 1, {std::move(c)}});
    }
    return s;
}

// A block is 128 columns of 32 rows, 4,096 samples, and blocks are added until they cover the
// count, so one second at 22,050 Hz gives 6 blocks.
AcmSpec soundLikeAcm(double seconds, int rate, unsigned seed) {
    AcmSpec s;
    s.level = 7;
    s.rows = 32;
    s.rate = rate;
    const std::size_t perBlock = 128 * 32;
    const auto samples = static_cast<std::size_t>(seconds * rate);
    s.samples = static_cast<std::uint32_t>(samples);
    std::mt19937 rng(seed);
    // Packers by column band, with the largest value each holds.
    static const std::pair<int, int> kLow[] = {{8, 100}, {7, 60}, {6, 30}, {5, 15}};
    static const std::pair<int, int> kMid[] = {
        {kPackK45, 4}, {kPackK44, 4}, {kPackT37, 5}, {kPackK35, 3}, {kPackK34, 3}, {kPackT27, 2},
        {kPackK24, 2}, {kPackK23, 2}, {kPackT15, 1}, {kPackK13, 1}, {kPackK12, 1}};
    for (std::size_t done = 0; done < samples; done += perBlock) {
        AcmBlock b{8, 1 + static_cast<int>(rng() % 4), {}};
        for (int col = 0; col < 128; ++col) {
            std::pair<int, int> packer{kPackZero, 0};
            // Columns 0 to 7 get a linear packer, 8 to 63 one of the others, and the rest keep
            // kPackZero with a range of 0.
            if (col < 8)
                packer = kLow[rng() % 4];
            else if (col < 64)
                packer = kMid[rng() % 11];
            // Each range stays within what its packer holds (5 for T37 in base 11, 15 for 5-bit
            // linear with bias 16), so acmBytes does not throw on these specs.
            std::uniform_int_distribution<int> d(-packer.second, packer.second);
            AcmColumn c{packer.first, std::vector<int>(32, 0)};
            for (int& v : c.values) {
                // Zero-run packers meet mostly zeros in real sound.
                if (packer.first != kPackZero && (packer.first < 17 || rng() % 3 == 0)) v = d(rng);
            }
            b.columns.push_back(std::move(c));
        }
        s.blocks.push_back(std::move(b));
    }
    return s;
}

// The header is 28 bytes (an 8-byte tag, three 32-bit fields and four 16-bit ones), so the default
// offset points just past it.
Bytes wavcBytes(const WavcSpec& s, const Bytes& acm) {
    Bytes out;
    putText(out, "WAVCV1.0");
    appendLe32(out, 0);  // the uncompressed size: not read
    appendLe32(out, static_cast<std::uint32_t>(acm.size()));
    appendLe32(out, s.acmOffset.value_or(28));
    appendLe16(out, static_cast<std::uint32_t>(s.channels));
    appendLe16(out, 16);
    appendLe16(out, static_cast<std::uint32_t>(s.rate));
    appendLe16(out, 0);
    out.insert(out.end(), acm.begin(), acm.end());
    return out;
}

// The RIFF size 36 + data is the file length less its first 8 bytes. dataSize replaces only the
// data chunk's size field, never the samples that are written.
Bytes riffPcmBytes(int channels, int rate, const std::vector<std::int16_t>& samples,
                   std::optional<std::uint32_t> dataSize) {
    Bytes out;
    const auto data = static_cast<std::uint32_t>(samples.size() * 2);
    putText(out, "RIFF");
    appendLe32(out, 36 + data);
    putText(out, "WAVEfmt ");
    appendLe32(out, 16);
    appendLe16(out, 1);
    appendLe16(out, static_cast<std::uint32_t>(channels));
    appendLe32(out, static_cast<std::uint32_t>(rate));
    appendLe32(out, static_cast<std::uint32_t>(rate * channels * 2));
    appendLe16(out, static_cast<std::uint32_t>(channels * 2));
    appendLe16(out, 16);
    putText(out, "data");
    appendLe32(out, dataSize.value_or(data));
    for (std::int16_t v : samples)
        appendLe16(out, static_cast<std::uint16_t>(v));
    return out;
}

}  // namespace hd::testing
