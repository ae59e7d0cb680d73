/*
 * Converts a movie held in memory into a WebM with VP8 pictures and Vorbis sound, and also reads a
 * movie's pictures one at a time as RGBA. Transcoder::run opens the demuxer and the decoders
 * first. openOutput then builds the muxer, the encoders, the resampler and the sample queue before
 * any packet is read. Each packet then flows through decode, then picture or sound (sound goes via
 * the queue and encodeAudio), then encode, and ends up in a vector that grows as the muxer writes.
 * At the end every decoder and encoder is drained with null input, and only then is the trailer
 * written. FfMovieReader keeps a single picture decoder and reads packets only when that decoder
 * asks for more.
 */
#include <cstring>
#include <memory>

#include "ffmemory.h"
#include "ffmodule.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace hd::ff {
namespace {

using media::ffError;
using media::MemoryInput;
using media::seekTarget;

// One release function per FFmpeg type lets Owned hold any of them; the functions that take a
// pointer to a pointer get a local copy, so only the copy is nulled.
struct Freer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(SwrContext* s) const { swr_free(&s); }
    void operator()(SwsContext* s) const { sws_freeContext(s); }
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
template <typename T>
using Owned = std::unique_ptr<T, Freer>;

// The WebM being written, in memory: the muxer seeks back to finish its
// header and its index of cues.
struct Growing {
    // Points at the caller's vector. pos is where the next write lands, and after a seek back it
    // can lie before the end.
    std::vector<std::uint8_t>* bytes;
    std::size_t pos = 0;
};

int writeOut(void* opaque, std::uint8_t* buf, int size) {
    auto* g = static_cast<Growing*>(opaque);
    // A write after a seek back overwrites bytes in place; the vector grows only when a write
    // reaches past its end. For example, with 100 bytes, pos 90 and a write of 20, it grows to
    // 110.
    if (g->pos + static_cast<std::size_t>(size) > g->bytes->size())
        g->bytes->resize(g->pos + static_cast<std::size_t>(size));
    std::memcpy(g->bytes->data() + g->pos, buf, static_cast<std::size_t>(size));
    g->pos += static_cast<std::size_t>(size);
    return size;
}

std::int64_t seekOut(void* opaque, std::int64_t offset, int whence) {
    auto* g = static_cast<Growing*>(opaque);
    const auto size = static_cast<std::int64_t>(g->bytes->size());
    if (whence & AVSEEK_SIZE) return size;
    // Past the end is allowed: the next write fills the gap.
    const std::int64_t to = seekTarget(offset, whence, g->pos, size);
    // Only negative targets are refused, and that includes seekTarget's error for an unknown
    // whence.
    if (to < 0) return AVERROR(EINVAL);
    g->pos = static_cast<std::size_t>(to);
    return to;
}

struct Output {
    AVFormatContext* fmt = nullptr;
    Growing growing;
    // avformat_free_context does not release pb, so the I/O context and its buffer are freed here
    // first.
    ~Output() {
        if (!fmt) return;
        if (fmt->pb) {
            av_freep(&fmt->pb->buffer);
            avio_context_free(&fmt->pb);
        }
        avformat_free_context(fmt);
    }
};

// Holds every FFmpeg object of one conversion. run is called once per movie and fills summary_ as
// it goes.
class Transcoder {
  public:
    Transcoder(const std::string& file) : file_(file) {}

    Error fail(const std::string& what, int rc = 0) const {
        // An rc of 0 means there is no FFmpeg code to append to the message.
        return Error::make(kDeviceIo, file_, rc ? what + ": " + ffError(rc) : what, 0);
    }

    Result<MovieSummary> run(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& webm) {
        auto in = MemoryInput::open(bytes, file_, nullptr);
        if (!in) return in.error();
        AVFormatContext* ifmt = (*in)->context();
        const AVCodec* vcodec = nullptr;
        const AVCodec* acodec = nullptr;
        // When no stream fits, the negative result goes to fail, so FFmpeg's reason shows up in
        // the message.
        vIndex_ = av_find_best_stream(ifmt, AVMEDIA_TYPE_VIDEO, -1, -1, &vcodec, 0);
        if (vIndex_ < 0 || !vcodec) return fail("no picture stream FFmpeg decodes", vIndex_);
        // The sound stream is looked up as related to the chosen picture stream. If none is found,
        // acodec is cleared and the movie is converted as pictures only.
        aIndex_ = av_find_best_stream(ifmt, AVMEDIA_TYPE_AUDIO, -1, vIndex_, &acodec, 0);
        if (aIndex_ < 0) acodec = nullptr;

        vdec_.reset(avcodec_alloc_context3(vcodec));
        if (!vdec_ ||
            avcodec_parameters_to_context(vdec_.get(), ifmt->streams[vIndex_]->codecpar) < 0)
            return fail("FFmpeg cannot set up the picture decoder");
        if (int rc = avcodec_open2(vdec_.get(), vcodec, nullptr); rc < 0)
            return fail("FFmpeg cannot open the picture decoder", rc);
        if (vdec_->width <= 0 || vdec_->height <= 0 || vdec_->width > kMaxMovieSide ||
            vdec_->height > kMaxMovieSide)
            return fail("pictures of " + std::to_string(vdec_->width) + " x " +
                        std::to_string(vdec_->height));
        summary_.width = vdec_->width;
        summary_.height = vdec_->height;
        summary_.videoCodec = vcodec->name;
        if (acodec) {
            adec_.reset(avcodec_alloc_context3(acodec));
            // If any of these checks fails, the sound is dropped instead of failing the whole
            // movie; more than 8 channels counts as a failure.
            if (!adec_ ||
                avcodec_parameters_to_context(adec_.get(), ifmt->streams[aIndex_]->codecpar) < 0 ||
                avcodec_open2(adec_.get(), acodec, nullptr) < 0 || adec_->sample_rate <= 0 ||
                adec_->ch_layout.nb_channels <= 0 || adec_->ch_layout.nb_channels > 8) {
                adec_.reset();  // a movie whose sound FFmpeg cannot read keeps its pictures
                aIndex_ = -1;
            } else {
                summary_.audioCodec = acodec->name;
                summary_.channels = adec_->ch_layout.nb_channels;
                summary_.rate = adec_->sample_rate;
            }
        }

        // When FFmpeg cannot guess a rate, 15 pictures a second is assumed; this rate sets the
        // encoder's time base and the reported length.
        AVRational rate = av_guess_frame_rate(ifmt, ifmt->streams[vIndex_], nullptr);
        if (rate.num <= 0 || rate.den <= 0) rate = AVRational{15, 1};
        frameRate_ = rate;
        // The output is opened only after the decoders, because the encoders take their size,
        // layout and rate from them.
        if (auto r = openOutput(webm); !r) return r.error();

        Owned<AVPacket> packet(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!packet || !frame_) return fail("out of memory for FFmpeg");
        int rc;
        // Each packet is released before its result is checked, so it is freed on the error path
        // too; packets of other streams are skipped.
        while ((rc = av_read_frame(ifmt, packet.get())) >= 0) {
            Result<void> r;
            if (packet->stream_index == vIndex_)
                r = decode(vdec_.get(), packet.get(), true);
            else if (packet->stream_index == aIndex_)
                r = decode(adec_.get(), packet.get(), false);
            av_packet_unref(packet.get());
            if (!r) return r.error();
        }
        // Only a clean end of file counts; any other negative code means the data is damaged or
        // ends early.
        if (rc != AVERROR_EOF) return fail("the movie is cut", rc);
        // A null packet puts the decoder into draining, and every picture it was still holding
        // gets encoded.
        if (auto r = decode(vdec_.get(), nullptr, true); !r) return r.error();
        if (adec_) {
            if (auto r = decode(adec_.get(), nullptr, false); !r) return r.error();
            // After the sound decoder is drained, encodeAudio(true) empties the queue, short last
            // frame included, and the null frame that follows flushes the Vorbis encoder.
            if (auto r = encodeAudio(true); !r) return r.error();
            if (auto r = encode(aenc_.get(), nullptr, aStream_); !r) return r.error();
        }
        if (auto r = encode(venc_.get(), nullptr, vStream_); !r) return r.error();
        // This check comes after the flushes, because decoders can hold back pictures until they
        // are drained, and frames is counted in picture.
        if (summary_.frames == 0) return fail("a movie of no pictures");
        if (int w = av_write_trailer(out_.fmt); w < 0)
            return fail("FFmpeg cannot finish the WebM", w);
        avio_flush(out_.fmt->pb);
        webm.resize(out_.growing.bytes->size());
        // The length is frames times den over num. For example, 300 pictures at 15/1 gives 20
        // seconds, and at 30000/1001 gives 10.01.
        summary_.seconds = static_cast<double>(summary_.frames) * frameRate_.den / frameRate_.num;
        return summary_;
    }

  private:
    // Needs summary_'s width and height and the decoders already set up. The header is written
    // last because it needs both streams.
    Result<void> openOutput(std::vector<std::uint8_t>& webm) {
        // The vector is cleared and Growing starts at pos 0, so the WebM begins at offset 0 of the
        // caller's vector.
        webm.clear();
        out_.growing.bytes = &webm;
        if (avformat_alloc_output_context2(&out_.fmt, nullptr, "webm", nullptr) < 0 || !out_.fmt)
            return fail("this FFmpeg has no WebM writer");
        constexpr int kBuffer = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
        // The write flag is 1 and there is no read callback; writeOut and seekOut get the Growing
        // back as their opaque pointer.
        out_.fmt->pb =
            avio_alloc_context(buffer, kBuffer, 1, &out_.growing, nullptr, writeOut, seekOut);
        if (!out_.fmt->pb) {
            av_free(buffer);
            return fail("out of memory for FFmpeg's writer");
        }

        const AVCodec* vp8 = avcodec_find_encoder_by_name("libvpx");
        if (!vp8) return fail("this FFmpeg has no VP8 encoder (libvpx)");
        venc_.reset(avcodec_alloc_context3(vp8));
        venc_->width = summary_.width;
        venc_->height = summary_.height;
        venc_->pix_fmt = AV_PIX_FMT_YUV420P;
        // The time base is the inverse of the frame rate, so pts values 0, 1, 2, and so on step
        // one picture each; 15/1 gives 1/15.
        venc_->time_base = AVRational{frameRate_.den, frameRate_.num};
        venc_->framerate = frameRate_;
        venc_->bit_rate = 2'000'000;
        // The encoder puts its setup into extradata, which avcodec_parameters_from_context then
        // copies into the stream for the header.
        venc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Constant quality near the source's, at the fast end of libvpx's "good" speeds.
        AVDictionary* vopts = nullptr;
        av_dict_set(&vopts, "crf", "10", 0);
        av_dict_set(&vopts, "deadline", "good", 0);
        av_dict_set(&vopts, "cpu-used", "4", 0);
        int rc = avcodec_open2(venc_.get(), vp8, &vopts);
        // The dictionary is freed whether or not the open succeeded; any options the encoder did
        // not use are discarded.
        av_dict_free(&vopts);
        if (rc < 0) return fail("FFmpeg cannot open the VP8 encoder", rc);
        vStream_ = avformat_new_stream(out_.fmt, nullptr);
        if (!vStream_ || avcodec_parameters_from_context(vStream_->codecpar, venc_.get()) < 0)
            return fail("FFmpeg cannot add the picture stream");
        // The muxer may change the stream's time base when it writes the header, which is why
        // encode rescales every packet.
        vStream_->time_base = venc_->time_base;

        if (adec_) {
            const AVCodec* vorbis = avcodec_find_encoder_by_name("libvorbis");
            if (!vorbis) return fail("this FFmpeg has no Vorbis encoder (libvorbis)");
            aenc_.reset(avcodec_alloc_context3(vorbis));
            av_channel_layout_copy(&aenc_->ch_layout, &adec_->ch_layout);
            // If the decoder's layout is not in native order, the default layout for the same
            // channel count is used instead.
            if (aenc_->ch_layout.order != AV_CHANNEL_ORDER_NATIVE)
                av_channel_layout_default(&aenc_->ch_layout, adec_->ch_layout.nb_channels);
            aenc_->sample_rate = adec_->sample_rate;
            // Takes the first sample format the encoder lists, or planar float if it lists none.
            aenc_->sample_fmt = vorbis->sample_fmts ? vorbis->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
            aenc_->time_base = AVRational{1, adec_->sample_rate};
            // QSCALE together with global_quality makes the Vorbis encoder aim at quality level 6
            // rather than a bitrate.
            aenc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_QSCALE;
            aenc_->global_quality = 6 * FF_QP2LAMBDA;
            rc = avcodec_open2(aenc_.get(), vorbis, nullptr);
            if (rc < 0) return fail("FFmpeg cannot open the Vorbis encoder", rc);
            aStream_ = avformat_new_stream(out_.fmt, nullptr);
            if (!aStream_ || avcodec_parameters_from_context(aStream_->codecpar, aenc_.get()) < 0)
                return fail("FFmpeg cannot add the sound stream");
            aStream_->time_base = aenc_->time_base;
            SwrContext* raw = nullptr;
            // The two rates are equal, so the resampler converts only the sample format and the
            // channel layout.
            rc = swr_alloc_set_opts2(&raw, &aenc_->ch_layout, aenc_->sample_fmt, aenc_->sample_rate,
                                     &adec_->ch_layout, adec_->sample_fmt, adec_->sample_rate, 0,
                                     nullptr);
            swr_.reset(raw);
            if (rc < 0 || swr_init(swr_.get()) < 0) return fail("FFmpeg cannot convert the sound");
            // The queue starts with room for 4096 samples and grows as it is written; it turns
            // decoder frames of any length into the encoder's fixed frame size.
            fifo_.reset(av_audio_fifo_alloc(aenc_->sample_fmt, aenc_->ch_layout.nb_channels, 4096));
            if (!fifo_) return fail("out of memory for FFmpeg");
        }
        // Written only once every output stream exists.
        if (rc = avformat_write_header(out_.fmt, nullptr); rc < 0)
            return fail("FFmpeg cannot start the WebM", rc);
        return {};
    }

    // Sends one packet, or null to drain, and then takes every frame the decoder returns; frame_
    // is released after each one so it can be reused.
    Result<void> decode(AVCodecContext* dec, AVPacket* packet, bool video) {
        int rc = avcodec_send_packet(dec, packet);
        // End of file from sending means the decoder is already draining, and the loop below still
        // collects whatever it holds.
        if (rc < 0 && rc != AVERROR_EOF) return fail("damaged movie data", rc);
        while ((rc = avcodec_receive_frame(dec, frame_.get())) >= 0) {
            Result<void> r = video ? picture() : sound();
            av_frame_unref(frame_.get());
            if (!r) return r;
        }
        // EAGAIN means the decoder wants the next packet and end of file means it is empty; any
        // other code is an error.
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) return fail("damaged movie data", rc);
        return {};
    }

    Result<void> picture() {
        AVFrame* f = frame_.get();
        // Every picture must match the size found when the decoder was opened, because the encoder
        // and the converter are fixed at that size.
        if (f->width != summary_.width || f->height != summary_.height)
            return fail("a picture of " + std::to_string(f->width) + " x " +
                        std::to_string(f->height) + " in a movie of " +
                        std::to_string(summary_.width) + " x " + std::to_string(summary_.height));
        // The converter is built from the first decoded picture's pixel format and then kept for
        // the rest.
        if (!sws_) {
            sws_.reset(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                      f->width, f->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                      nullptr, nullptr, nullptr));
            if (!sws_) return fail("FFmpeg cannot convert the pictures");
        }
        Owned<AVFrame> yuv(av_frame_alloc());
        yuv->format = AV_PIX_FMT_YUV420P;
        yuv->width = f->width;
        yuv->height = f->height;
        if (av_frame_get_buffer(yuv.get(), 0) < 0) return fail("out of memory for a picture");
        sws_scale(sws_.get(), f->data, f->linesize, 0, f->height, yuv->data, yuv->linesize);
        // pts counts pictures from 0 in the encoder's time base, and the same counter becomes the
        // number reported in the summary.
        yuv->pts = summary_.frames++;
        return encode(venc_.get(), yuv.get(), vStream_);
    }

    Result<void> sound() {
        // Without a queue there is no sound encoder, so the frame is ignored.
        if (!fifo_) return {};
        AVFrame* f = frame_.get();
        // This is the most samples the resampler can return for this input, including samples it
        // has buffered.
        const int room = swr_get_out_samples(swr_.get(), f->nb_samples);
        if (room < 0) return fail("FFmpeg cannot convert the sound");
        std::vector<std::uint8_t*> planes(static_cast<std::size_t>(aenc_->ch_layout.nb_channels));
        Owned<AVFrame> conv(av_frame_alloc());
        conv->format = aenc_->sample_fmt;
        // At least one sample, so the buffer never has zero size.
        conv->nb_samples = room > 0 ? room : 1;
        av_channel_layout_copy(&conv->ch_layout, &aenc_->ch_layout);
        if (av_frame_get_buffer(conv.get(), 0) < 0) return fail("out of memory for the sound");
        const int got =
            swr_convert(swr_.get(), conv->extended_data, conv->nb_samples,
                        const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
        if (got < 0) return fail("FFmpeg cannot convert the sound", got);
        // A short write means the queue could not grow to hold the converted samples.
        if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(conv->extended_data), got) <
            got)
            return fail("out of memory for the sound");
        return encodeAudio(false);
    }

    // Whole encoder frames from the queue; at the end, the rest too.
    Result<void> encodeAudio(bool last) {
        // The encoder's fixed frame length, or 1024 if it reports none.
        const int size = aenc_->frame_size > 0 ? aenc_->frame_size : 1024;
        while (av_audio_fifo_size(fifo_.get()) >= size ||
               (last && av_audio_fifo_size(fifo_.get()) > 0)) {
            // For example, with size 1024 and 2500 samples queued, an ordinary call sends two
            // frames of 1024; the 452 left wait until the last call sends them as one short frame.
            const int n = std::min(size, av_audio_fifo_size(fifo_.get()));
            Owned<AVFrame> f(av_frame_alloc());
            f->format = aenc_->sample_fmt;
            f->nb_samples = n;
            f->sample_rate = aenc_->sample_rate;
            av_channel_layout_copy(&f->ch_layout, &aenc_->ch_layout);
            if (av_frame_get_buffer(f.get(), 0) < 0) return fail("out of memory for the sound");
            av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(f->extended_data), n);
            // pts counts samples from the start, which matches the time base of 1 over the rate.
            f->pts = audioSamples_;
            audioSamples_ += n;
            if (auto r = encode(aenc_.get(), f.get(), aStream_); !r) return r;
        }
        return {};
    }

    // Sends a frame, or null to flush, and writes every packet that comes out; both encoders use
    // it.
    Result<void> encode(AVCodecContext* enc, AVFrame* f, AVStream* stream) {
        int rc = avcodec_send_frame(enc, f);
        if (rc < 0 && rc != AVERROR_EOF) return fail("FFmpeg cannot encode the movie", rc);
        Owned<AVPacket> p(av_packet_alloc());
        while ((rc = avcodec_receive_packet(enc, p.get())) >= 0) {
            // Converts the packet from the encoder's time base to the stream's, which the muxer
            // may have changed.
            av_packet_rescale_ts(p.get(), enc->time_base, stream->time_base);
            p->stream_index = stream->index;
            // The interleaving writer takes over the packet's data and resets it, so the same
            // packet is used again on the next pass.
            rc = av_interleaved_write_frame(out_.fmt, p.get());
            if (rc < 0) return fail("FFmpeg cannot write the WebM", rc);
        }
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
            return fail("FFmpeg cannot encode the movie", rc);
        return {};
    }

    std::string file_;
    int vIndex_ = -1, aIndex_ = -1;
    Owned<AVCodecContext> vdec_, adec_, venc_, aenc_;
    Owned<AVFrame> frame_;
    Owned<SwsContext> sws_;
    Owned<SwrContext> swr_;
    Owned<AVAudioFifo> fifo_;
    Output out_;
    AVStream* vStream_ = nullptr;
    AVStream* aStream_ = nullptr;
    // Stays at 15/1 only until run guesses the source's rate.
    AVRational frameRate_{15, 1};
    std::int64_t audioSamples_ = 0;
    MovieSummary summary_;
};

}  // namespace

// All three must be present. Callers can check this before starting, rather than learning from
// movieToWebm's error.
bool canWriteWebm() {
    return avcodec_find_encoder_by_name("libvpx") && avcodec_find_encoder_by_name("libvorbis") &&
           av_guess_format("webm", nullptr, nullptr);
}

Result<MovieSummary> movieToWebm(std::span<const std::uint8_t> bytes, const std::string& file,
                                 std::vector<std::uint8_t>& webm) {
    Transcoder t(file);
    auto r = t.run(bytes, webm);
    // On failure the partly written bytes are dropped, so the caller never gets half a WebM.
    if (!r) webm.clear();
    return r;
}

namespace {

// Keeps the demuxer and one picture decoder alive between calls to next; the bytes behind in must
// stay alive as long as the reader.
class FfMovieReader final : public MovieReader {
  public:
    explicit FfMovieReader(std::string f) : file(std::move(f)) {}
    // The size comes from the decoder context, which openMovie has checked against kMaxMovieSide.
    int width() const override { return dec->width; }
    int height() const override { return dec->height; }
    double picturesPerSecond() const override { return fps; }
    double seconds() const override { return length; }
    Result<std::optional<MoviePicture>> next() override;

    std::string file;
    std::unique_ptr<MemoryInput> in;
    Owned<AVCodecContext> dec;
    Owned<AVPacket> packet;
    Owned<AVFrame> frame;
    Owned<SwsContext> sws;
    int index = -1;
    double fps = 15;
    double length = 0;
    // Set once the demuxer has run out and the decoder has been sent a null packet; after that,
    // next reads no more packets.
    bool flushed = false;

    Error fail(const std::string& what, int rc = 0) const {
        return Error::make(kDeviceIo, file, rc ? what + ": " + ffError(rc) : what, 0);
    }
};

}  // namespace

// Checks the picture stream the same way Transcoder does, but sets up no sound decoder.
Result<std::unique_ptr<MovieReader>> openMovie(std::span<const std::uint8_t> bytes,
                                               const std::string& file) {
    auto s = std::make_unique<FfMovieReader>(file);
    auto in = MemoryInput::open(bytes, file, nullptr);
    if (!in) return in.error();
    s->in = std::move(*in);
    AVFormatContext* fmt = s->in->context();
    const AVCodec* codec = nullptr;
    s->index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (s->index < 0 || !codec) return s->fail("no picture stream FFmpeg decodes", s->index);
    s->dec.reset(avcodec_alloc_context3(codec));
    if (!s->dec ||
        avcodec_parameters_to_context(s->dec.get(), fmt->streams[s->index]->codecpar) < 0)
        return s->fail("FFmpeg cannot set up the picture decoder");
    if (int rc = avcodec_open2(s->dec.get(), codec, nullptr); rc < 0)
        return s->fail("FFmpeg cannot open the picture decoder", rc);
    if (s->dec->width <= 0 || s->dec->height <= 0 || s->dec->width > kMaxMovieSide ||
        s->dec->height > kMaxMovieSide)
        return s->fail("pictures of " + std::to_string(s->dec->width) + " x " +
                       std::to_string(s->dec->height));
    const AVRational rate = av_guess_frame_rate(fmt, fmt->streams[s->index], nullptr);
    // fps stays at 15 when FFmpeg cannot guess a rate.
    if (rate.num > 0 && rate.den > 0) s->fps = av_q2d(rate);
    // The duration is in AV_TIME_BASE units (microseconds), so 12,500,000 gives 12.5 seconds; an
    // unknown duration leaves length at 0.
    if (fmt->duration > 0) s->length = static_cast<double>(fmt->duration) / AV_TIME_BASE;
    s->packet.reset(av_packet_alloc());
    s->frame.reset(av_frame_alloc());
    if (!s->packet || !s->frame) return s->fail("out of memory for FFmpeg");
    return std::unique_ptr<MovieReader>(std::move(s));
}

// Tries to take a frame. When the decoder wants input, it reads the next packet of the picture
// stream and sends it; at the end of the demuxer, it sends null to drain the decoder.
Result<std::optional<MoviePicture>> FfMovieReader::next() {
    FfMovieReader& s = *this;
    while (true) {
        int rc = avcodec_receive_frame(s.dec.get(), s.frame.get());
        if (rc == 0) break;
        // End of file here means the decoder is fully drained, so this call and every later one
        // return nothing.
        if (rc == AVERROR_EOF) return std::optional<MoviePicture>{};
        if (rc != AVERROR(EAGAIN)) return s.fail("damaged movie data", rc);
        // After the drain has started, EAGAIN means nothing more will come.
        if (s.flushed) return std::optional<MoviePicture>{};
        // More packets of the picture stream, or the end of them.
        while ((rc = av_read_frame(s.in->context(), s.packet.get())) >= 0 &&
               s.packet->stream_index != s.index)
            av_packet_unref(s.packet.get());
        // At a clean end of file, the decoder is sent a null packet and the loop asks it again for
        // its remaining pictures.
        if (rc < 0) {
            if (rc != AVERROR_EOF) return s.fail("the movie is cut", rc);
            s.flushed = true;
            avcodec_send_packet(s.dec.get(), nullptr);
            continue;
        }
        rc = avcodec_send_packet(s.dec.get(), s.packet.get());
        av_packet_unref(s.packet.get());
        if (rc < 0 && rc != AVERROR(EAGAIN)) return s.fail("damaged movie data", rc);
    }
    AVFrame* f = s.frame.get();
    if (f->width != s.dec->width || f->height != s.dec->height) {
        // The frame is released before the error returns, so the reader does not hold it.
        av_frame_unref(f);
        return s.fail("a picture of another size than the movie's");
    }
    // Built from the first picture's pixel format; the output is RGBA at the same size.
    if (!s.sws) {
        s.sws.reset(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                   f->width, f->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr));
        if (!s.sws) return s.fail("FFmpeg cannot convert the pictures");
    }
    MoviePicture p;
    p.width = f->width;
    p.height = f->height;
    // width times height times 4 bytes; 640 x 480 gives 1,228,800.
    p.rgba.resize(static_cast<std::size_t>(p.width) * p.height * 4);
    std::uint8_t* dst[1] = {p.rgba.data()};
    // The stride is exactly width times 4, so rows are packed with no padding.
    const int stride[1] = {p.width * 4};
    sws_scale(s.sws.get(), f->data, f->linesize, 0, f->height, dst, stride);
    av_frame_unref(f);
    return std::optional<MoviePicture>(std::move(p));
}

}  // namespace hd::ff
