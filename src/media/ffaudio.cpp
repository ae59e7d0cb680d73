/*
 * Decodes sounds held in memory with FFmpeg's libraries. decodeWithFfmpeg first checks a RIFF WAVE
 * file's chunk sizes itself, then hands the bytes to decodeSoundTrack. That function opens a
 * demuxer over a MemoryInput, picks the best audio stream, and feeds its packets to the decoder.
 * It converts each decoded frame with libswresample to packed signed 16-bit samples, at the
 * stream's own rate and channel layout. Every FFmpeg object is held in a unique_ptr with one of
 * the deleters below, so each early error return frees what was made.
 */
#include <memory>

#include "ffmemory.h"
#include "ffmodule.h"
#include "reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace hd::ff {
namespace {

using media::ffError;
using media::MemoryInput;

// Each deleter takes its own copy of the pointer because FFmpeg's free functions want its address
// in order to null it.
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

// The chunks of a RIFF WAVE file must lie inside it: FFmpeg would read a
// data chunk that claims more than the file holds as far as the bytes go and
// call it done.
Result<void> checkRiffChunks(std::span<const std::uint8_t> bytes, const std::string& file) {
    // Starts at offset 12, past the RIFF header, which is not checked here. Each pass reads an
    // 8-byte chunk head.
    LeReader r(bytes, 12);
    bool sawData = false;
    while (r.remaining() >= 8) {
        const std::size_t at = r.pos();
        const auto id = r.text(4);
        // Dereferenced unchecked: the loop condition leaves at least 8 bytes for the id and the
        // size.
        const std::uint32_t size = *r.u32();
        if (size > r.remaining())
            return Error::make(kInputPastEnd, file,
                               "chunk \"" + *id + "\" of " + std::to_string(size) +
                                   " bytes runs past the end of the " +
                                   std::to_string(bytes.size()) + "-byte data",
                               static_cast<std::int64_t>(at));
        if (*id == "data") sawData = true;
        // Odd-sized chunks carry a pad byte. It is skipped only when more bytes follow the chunk,
        // so an odd last chunk that ends exactly at the file's end is accepted.
        r.seek(r.pos() + size + (size & 1 && r.remaining() > size ? 1 : 0));
    }
    // A file with no chunk heads past offset 12 also fails here.
    if (!sawData)
        return Error::make(kInputPastEnd, file, "a RIFF WAVE file without a data chunk", 12);
    return {};
}

}  // namespace

Result<Sound> decodeWithFfmpeg(std::span<const std::uint8_t> bytes, const std::string& file,
                               SoundKind kind) {
    if (kind == SoundKind::Riff) {
        auto ok = checkRiffChunks(bytes, file);
        if (!ok) return ok.error();
    }
    // Only Ogg gets the ogg demuxer; every other kind is read as wav. Passing true makes a file
    // without an audio stream an error.
    return decodeSoundTrack(bytes, file, kind == SoundKind::Ogg ? "ogg" : "wav", true);
}

Result<Sound> decodeSoundTrack(std::span<const std::uint8_t> bytes, const std::string& file,
                               const char* format, bool required) {
    auto in = MemoryInput::open(bytes, file, format);
    if (!in) return in.error();
    AVFormatContext* fmt = (*in)->context();
    const AVCodec* codec = nullptr;
    // Also sets codec to a decoder for the chosen stream. A stream with no decoder leaves it null,
    // which the check below catches.
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    // Only a missing stream is forgiven when not required; any other failure still gives an error.
    if (!required && index == AVERROR_STREAM_NOT_FOUND) return Sound{};
    if (index < 0 || !codec)
        return Error::make(kDeviceIo, file, "no sound stream FFmpeg decodes: " + ffError(index), 0);
    AVStream* stream = fmt->streams[index];

    std::unique_ptr<AVCodecContext, CodecFree> dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), stream->codecpar) < 0)
        return Error::make(kDeviceIo, file, "FFmpeg cannot set up its decoder", 0);
    int rc = avcodec_open2(dec.get(), codec, nullptr);
    if (rc < 0)
        return Error::make(kDeviceIo, file, "FFmpeg cannot open its decoder: " + ffError(rc), 0);
    const int channels = dec->ch_layout.nb_channels;
    // The same limits that decodeAcm applies: more than 8 channels, or no rate, is refused before
    // any decoding.
    if (channels <= 0 || channels > 8 || dec->sample_rate <= 0)
        return Error::make(kDeviceIo, file,
                           std::to_string(channels) + " channels at " +
                               std::to_string(dec->sample_rate) + " samples a second",
                           0);

    Sound s;
    s.channels = channels;
    s.rate = dec->sample_rate;
    std::unique_ptr<SwrContext, SwrFree> swr;
    {
        SwrContext* raw = nullptr;
        // Both sides have the same layout and rate, so only the sample format changes, to packed
        // 16-bit.
        rc = swr_alloc_set_opts2(&raw, &dec->ch_layout, AV_SAMPLE_FMT_S16, dec->sample_rate,
                                 &dec->ch_layout, dec->sample_fmt, dec->sample_rate, 0, nullptr);
        // raw is handed to swr before the check, so it is freed even when setup or swr_init fails.
        swr.reset(raw);
        if (rc < 0 || swr_init(swr.get()) < 0)
            return Error::make(kDeviceIo, file, "FFmpeg cannot convert its samples", 0);
    }

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!packet || !frame) return Error::make(kDeviceIo, file, "out of memory for FFmpeg", 0);

    // Pulls every frame the decoder has ready. EAGAIN (it needs another packet) and EOF (it is
    // flushed) both end the drain without error.
    auto drain = [&]() -> Result<void> {
        while (true) {
            rc = avcodec_receive_frame(dec.get(), frame.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            if (rc < 0)
                return Error::make(kDeviceIo, file, "damaged sound data: " + ffError(rc), 0);
            const std::uint64_t more = static_cast<std::uint64_t>(frame->nb_samples) * channels;
            // Checked before the resize, so a damaged stream cannot grow the vector past
            // kMaxSoundSamples.
            if (s.samples.size() + more > kMaxSoundSamples)
                return Error::make(kDeviceIo, file, "more samples than a sound may hold", 0);
            const std::size_t start = s.samples.size();
            s.samples.resize(start + more);
            auto* out = reinterpret_cast<std::uint8_t*>(s.samples.data() + start);
            // Room is frame->nb_samples per channel, since the rates match. The vector is then cut
            // back to what swr actually wrote.
            const int got = swr_convert(swr.get(), &out, frame->nb_samples,
                                        const_cast<const std::uint8_t**>(frame->extended_data),
                                        frame->nb_samples);
            // Unreferenced before the error check, so the frame's buffers are released on both
            // paths.
            av_frame_unref(frame.get());
            if (got < 0)
                return Error::make(kDeviceIo, file, "FFmpeg cannot convert its samples", 0);
            s.samples.resize(start + static_cast<std::size_t>(got) * channels);
        }
    };

    while ((rc = av_read_frame(fmt, packet.get())) >= 0) {
        if (packet->stream_index == index) {
            rc = avcodec_send_packet(dec.get(), packet.get());
            av_packet_unref(packet.get());
            if (rc < 0 && rc != AVERROR(EAGAIN))
                return Error::make(kDeviceIo, file, "damaged sound data: " + ffError(rc), 0);
            auto ok = drain();
            if (!ok) return ok.error();
        } else {
            av_packet_unref(packet.get());
        }
    }
    // Any read failure other than end of file counts as a cut stream, and the samples decoded so
    // far are dropped with it.
    if (rc != AVERROR_EOF)
        return Error::make(kInputPastEnd, file, "the sound stream is cut: " + ffError(rc), 0);
    // A null packet puts the decoder into flush mode; the last drain collects the frames it still
    // held.
    avcodec_send_packet(dec.get(), nullptr);
    auto ok = drain();
    if (!ok) return ok.error();
    return s;
}

}  // namespace hd::ff
