// FFmpeg's demuxers reading a resource's bytes from memory: an I/O context
// over a span, never a temporary file. Shared by the sounds and the movies.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "error.h"

struct AVFormatContext;
struct AVIOContext;

namespace hd::media {

// The text of an FFmpeg error code.
std::string ffError(int code);

// The position an I/O context's seek asks for, from pos in bytes of size, or
// a negative FFmpeg error when whence is none FFmpeg defines; AVSEEK_SIZE is
// the caller's to answer.
std::int64_t seekTarget(std::int64_t offset, int whence, std::size_t pos, std::int64_t size);

// An open demuxer over bytes that outlive it.
class MemoryInput {
  public:
    // `format` names the demuxer ("wav", "ogg", ...); empty lets FFmpeg probe.
    static Result<std::unique_ptr<MemoryInput>> open(std::span<const std::uint8_t> bytes,
                                                     const std::string& file, const char* format);
    ~MemoryInput();
    MemoryInput(const MemoryInput&) = delete;
    MemoryInput& operator=(const MemoryInput&) = delete;

    AVFormatContext* context() const { return fmt_; }

  private:
    MemoryInput() = default;
    static int read(void* opaque, std::uint8_t* buf, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    AVIOContext* io_ = nullptr;
    AVFormatContext* fmt_ = nullptr;
};

}  // namespace hd::media
