/*
 * Runs FFmpeg's libraries entirely in memory as an independent check for the media tests. It can
 * decode an ACM stream with FFmpeg's own decoder, encode 16-bit samples into a named container and
 * codec, build a movie of solid-colour frames with optional audio, and read a movie back into a
 * summary of its streams, middle-pixel colours and audio sample count. Muxers write through
 * writeBytes and seekBytes into a Growing buffer, and the reader pulls through readBytes and
 * seekIn over a Reading view, so no file is touched. Each helper returns nullopt when FFmpeg lacks
 * a codec or a step fails, which lets callers skip instead of fail.
 */
#include "ffhelpers.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace hd::testing {

// Splits the stream at byte 14: the first 14 bytes go to the decoder as extradata, and the rest is
// sent as one packet. Returns nullopt if there is no decoder, the stream is shorter than the
// header, the decoder will not open, or sending fails with anything but EAGAIN.
std::optional<std::vector<std::int16_t>> ffmpegAcmSamples(const std::vector<std::uint8_t>& acm) {
    // Keeps FFmpeg from printing when it refuses a stream the tests feed it on purpose.
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_INTERPLAY_ACM);
    if (!codec || acm.size() < 14) return std::nullopt;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    // The zeroed padding lets the decoder's bit reader run past the 14 header bytes without
    // reading outside the allocation.
    c->extradata = static_cast<std::uint8_t*>(av_mallocz(14 + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(c->extradata, acm.data(), 14);
    c->extradata_size = 14;
    // The channel count is little-endian in bytes 8 and 9, so bytes 02 00 give 2 channels. Bytes
    // 10 and 11 give the rate the same way, so 44 AC gives 44100.
    av_channel_layout_default(&c->ch_layout, acm[8] | acm[9] << 8);
    c->sample_rate = acm[10] | acm[11] << 8;
    std::optional<std::vector<std::int16_t>> out;
    if (avcodec_open2(c, codec, nullptr) == 0) {
        out.emplace();
        AVPacket* p = av_packet_alloc();
        AVFrame* f = av_frame_alloc();
        const std::size_t size = acm.size() - 14;
        // The packet is copied into a zero-padded buffer for the same over-read reason as the
        // extradata.
        std::vector<std::uint8_t> data(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy(data.data(), acm.data() + 14, size);
        p->data = data.data();
        p->size = static_cast<int>(size);
        // Appends each frame as interleaved 16-bit values, nb_samples times channels of them. The
        // cast assumes the decoder's output format is packed s16.
        auto receive = [&] {
            while (avcodec_receive_frame(c, f) == 0) {
                const auto* s = reinterpret_cast<const std::int16_t*>(f->data[0]);
                out->insert(out->end(), s, s + f->nb_samples * f->ch_layout.nb_channels);
            }
        };
        // The decoder takes what it can of a packet at each call.
        for (int guard = 0; guard < 100000; ++guard) {
            // The same packet is sent again after EAGAIN, once the ready frames are drained. Any
            // other error discards everything gathered, and the guard caps the retries at 100000.
            const int rc = avcodec_send_packet(c, p);
            receive();
            if (rc == 0) break;
            if (rc != AVERROR(EAGAIN)) {
                out.reset();
                break;
            }
        }
        if (out) {
            // A null packet puts the decoder into draining, so frames it still holds are received.
            avcodec_send_packet(c, nullptr);
            receive();
        }
        // The packet has no buf of its own, so clearing the pointer keeps av_packet_free away from
        // the vector's storage.
        p->data = nullptr;
        av_packet_free(&p);
        av_frame_free(&f);
    }
    avcodec_free_context(&c);
    return out;
}

namespace {

// Output sink shared with a muxer. Bytes grow to cover the furthest write, and pos is the write
// position, which seeks may move back so that earlier bytes are overwritten.
struct Growing {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
};

// FFmpeg 5.1's writer callback takes a buffer that is not const.
int writeBytes(void* opaque, std::uint8_t* buf, int size) {
    auto* g = static_cast<Growing*>(opaque);
    // A write past the end grows the buffer first. For example, pos 10 and size 4 on 12 bytes
    // resizes to 14, while a write that fits just overwrites.
    if (g->pos + size > g->bytes.size()) g->bytes.resize(g->pos + size);
    std::memcpy(g->bytes.data() + g->pos, buf, size);
    g->pos += size;
    return size;
}

std::int64_t seekBytes(void* opaque, std::int64_t offset, int whence) {
    auto* g = static_cast<Growing*>(opaque);
    // AVSEEK_SIZE asks only for the length. The AVSEEK_FORCE bit is masked off, and any whence
    // other than SEEK_SET or SEEK_CUR is treated as SEEK_END. No bounds are checked here.
    if (whence & AVSEEK_SIZE) return static_cast<std::int64_t>(g->bytes.size());
    if ((whence & ~AVSEEK_FORCE) == SEEK_SET)
        g->pos = offset;
    else if ((whence & ~AVSEEK_FORCE) == SEEK_CUR)
        g->pos += offset;
    else
        g->pos = g->bytes.size() + offset;
    return static_cast<std::int64_t>(g->pos);
}

// Flushes a muxer writing into Growing bytes and frees it with its I/O context.
void closeOutput(AVFormatContext* fmt) {
    // Flushing first moves buffered bytes into Growing. The buffer is freed separately because
    // avio_context_free does not free it.
    avio_flush(fmt->pb);
    av_freep(&fmt->pb->buffer);
    avio_context_free(&fmt->pb);
    avformat_free_context(fmt);
}

}  // namespace

// Encodes interleaved 16-bit samples with the named encoder into the named container. It feeds
// frame_size chunks through swresample into the encoder's first sample format, then drains, writes
// the trailer and hands back the bytes written.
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
    // The encoder's first listed sample format is used, and swresample converts from s16 to it at
    // the same rate and layout.
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    c->time_base = AVRational{1, rate};
    if (codecName == "libvorbis")
        c->global_quality = 5 * FF_QP2LAMBDA, c->flags |= AV_CODEC_FLAG_QSCALE;
    // Some containers store codec headers once, and the encoder must be told before it opens.
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = avcodec_open2(c, codec, nullptr) == 0 &&
              avcodec_parameters_from_context(st->codecpar, c) >= 0;
    // The muxer may change this time base in write_header, which is why drain rescales each
    // packet's timestamps.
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
    // An encoder that reports no fixed frame size is fed 1024 frames at a time.
    const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    // Counts whole frames only. For example, 2049 stereo samples give 1024 frames, and the odd
    // sample is dropped.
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
        // The pts counts frames, which matches the 1/rate time base.
        f->pts = static_cast<std::int64_t>(at);
        ok = av_frame_get_buffer(f, 0) >= 0;
        const auto* in = reinterpret_cast<const std::uint8_t*>(samples.data() + at * channels);
        // At equal rates the converter should return exactly n samples, so any other count fails
        // the encode.
        ok = ok && swr_convert(swr, f->data, n, &in, n) == n;
        ok = ok && avcodec_send_frame(c, f) >= 0;
        drain();
    }
    // Flushing and the trailer run only on success, but the cleanup below runs either way.
    if (ok) {
        avcodec_send_frame(c, nullptr);
        drain();
        ok = av_write_trailer(fmt) >= 0;
    }
    av_frame_free(&f);
    av_packet_free(&p);
    swr_free(&swr);
    avcodec_free_context(&c);
    closeOutput(fmt);
    if (!ok) return std::nullopt;
    return std::move(out.bytes);
}

namespace {

// Read-only view for the demuxer. It does not own the bytes, which must outlive the I/O context.
struct Reading {
    const std::vector<std::uint8_t>* bytes;
    std::size_t pos = 0;
};

int readBytes(void* opaque, std::uint8_t* buf, int size) {
    auto* r = static_cast<Reading*>(opaque);
    // Takes as much as remains, up to size. Reaching the end returns AVERROR_EOF rather than 0.
    const std::size_t n = std::min<std::size_t>(size, r->bytes->size() - r->pos);
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buf, r->bytes->data() + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

std::int64_t seekIn(void* opaque, std::int64_t offset, int whence) {
    auto* r = static_cast<Reading*>(opaque);
    if (whence & AVSEEK_SIZE) return static_cast<std::int64_t>(r->bytes->size());
    // The base is pos, the size or 0 for SEEK_CUR, SEEK_END and anything else. Targets outside 0
    // to size are refused with -1, and pos is left unchanged.
    std::int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_CUR ? static_cast<std::int64_t>(r->pos)
                        : (whence & ~AVSEEK_FORCE) == SEEK_END
                            ? static_cast<std::int64_t>(r->bytes->size())
                            : 0;
    if (base + offset < 0 || base + offset > static_cast<std::int64_t>(r->bytes->size())) return -1;
    r->pos = static_cast<std::size_t>(base + offset);
    return base + offset;
}

}  // namespace

// Builds a movie with one video frame per entry of colours, each frame filled with that 0xRRGGBB
// colour. Audio from samples is added only when samples is non-empty. All video is sent and
// flushed before any audio.
std::optional<std::vector<std::uint8_t>> ffmpegMovie(const MovieSpec& m) {
    const AVCodec* vc = avcodec_find_encoder_by_name(m.vcodec.c_str());
    const AVCodec* ac =
        m.samples.empty() ? nullptr : avcodec_find_encoder_by_name(m.acodec.c_str());
    if (!vc || (!m.samples.empty() && !ac)) return std::nullopt;
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, m.format.c_str(), nullptr) < 0)
        return std::nullopt;
    Growing out;
    fmt->pb = avio_alloc_context(static_cast<unsigned char*>(av_malloc(4096)), 4096, 1, &out,
                                 nullptr, writeBytes, seekBytes);
    AVCodecContext* v = avcodec_alloc_context3(vc);
    v->width = m.width;
    v->height = m.height;
    // The first pixel format the encoder lists. An encoder that lists none gets YUV420P.
    v->pix_fmt = vc->pix_fmts ? vc->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    v->time_base = AVRational{1, m.fps};
    v->framerate = AVRational{m.fps, 1};
    v->bit_rate = 400000;
    v->gop_size = 5;
    v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = avcodec_open2(v, vc, nullptr) == 0;
    AVStream* vs = avformat_new_stream(fmt, nullptr);
    ok = ok && avcodec_parameters_from_context(vs->codecpar, v) >= 0;
    vs->time_base = v->time_base;
    AVCodecContext* a = nullptr;
    AVStream* as = nullptr;
    if (ac) {
        a = avcodec_alloc_context3(ac);
        av_channel_layout_default(&a->ch_layout, m.channels);
        a->sample_rate = m.rate;
        a->sample_fmt = ac->sample_fmts ? ac->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        a->time_base = AVRational{1, m.rate};
        // The audio encoder runs in fixed-quality mode at quality 4.
        a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_QSCALE;
        a->global_quality = 4 * FF_QP2LAMBDA;
        ok = ok && avcodec_open2(a, ac, nullptr) == 0;
        as = avformat_new_stream(fmt, nullptr);
        ok = ok && avcodec_parameters_from_context(as->codecpar, a) >= 0;
        as->time_base = a->time_base;
    }
    ok = ok && avformat_write_header(fmt, nullptr) >= 0;
    AVPacket* p = av_packet_alloc();
    auto send = [&](AVCodecContext* c, AVStream* st, AVFrame* f) {
        if (avcodec_send_frame(c, f) < 0) return false;
        while (avcodec_receive_packet(c, p) == 0) {
            av_packet_rescale_ts(p, c->time_base, st->time_base);
            p->stream_index = st->index;
            if (av_interleaved_write_frame(fmt, p) < 0) return false;
        }
        return true;
    };
    SwsContext* sws = sws_getContext(m.width, m.height, AV_PIX_FMT_RGB24, m.width, m.height,
                                     v->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(m.width) * m.height * 3);
    for (std::size_t k = 0; ok && k < m.colours.size(); ++k) {
        for (std::size_t i = 0; i < rgb.size(); i += 3) {
            // Splits 0xRRGGBB into bytes. For example, 0x112233 fills every pixel with 0x11, 0x22,
            // 0x33.
            rgb[i] = static_cast<std::uint8_t>(m.colours[k] >> 16);
            rgb[i + 1] = static_cast<std::uint8_t>(m.colours[k] >> 8);
            rgb[i + 2] = static_cast<std::uint8_t>(m.colours[k]);
        }
        AVFrame* f = av_frame_alloc();
        f->format = v->pix_fmt;
        f->width = m.width;
        f->height = m.height;
        // Frame k gets pts k in the 1/fps time base.
        f->pts = static_cast<std::int64_t>(k);
        ok = av_frame_get_buffer(f, 0) >= 0;
        const std::uint8_t* src[1] = {rgb.data()};
        const int stride[1] = {m.width * 3};
        if (ok) sws_scale(sws, src, stride, 0, m.height, f->data, f->linesize);
        ok = ok && send(v, vs, f);
        av_frame_free(&f);
    }
    // Video is flushed before audio starts, and av_interleaved_write_frame orders the two streams'
    // packets by time.
    ok = ok && send(v, vs, nullptr);
    if (a) {
        const int size = a->frame_size > 0 ? a->frame_size : 1024;
        SwrContext* swr = nullptr;
        swr_alloc_set_opts2(&swr, &a->ch_layout, a->sample_fmt, m.rate, &a->ch_layout,
                            AV_SAMPLE_FMT_S16, m.rate, 0, nullptr);
        swr_init(swr);
        // The audio is fed in frame_size chunks, and the last chunk may be short.
        const std::size_t frames = m.samples.size() / m.channels;
        for (std::size_t at = 0; ok && at < frames; at += size) {
            const int n = static_cast<int>(std::min<std::size_t>(size, frames - at));
            AVFrame* f = av_frame_alloc();
            f->format = a->sample_fmt;
            f->nb_samples = n;
            f->sample_rate = m.rate;
            av_channel_layout_copy(&f->ch_layout, &a->ch_layout);
            f->pts = static_cast<std::int64_t>(at);
            ok = av_frame_get_buffer(f, 0) >= 0;
            const auto* in =
                reinterpret_cast<const std::uint8_t*>(m.samples.data() + at * m.channels);
            ok = ok && swr_convert(swr, f->data, n, &in, n) == n && send(a, as, f);
            av_frame_free(&f);
        }
        ok = ok && send(a, as, nullptr);
        swr_free(&swr);
    }
    ok = ok && av_write_trailer(fmt) >= 0;
    sws_freeContext(sws);
    av_packet_free(&p);
    avcodec_free_context(&v);
    // When there is no audio, a is null, and avcodec_free_context accepts a pointer to null.
    avcodec_free_context(&a);
    closeOutput(fmt);
    if (!ok) return std::nullopt;
    return std::move(out.bytes);
}

// Opens the bytes as input through readBytes and seekIn and picks the best video and audio
// streams. It decodes every packet, summing audio samples and recording the middle pixel of each
// video frame as 0xRRGGBB. Returns nullopt if the container cannot be opened or probed.
std::optional<MovieFacts> ffmpegMovieFacts(const std::vector<std::uint8_t>& bytes) {
    Reading r{&bytes};
    AVFormatContext* fmt = avformat_alloc_context();
    // The write flag is 0 and only read and seek callbacks are given, so this context reads only.
    fmt->pb = avio_alloc_context(static_cast<unsigned char*>(av_malloc(4096)), 4096, 0, &r,
                                 readBytes, nullptr, seekIn);
    // The context is kept apart because avformat_close_input does not free a caller-supplied pb.
    AVIOContext* pb = fmt->pb;
    std::optional<MovieFacts> facts;
    const bool opened = avformat_open_input(&fmt, nullptr, nullptr, nullptr) == 0;
    if (opened && avformat_find_stream_info(fmt, nullptr) >= 0) {
        facts.emplace();
        facts->format = fmt->iformat->name;
        AVCodecContext* dec[2] = {nullptr, nullptr};
        int index[2] = {-1, -1};
        for (int t = 0; t < 2; ++t) {
            const AVCodec* c = nullptr;
            // Pass t 0 looks for video and pass 1 for audio. A missing stream leaves index -1 and
            // no decoder.
            index[t] = av_find_best_stream(fmt, t == 0 ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO,
                                           -1, -1, &c, 0);
            if (index[t] < 0) continue;
            dec[t] = avcodec_alloc_context3(c);
            avcodec_parameters_to_context(dec[t], fmt->streams[index[t]]->codecpar);
            avcodec_open2(dec[t], c, nullptr);
            (t == 0 ? facts->vcodec : facts->acodec) = c->name;
        }
        if (dec[0]) {
            facts->width = dec[0]->width;
            facts->height = dec[0]->height;
        }
        if (dec[1]) {
            facts->channels = dec[1]->ch_layout.nb_channels;
            facts->rate = dec[1]->sample_rate;
        }
        AVPacket* p = av_packet_alloc();
        AVFrame* f = av_frame_alloc();
        auto drain = [&](int t) {
            while (avcodec_receive_frame(dec[t], f) == 0) {
                if (t == 1) {
                    facts->samples += f->nb_samples;
                } else {
                    // Each frame is converted to RGB24 so the pixel can be read whatever the
                    // decoder's output format.
                    SwsContext* rgb = sws_getContext(
                        f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                        f->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
                    std::vector<std::uint8_t> all(static_cast<std::size_t>(f->width) * f->height *
                                                  3);
                    std::uint8_t* dst[1] = {all.data()};
                    const int dstStride[1] = {f->width * 3};
                    sws_scale(rgb, f->data, f->linesize, 0, f->height, dst, dstStride);
                    sws_freeContext(rgb);
                    // The middle pixel.
                    const std::size_t mid =
                        (static_cast<std::size_t>(f->height / 2) * f->width + f->width / 2) * 3;
                    const std::uint8_t* row = all.data();
                    // Packs the pixel back as 0xRRGGBB. For example, in a 4 by 2 frame the middle
                    // index is (1*4+2)*3 = 18.
                    facts->colours.push_back(std::uint32_t{row[mid]} << 16 |
                                             std::uint32_t{row[mid + 1]} << 8 | row[mid + 2]);
                }
                av_frame_unref(f);
            }
        };
        // Each packet goes to the decoder of its stream, and packets of other streams are dropped.
        while (av_read_frame(fmt, p) >= 0) {
            for (int t = 0; t < 2; ++t)
                if (dec[t] && p->stream_index == index[t]) {
                    avcodec_send_packet(dec[t], p);
                    drain(t);
                }
            av_packet_unref(p);
        }
        for (int t = 0; t < 2; ++t)
            if (dec[t]) {
                // A null packet flushes the decoder's held frames before it is freed.
                avcodec_send_packet(dec[t], nullptr);
                drain(t);
                avcodec_free_context(&dec[t]);
            }
        av_packet_free(&p);
        av_frame_free(&f);
    }
    if (opened) avformat_close_input(&fmt);
    // Freed after closing the input, in the same order as closeOutput: the current buffer first,
    // then the context.
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    return facts;
}

}  // namespace hd::testing
