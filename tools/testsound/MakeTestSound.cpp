// Writes the speaker test's sound: a 2-second 440 Hz tone, stereo, 44100 Hz,
// encoded with libavcodec's MP3 encoder. Usage: qxmaketestsound <out.mp3>
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Total samples are Seconds * Rate = 88200 per channel.
constexpr int Rate = 44100;
constexpr double Seconds = 2.0;
constexpr double Frequency = 440.0;
constexpr double Amplitude = 0.5;

// Always returns 1, adding FFmpeg's error text only when err is negative.
int fail(const char *what, int err = 0)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (err < 0)
        av_strerror(err, text, sizeof text);
    std::fprintf(stderr, "qxmaketestsound: %s%s%s\n", what, err < 0 ? ": " : "", text);
    return 1;
}

bool supports(const AVCodec *codec, AVSampleFormat fmt)
{
    // A codec that lists no sample formats counts as supporting none.
    if (!codec->sample_fmts)
        return false;
    for (const AVSampleFormat *f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == fmt)
            return true;
    return false;
}

// Sends a frame (null flushes) and writes every packet that comes out.
int encode(AVCodecContext *enc, AVFrame *frame, AVPacket *pkt, AVFormatContext *out, AVStream *st)
{
    int ret = avcodec_send_frame(enc, frame);
    if (ret < 0)
        return ret;
    for (;;) {
        ret = avcodec_receive_packet(enc, pkt);
        // EAGAIN means the encoder wants more input, and EOF comes after a flush. Neither is an
        // error.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0)
            return ret;
        // Packets carry the encoder's 1/44100 time base, while the muxer may have set its own in
        // write_header.
        av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
        pkt->stream_index = st->index;
        ret = av_interleaved_write_frame(out, pkt);
        if (ret < 0)
            return ret;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return fail("usage: qxmaketestsound <out.mp3>");
    const std::string path = argv[1];

    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MP3);
    if (!codec)
        return fail("no MP3 encoder in this FFmpeg");
    AVSampleFormat fmt = AV_SAMPLE_FMT_NONE;
    // The first format the encoder accepts wins: planar 16-bit, then planar float, then
    // interleaved 16-bit.
    for (AVSampleFormat f : {AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_S16})
        if (supports(codec, f)) {
            fmt = f;
            break;
        }
    if (fmt == AV_SAMPLE_FMT_NONE)
        return fail("the MP3 encoder takes no sample format this tool writes");

    AVFormatContext *out = nullptr;
    int ret = avformat_alloc_output_context2(&out, nullptr, "mp3", path.c_str());
    if (ret < 0 || !out)
        return fail("no MP3 muxer", ret);
    AVStream *st = avformat_new_stream(out, nullptr);
    AVCodecContext *enc = avcodec_alloc_context3(codec);
    AVFrame *frame = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    int status = 0;
    // Everything is allocated before this check, so the cleanup at done frees whichever
    // allocations succeeded.
    if (!st || !enc || !frame || !pkt) {
        status = fail("out of memory");
        goto done;
    }
    enc->sample_fmt = fmt;
    enc->sample_rate = Rate;
    enc->bit_rate = 128000;
    av_channel_layout_default(&enc->ch_layout, 2);
    enc->time_base = AVRational{1, Rate};
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((ret = avcodec_open2(enc, codec, nullptr)) < 0) {
        status = fail("cannot open the MP3 encoder", ret);
        goto done;
    }
    if ((ret = avcodec_parameters_from_context(st->codecpar, enc)) < 0) {
        status = fail("cannot set the stream parameters", ret);
        goto done;
    }
    // This is only a suggestion; avformat_write_header may replace it, which is why encode
    // rescales.
    st->time_base = enc->time_base;
    if ((ret = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
        status = fail("cannot create the output file", ret);
        goto done;
    }
    if ((ret = avformat_write_header(out, nullptr)) < 0) {
        status = fail("cannot write the header", ret);
        goto done;
    }
    {
        // An encoder reporting no frame size gets 1152. Then 88200 samples make 77 frames, and the
        // last one holds 88200 - 76*1152 = 648.
        const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1152;
        const int64_t total = int64_t(Seconds * Rate);
        frame->format = fmt;
        frame->sample_rate = Rate;
        frame->nb_samples = frameSize;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        if ((ret = av_frame_get_buffer(frame, 0)) < 0) {
            status = fail("cannot allocate a frame", ret);
            goto done;
        }
        for (int64_t t = 0; t < total; t += frameSize) {
            // The encoder may still hold the previous buffer, so a fresh one is taken if it is
            // shared.
            if ((ret = av_frame_make_writable(frame)) < 0)
                break;
            const int n = int(std::min<int64_t>(frameSize, total - t));
            frame->nb_samples = n;
            for (int i = 0; i < n; ++i) {
                // The phase uses the absolute sample index t + i, so the tone runs on unbroken
                // across frames. In 16-bit the peak is 0.5 * 32767 = 16383.
                const double v = Amplitude * std::sin(2.0 * M_PI * Frequency * double(t + i) / Rate);
                for (int ch = 0; ch < 2; ++ch) {
                    // Planar formats give each channel its own plane. Interleaved S16 puts left
                    // and right next to each other in data[0] at 2*i + ch.
                    if (fmt == AV_SAMPLE_FMT_FLTP)
                        reinterpret_cast<float *>(frame->data[ch])[i] = float(v);
                    else if (fmt == AV_SAMPLE_FMT_S16P)
                        reinterpret_cast<int16_t *>(frame->data[ch])[i] = int16_t(v * 32767);
                    else
                        reinterpret_cast<int16_t *>(frame->data[0])[2 * i + ch] = int16_t(v * 32767);
                }
            }
            // pts counts samples, since the time base is 1/Rate. The second frame gets 1152.
            frame->pts = t;
            if ((ret = encode(enc, frame, pkt, out, st)) < 0)
                break;
        }
        // The null frame flushes the packets the encoder still holds, but only when every frame
        // went in.
        if (ret >= 0)
            ret = encode(enc, nullptr, pkt, out, st);
        if (ret < 0) {
            status = fail("encoding failed", ret);
            goto done;
        }
    }
    if ((ret = av_write_trailer(out)) < 0)
        status = fail("cannot finish the file", ret);

done:
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    // The file is closed only if avio_open got as far as opening it.
    if (out && out->pb)
        avio_closep(&out->pb);
    avformat_free_context(out);
    // A failed run deletes the partly written file.
    if (status)
        std::remove(path.c_str());
    return status;
}
