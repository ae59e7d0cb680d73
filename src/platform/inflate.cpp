/*
 * Compresses and inflates zlib data for the game files. Blocks whose inflated size is known go
 * through inflateExact, which uses libdeflate when built with it and zlib otherwise; inflateSized
 * adds a fresh buffer around it. Every failure becomes one of two errors built by the helpers
 * below: damaged data, or a stream that does not yield exactly the expected byte count.
 * InflateStream keeps one z_stream across step calls, so consecutive input pieces must be fed in
 * order until ended.
 */
#include "inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#ifdef HARROWDIG_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace hd {
namespace {

Error damaged(const std::string& file, std::int64_t at, const std::string& why) {
    return Error::make(kBadFormat, file, "compressed data is damaged: " + why, at);
}

Error wrongSize(const std::string& file, std::int64_t at, std::size_t want) {
    return Error::make(kInputPastEnd, file,
                       "compressed data does not inflate to the " + std::to_string(want) +
                           " bytes its header gives",
                       at);
}

}  // namespace

// One inflate call with Z_FINISH over the whole input; the verdict comes from the return code and
// how much of out was filled, and only Z_STREAM_END with out exactly full succeeds. Example: out
// is 100 bytes and the input is cut after 60 inflated bytes, so rc is Z_BUF_ERROR with 60
// produced, which is a size error.
Result<void> inflateExactZlib(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                              const std::string& file, std::int64_t at) {
    // The z_stream length fields are uInt, so larger spans could not be handed over whole.
    if (in.size() > UINT_MAX || out.size() > UINT_MAX)
        return damaged(file, at, "a block of more than 4 GiB");
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return damaged(file, at, "zlib could not start");
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&z, Z_FINISH);
    std::size_t produced = out.size() - z.avail_out;
    bool more = false;
    // The probe inflate offers one more byte of room; any answer other than Z_DATA_ERROR counts as
    // further data, which makes this a size error rather than damage.
    if (rc == Z_BUF_ERROR && z.avail_out == 0) {
        // Full output but the stream goes on: it holds more than the header says.
        std::uint8_t probe[1];
        z.next_out = probe;
        z.avail_out = 1;
        more = inflate(&z, Z_FINISH) != Z_DATA_ERROR;
    }
    // Copied before inflateEnd so the text outlives the stream.
    std::string msg = z.msg ? z.msg : "";
    inflateEnd(&z);
    if (rc == Z_STREAM_END && produced == out.size()) return {};
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR)
        return damaged(file, at, msg.empty() ? "not a zlib stream" : msg);
    // A stream that ended early, goes on past out, or stopped short of filling it is a size
    // mismatch; what is left, such as a full buffer whose probe found damage, is reported as
    // damaged.
    if (rc == Z_STREAM_END || more || produced < out.size()) return wrongSize(file, at, out.size());
    return damaged(file, at, msg.empty() ? "the stream is cut short" : msg);
}

#ifdef HARROWDIG_LIBDEFLATE

// All three size outcomes from libdeflate map to wrongSize; every other result is damaged data.
Result<void> inflateExact(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                          const std::string& file, std::int64_t at) {
    // One decompressor per thread: allocating it costs more than a small block.
    thread_local std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!d) return damaged(file, at, "no memory for the inflater");
    size_t actual = 0;
    switch (libdeflate_zlib_decompress(d.get(), in.data(), in.size(), out.data(), out.size(),
                                       &actual)) {
        case LIBDEFLATE_SUCCESS:
            if (actual == out.size()) return {};
            return wrongSize(file, at, out.size());
        case LIBDEFLATE_INSUFFICIENT_SPACE:
            return wrongSize(file, at, out.size());
        case LIBDEFLATE_SHORT_OUTPUT:
            return wrongSize(file, at, out.size());
        default:
            return damaged(file, at, "not a valid zlib stream");
    }
}

const char* inflaterName() {
    return "libdeflate";
}

#else

Result<void> inflateExact(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                          const std::string& file, std::int64_t at) {
    return inflateExactZlib(in, out, file, at);
}

const char* inflaterName() {
    return "zlib";
}

#endif

// The vector starts zero-filled at size bytes and is handed back only when inflation fills it
// exactly.
Result<std::vector<std::uint8_t>> inflateSized(std::span<const std::uint8_t> in, std::size_t size,
                                               const std::string& file, std::int64_t at) {
    std::vector<std::uint8_t> out(size);
    if (auto r = inflateExact(in, out, file, at); !r) return r.error();
    return out;
}

// libdeflate at level 6 writes into a buffer of its compress bound; a result of zero bytes falls
// through to the zlib loop below.
std::vector<std::uint8_t> deflateZlib(std::span<const std::uint8_t> in) {
#ifdef HARROWDIG_LIBDEFLATE
    thread_local std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> c(
        libdeflate_alloc_compressor(6), libdeflate_free_compressor);
    if (c) {
        std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(c.get(), in.size()));
        const size_t n =
            libdeflate_zlib_compress(c.get(), in.data(), in.size(), out.data(), out.size());
        if (n > 0) {
            out.resize(n);
            return out;
        }
    }
#endif
    // zlib's own calls take 32-bit lengths: a longer input goes through in pieces.
    z_stream z{};
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    std::vector<std::uint8_t> out(
        deflateBound(&z, static_cast<uLong>(std::min<std::size_t>(in.size(), UINT_MAX))) + 64);
    std::size_t taken = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const std::size_t inN = std::min<std::size_t>(in.size() - taken, UINT_MAX);
        z.next_in = const_cast<Bytef*>(in.data() + taken);
        z.avail_in = static_cast<uInt>(inN);
        if (z.total_out + 64 > out.size()) out.resize(out.size() * 2);
        const std::size_t room = std::min<std::size_t>(out.size() - z.total_out, UINT_MAX);
        z.next_out = out.data() + z.total_out;
        z.avail_out = static_cast<uInt>(room);
        // Z_FINISH is passed only once the last piece has been handed over, and the loop runs
        // until deflate answers Z_STREAM_END.
        const bool last = taken + inN == in.size();
        rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        // Input deflate did not consume is offered again on the next round.
        taken += inN - z.avail_in;
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// ok records that inflateInit2 succeeded; ended latches once the stream has been read to its end.
struct InflateStream::State {
    z_stream z{};
    bool ok = false;
    bool ended = false;
};

InflateStream::InflateStream(bool raw) : state_(std::make_unique<State>()) {
    // Negative window bits select raw deflate with no zlib header or check value.
    state_->ok = inflateInit2(&state_->z, raw ? -MAX_WBITS : MAX_WBITS) == Z_OK;
}

InflateStream::~InflateStream() {
    if (state_->ok) inflateEnd(&state_->z);
}

Result<InflateStream::Step> InflateStream::step(std::span<const std::uint8_t> in,
                                                std::span<std::uint8_t> out,
                                                const std::string& file) {
    Step s;
    if (!state_->ok) return damaged(file, -1, "zlib could not start");
    // Once ended, every further call reports ended with nothing taken or written.
    if (state_->ended) {
        s.ended = true;
        return s;
    }
    z_stream& z = state_->z;
    // Lengths past UINT_MAX are clamped, so the caller resubmits the rest using taken.
    const uInt inN = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT_MAX));
    const uInt outN = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT_MAX));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = inN;
    z.next_out = out.data();
    z.avail_out = outN;
    int rc = inflate(&z, Z_NO_FLUSH);
    s.taken = inN - z.avail_in;
    s.written = outN - z.avail_out;
    if (rc == Z_STREAM_END) {
        state_->ended = true;
        s.ended = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return damaged(file, -1, z.msg ? z.msg : "not a zlib stream");
    }
    return s;
}

}  // namespace hd
