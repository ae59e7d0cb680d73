#include "ffhelpers.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

namespace hd::testing {

std::optional<std::vector<std::int16_t>> ffmpegAcmSamples(const std::vector<std::uint8_t>& acm) {
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_INTERPLAY_ACM);
    if (!codec || acm.size() < 14) return std::nullopt;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->extradata = static_cast<std::uint8_t*>(av_mallocz(14 + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(c->extradata, acm.data(), 14);
    c->extradata_size = 14;
    av_channel_layout_default(&c->ch_layout, acm[8] | acm[9] << 8);
    c->sample_rate = acm[10] | acm[11] << 8;
    std::optional<std::vector<std::int16_t>> out;
    if (avcodec_open2(c, codec, nullptr) == 0) {
        out.emplace();
        AVPacket* p = av_packet_alloc();
        AVFrame* f = av_frame_alloc();
        const std::size_t size = acm.size() - 14;
        std::vector<std::uint8_t> data(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy(data.data(), acm.data() + 14, size);
        p->data = data.data();
        p->size = static_cast<int>(size);
        auto receive = [&] {
            while (avcodec_receive_frame(c, f) == 0) {
                const auto* s = reinterpret_cast<const std::int16_t*>(f->data[0]);
                out->insert(out->end(), s, s + f->nb_samples * f->ch_layout.nb_channels);
            }
        };
        // The decoder takes what it can of a packet at each call.
        for (int guard = 0; guard < 100000; ++guard) {
            const int rc = avcodec_send_packet(c, p);
            receive();
            if (rc == 0) break;
            if (rc != AVERROR(EAGAIN)) {
                out.reset();
                break;
            }
        }
        if (out) {
            avcodec_send_packet(c, nullptr);
            receive();
        }
        p->data = nullptr;
        av_packet_free(&p);
        av_frame_free(&f);
    }
    avcodec_free_context(&c);
    return out;
}

namespace {

struct Growing {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
};

// FFmpeg 5.1's writer callback takes a buffer that is not const.
int writeBytes(void* opaque, std::uint8_t* buf, int size) {
    auto* g = static_cast<Growing*>(opaque);
    if (g->pos + size > g->bytes.size()) g->bytes.resize(g->pos + size);
    std::memcpy(g->bytes.data() + g->pos, buf, size);
    g->pos += size;
    return size;
}

std::int64_t seekBytes(void* opaque, std::int64_t offset, int whence) {
    auto* g = static_cast<Growing*>(opaque);
    if (whence & AVSEEK_SIZE) return static_cast<std::int64_t>(g->bytes.size());
    if ((whence & ~AVSEEK_FORCE) == SEEK_SET)
        g->pos = offset;
    else if ((whence & ~AVSEEK_FORCE) == SEEK_CUR)
        g->pos += offset;
    else
        g->pos = g->bytes.size() + offset;
    return static_cast<std::int64_t>(g->pos);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ffmpegEncode(const std::string& format,
                                                      const std::string& codecName, int channels,
                                                      int rate,
                                                      const std::vector<std::int16_t>& samples) {
    const AVCodec* codec = avcodec_find_encoder_by_name(codecName.c_str());
    if (!codec) return std::nullopt;
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, format.c_str(), nullptr) < 0)
        return std::nullopt;
    Growing out;
    const int kBuf = 4096;
    fmt->pb = avio_alloc_context(static_cast<unsigned char*>(av_malloc(kBuf)), kBuf, 1, &out,
                                 nullptr, writeBytes, seekBytes);
    AVStream* st = avformat_new_stream(fmt, nullptr);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    av_channel_layout_default(&c->ch_layout, channels);
    c->sample_rate = rate;
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    c->time_base = AVRational{1, rate};
    if (codecName == "libvorbis")
        c->global_quality = 5 * FF_QP2LAMBDA, c->flags |= AV_CODEC_FLAG_QSCALE;
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = avcodec_open2(c, codec, nullptr) == 0 &&
              avcodec_parameters_from_context(st->codecpar, c) >= 0;
    st->time_base = c->time_base;
    ok = ok && avformat_write_header(fmt, nullptr) >= 0;
    SwrContext* swr = nullptr;
    ok = ok &&
         swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, rate, &c->ch_layout,
                             AV_SAMPLE_FMT_S16, rate, 0, nullptr) >= 0 &&
         swr_init(swr) >= 0;
    AVFrame* f = av_frame_alloc();
    AVPacket* p = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(c, p) == 0) {
            av_packet_rescale_ts(p, c->time_base, st->time_base);
            p->stream_index = st->index;
            av_interleaved_write_frame(fmt, p);
        }
    };
    const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    std::size_t frames = samples.size() / channels;
    // Encoders of fixed frames (the ADPCM forms) take no short last frame.
    if (!(codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)))
        frames -= frames % frameSize;
    for (std::size_t at = 0; ok && at < frames; at += frameSize) {
        const int n = static_cast<int>(std::min<std::size_t>(frameSize, frames - at));
        av_frame_unref(f);
        f->nb_samples = n;
        f->format = c->sample_fmt;
        av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
        f->sample_rate = rate;
        f->pts = static_cast<std::int64_t>(at);
        ok = av_frame_get_buffer(f, 0) >= 0;
        const auto* in = reinterpret_cast<const std::uint8_t*>(samples.data() + at * channels);
        ok = ok && swr_convert(swr, f->data, n, &in, n) == n;
        ok = ok && avcodec_send_frame(c, f) >= 0;
        drain();
    }
    if (ok) {
        avcodec_send_frame(c, nullptr);
        drain();
        ok = av_write_trailer(fmt) >= 0;
    }
    av_frame_free(&f);
    av_packet_free(&p);
    swr_free(&swr);
    avcodec_free_context(&c);
    avio_flush(fmt->pb);
    av_freep(&fmt->pb->buffer);
    avio_context_free(&fmt->pb);
    avformat_free_context(fmt);
    if (!ok) return std::nullopt;
    return std::move(out.bytes);
}

}  // namespace hd::testing
