/*
 * Lets FFmpeg demux a resource held in memory by giving it a read-only I/O context whose callbacks
 * serve bytes from a span. open builds that context, attaches it to a format context marked as
 * custom I/O, opens the demuxer and reads the stream info. After that, read and seek share one
 * cursor, pos_, over bytes_. The destructor closes the demuxer before it frees the I/O context and
 * its buffer, because the format context refers to them.
 */
#include "ffmemory.h"

#include <algorithm>
#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace hd::media {

// av_strerror fills the zeroed array, and the returned string copies it out before the array goes
// away.
std::string ffError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

int MemoryInput::read(void* opaque, std::uint8_t* buf, int size) {
    auto* self = static_cast<MemoryInput*>(opaque);
    // pos_ never passes bytes_.size(), because seek refuses targets past the end and read advances
    // by at most what is left, so this subtraction cannot wrap.
    const std::size_t left = self->bytes_.size() - self->pos_;
    if (left == 0) return AVERROR_EOF;
    // For example, with 100 bytes left and a request for 65536, the call copies 100 bytes; the
    // next call finds nothing left and reports end of file.
    const std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(size));
    std::copy_n(self->bytes_.data() + self->pos_, n, buf);
    self->pos_ += n;
    return static_cast<int>(n);
}

std::int64_t seekTarget(std::int64_t offset, int whence, std::size_t pos, std::int64_t size) {
    // AVSEEK_FORCE is masked off, so a forced seek counts as a plain one. For example, SEEK_CUR
    // with offset -10 at pos 50 gives 40.
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            return offset;
        case SEEK_CUR:
            return static_cast<std::int64_t>(pos) + offset;
        case SEEK_END:
            return size + offset;
        default:
            return AVERROR(EINVAL);
    }
}

std::int64_t MemoryInput::seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<MemoryInput*>(opaque);
    const auto size = static_cast<std::int64_t>(self->bytes_.size());
    // FFmpeg asks for the total length this way; the cursor stays where it is.
    if (whence & AVSEEK_SIZE) return size;
    const std::int64_t to = seekTarget(offset, whence, self->pos_, size);
    // A target equal to size is accepted, and the next read then reports end of file.
    if (to < 0 || to > size) return AVERROR(EINVAL);
    self->pos_ = static_cast<std::size_t>(to);
    return to;
}

Result<std::unique_ptr<MemoryInput>> MemoryInput::open(std::span<const std::uint8_t> bytes,
                                                       const std::string& file,
                                                       const char* format) {
    // FFmpeg's own messages would interleave with the caller's output; its
    // failures come back as errors naming the resource instead.
    static std::once_flag quiet;
    // The log level applies to the whole process, so setting it once is enough for every later
    // open.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    std::unique_ptr<MemoryInput> in(new MemoryInput);
    // Only the span is kept, so the bytes must stay alive as long as this object.
    in->bytes_ = bytes;
    constexpr int kBuffer = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
    if (!buffer) return Error::make(kDeviceIo, file, "out of memory for FFmpeg's reader");
    // The write flag is 0 and there is no write callback, so the context is read-only; read and
    // seek get the MemoryInput back as their opaque pointer.
    in->io_ = avio_alloc_context(buffer, kBuffer, 0, in.get(), &MemoryInput::read, nullptr,
                                 &MemoryInput::seek);
    if (!in->io_) {
        av_free(buffer);
        return Error::make(kDeviceIo, file, "out of memory for FFmpeg's reader");
    }
    in->fmt_ = avformat_alloc_context();
    // io_ is already stored, so if this returns early, the destructor still frees the I/O context
    // and its buffer.
    if (!in->fmt_) return Error::make(kDeviceIo, file, "out of memory for FFmpeg's demuxer");
    in->fmt_->pb = in->io_;
    // With this flag, avformat_close_input leaves pb alone, and the destructor frees it itself.
    in->fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // A null or empty format leaves demuxer null, which lets FFmpeg probe the bytes.
    const AVInputFormat* demuxer = format && *format ? av_find_input_format(format) : nullptr;
    int rc = avformat_open_input(&in->fmt_, nullptr, demuxer, nullptr);
    if (rc < 0) {
        in->fmt_ = nullptr;  // freed by avformat_open_input
        return Error::make(kDeviceIo, file, "FFmpeg cannot open it: " + ffError(rc), 0);
    }
    rc = avformat_find_stream_info(in->fmt_, nullptr);
    if (rc < 0) return Error::make(kDeviceIo, file, "FFmpeg finds no streams: " + ffError(rc), 0);
    return in;
}

MemoryInput::~MemoryInput() {
    if (fmt_) avformat_close_input(&fmt_);
    if (io_) {
        // The buffer is freed through io_->buffer rather than the pointer allocated above, because
        // FFmpeg may swap in a buffer of its own.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

}  // namespace hd::media
