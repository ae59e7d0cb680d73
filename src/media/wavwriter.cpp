/*
 * Serialises a Sound as a 44-byte 16-bit PCM RIFF WAVE header followed by its samples. header
 * validates the sound and writes each field little-endian through the put helpers, which advance a
 * shared byte pointer. wavFile appends the samples byte by byte. On a little-endian host, writeWav
 * writes the header and then the sample buffer's own memory, whose byte order already matches the
 * file.
 */
#include "wavwriter.h"

#include <bit>

namespace hd {
namespace {

void put16(std::uint8_t*& p, std::uint32_t v) {
    *p++ = static_cast<std::uint8_t>(v);
    *p++ = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t*& p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p, v >> 16);
}
void putText(std::uint8_t*& p, const char (&t)[5]) {
    for (int i = 0; i < 4; ++i)
        *p++ = static_cast<std::uint8_t>(t[i]);
}

constexpr std::uint32_t kHeader = 44;

// The header alone, or an error for a sound RIFF cannot hold.
Result<std::vector<std::uint8_t>> header(const Sound& sound, const std::string& file) {
    if (sound.channels <= 0 || sound.channels > 0xFFFF || sound.rate <= 0)
        return Error::make(kDeviceIo, file, "a sound without channels or rate");
    const std::uint64_t frames = sound.frames();
    const std::uint64_t dataBytes = frames * static_cast<std::uint64_t>(sound.channels) * 2;
    // This keeps both the data size field and the RIFF size field (36 plus the data bytes) within
    // 32 bits. For example, 2^28 samples are 2^29 bytes, well under the limit.
    if (dataBytes > 0xFFFFFFFFull - kHeader)
        return Error::make(kDeviceIo, file, "too long for a RIFF WAVE file");
    std::vector<std::uint8_t> out(kHeader);
    std::uint8_t* p = out.data();
    const auto channels = static_cast<std::uint32_t>(sound.channels);
    const auto rate = static_cast<std::uint32_t>(sound.rate);
    putText(p, "RIFF");
    // kHeader - 8 counts what follows the RIFF id and size fields: 36 header bytes plus the data.
    put32(p, static_cast<std::uint32_t>(kHeader - 8 + dataBytes));
    putText(p, "WAVE");
    putText(p, "fmt ");
    put32(p, 16);
    put16(p, 1);  // PCM
    put16(p, channels);
    put32(p, rate);
    put32(p, rate * channels * 2);  // bytes a second
    put16(p, channels * 2);         // bytes a frame
    put16(p, 16);
    putText(p, "data");
    put32(p, static_cast<std::uint32_t>(dataBytes));
    return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> wavFile(const Sound& sound, const std::string& file) {
    auto out = header(sound, file);
    if (!out) return out;
    const std::size_t n = sound.frames() * static_cast<std::size_t>(sound.channels);
    out->resize(kHeader + 2 * n);
    std::uint8_t* p = out->data() + kHeader;
    for (std::size_t i = 0; i < n; ++i)
        put16(p, static_cast<std::uint16_t>(sound.samples[i]));
    return out;
}

Result<void> writeWav(const Sound& sound, const std::string& file, OutputFile& out) {
    if constexpr (std::endian::native != std::endian::little) {
        auto bytes = wavFile(sound, file);
        if (!bytes) return bytes.error();
        return out.write(*bytes);
    } else {
        auto head = header(sound, file);
        if (!head) return head.error();
        if (auto w = out.write(*head); !w) return w;
        const std::size_t n = sound.frames() * static_cast<std::size_t>(sound.channels);
        return out.write({reinterpret_cast<const std::uint8_t*>(sound.samples.data()), 2 * n});
    }
}

}  // namespace hd
