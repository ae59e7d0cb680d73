/*
 * Builds an Interplay MVE stream byte by byte from an MveSpec. Chunk gathers operations in its own
 * buffer, and appendTo then writes the body's length and the chunk type ahead of that body.
 * mveBytes emits, in order: the header, a video set-up chunk, an audio set-up chunk when there are
 * channels, one chunk per colour, and two closing chunks.
 */
#include "moviewriter.h"

#include <algorithm>
#include <string_view>

namespace hd::testing {
namespace {

enum ChunkType : std::uint16_t {
    kInitAudio = 0,
    kInitVideo = 2,
    kVideo = 3,
    kShutdown = 4,
    kEnd = 5
};

enum Opcode : std::uint8_t {
    kEndOfStream = 0x00,
    kEndOfChunk = 0x01,
    kCreateTimer = 0x02,
    kInitAudioBuffers = 0x03,
    kStartAudio = 0x04,
    kInitVideoBuffers = 0x05,
    kSendBuffer = 0x07,
    kAudioFrame = 0x08,
    kInitVideoMode = 0x0A,
    kSetPalette = 0x0C,
    kSetDecodingMap = 0x0F,
    kVideoData = 0x11,
};

// Each op is a 16-bit payload length, the opcode, a version and the payload; the length counts
// only the payload. All ops must be added before appendTo, which reads the body's size once.
class Chunk {
  public:
    void op(Opcode type, std::uint8_t version, const Bytes& data) {
        appendLe16(body_, static_cast<std::uint32_t>(data.size()));
        body_.push_back(type);
        body_.push_back(version);
        body_.insert(body_.end(), data.begin(), data.end());
    }
    void appendTo(Bytes& out, ChunkType type) const {
        appendLe16(out, static_cast<std::uint32_t>(body_.size()));
        appendLe16(out, type);
        out.insert(out.end(), body_.begin(), body_.end());
    }

  private:
    Bytes body_;
};

}  // namespace

Bytes mveBytes(const MveSpec& layout) {
    // The signature, then the format's magic numbers 0x001A, 0x0100, 0x1133.
    constexpr std::string_view header{"Interplay MVE File\x1A\0\x1A\0\0\x01\x33\x11", 26};
    Bytes out(header.begin(), header.end());

    // The block grid is 8 x 8 pixels, so the default 64 x 48 gives 8 columns and 6 rows; pixels
    // past a multiple of 8 are dropped.
    const int columns = layout.width / 8, rows = layout.height / 8;
    {
        Chunk c;
        Bytes timer;
        appendLe32(timer, static_cast<std::uint32_t>(layout.microsecondsPerPicture));
        appendLe16(timer, 1);
        c.op(kCreateTimer, 0, timer);
        Bytes buffers;
        appendLe16(buffers, static_cast<std::uint32_t>(columns));
        appendLe16(buffers, static_cast<std::uint32_t>(rows));
        appendLe16(buffers, 1);  // buffers
        c.op(kInitVideoBuffers, 1, buffers);
        Bytes mode;
        appendLe16(mode, static_cast<std::uint32_t>(layout.width));
        appendLe16(mode, static_cast<std::uint32_t>(layout.height));
        appendLe16(mode, 0);
        c.op(kInitVideoMode, 0, mode);
        c.op(kEndOfChunk, 0, {});
        c.appendTo(out, kInitVideo);
    }
    const std::size_t pictures = layout.colours.size();
    if (layout.channels > 0) {
        Chunk c;
        Bytes audio;
        appendLe16(audio, 0);
        appendLe16(audio, (layout.channels == 2 ? 1u : 0u) | 2u);  // stereo, 16 bits
        appendLe16(audio, static_cast<std::uint32_t>(layout.rate));
        appendLe16(audio, 0);  // the smallest buffer
        c.op(kInitAudioBuffers, 0, audio);
        c.op(kEndOfChunk, 0, {});
        c.appendTo(out, kInitAudio);
    }

    // Counts whole sample frames: 1000 samples over 2 channels gives 500. Without sound it is 0,
    // and no picture chunk gets an audio op.
    const std::size_t frames =
        layout.channels > 0 ? layout.samples.size() / static_cast<std::size_t>(layout.channels) : 0;
    for (std::size_t k = 0; k < pictures; ++k) {
        Chunk c;
        if (k == 0) {
            Bytes palette;
            appendLe16(palette, 0);
            // The palette goes once, in the first picture's chunk, starting at entry 0 with one
            // entry per picture, so picture k can name entry k.
            appendLe16(palette, static_cast<std::uint32_t>(pictures));
            for (std::uint32_t rgb : layout.colours)
                for (int shift : {16, 8, 0})
                    palette.push_back(static_cast<std::uint8_t>(((rgb >> shift) & 0xFF) >> 2));
            c.op(kSetPalette, 0, palette);
        }
        const std::size_t blocks = static_cast<std::size_t>(columns) * rows;
        // Two blocks share one byte of codes, so the count rounds up: 48 blocks take 24 bytes, 7
        // take 4.
        c.op(kSetDecodingMap, 0, Bytes((blocks + 1) / 2, 0xEE));  // every block one colour
        Bytes video(14, 0);
        // After 14 zero bytes, each block gets one byte, the index k, so the whole picture is
        // colour k.
        video.insert(video.end(), blocks, static_cast<std::uint8_t>(k));
        c.op(kVideoData, 0, video);
        if (frames > 0) {
            // Integer division makes the ranges meet end to end and cover every frame: 500 frames
            // over 3 pictures give 0-166, 166-333 and 333-500.
            const std::size_t from = frames * k / pictures, to = frames * (k + 1) / pictures;
            Bytes sound;
            appendLe16(sound, static_cast<std::uint32_t>(k));  // sequence
            appendLe16(sound, 1);                              // stream mask
            const auto n = (to - from) * static_cast<std::size_t>(layout.channels);
            // The length is in bytes, two per sample.
            appendLe16(sound, static_cast<std::uint32_t>(n * 2));
            for (std::size_t i = 0; i < n; ++i)
                appendLe16(sound,
                           static_cast<std::uint16_t>(layout.samples[from * layout.channels + i]));
            // The start op comes once, ahead of the first picture's sound.
            if (k == 0) c.op(kStartAudio, 0, {});
            c.op(kAudioFrame, 0, sound);
        }
        Bytes send;
        appendLe16(send, 0);
        appendLe16(send, 0);
        appendLe16(send, 0);
        c.op(kSendBuffer, 1, send);
        c.op(kEndOfChunk, 0, {});
        c.appendTo(out, kVideo);
    }
    // FFmpeg takes the stream for damaged unless it closes with both.
    for (ChunkType type : {kShutdown, kEnd}) {
        Chunk end;
        end.op(kEndOfStream, 0, {});
        end.appendTo(out, type);
    }
    return out;
}

}  // namespace hd::testing
