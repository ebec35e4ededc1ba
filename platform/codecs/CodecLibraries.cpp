/*
 * Opens libavcodec, libavformat and libswresample with dlopen when they are first needed, and
 * defines the FFmpeg functions the program calls as forwarders into them. Each library has one
 * slot in a process-wide table and is opened at most once under its once_flag; the handle, or the
 * open's error, then stays for the rest of the run. load() tries all three and reports the result,
 * loaded() only reads the slots, and each forwarder resolves its symbol through the same slot on
 * its first call and keeps the pointer in a function-local static. Callers are expected to pass
 * load() first; a forwarder whose library or symbol is missing ends the process.
 */
#include "platform/codecs/CodecLibraries.h"
#include "platform/codecs/FfmpegLog.h"

#include <dlfcn.h>

#include <QtGlobal>

#include <array>
#include <atomic>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace {

// Indexes the table in libraries(): an enumerator's value is its slot, so these three must stay in
// step with the array's three entries.
enum class Lib { Codec, Format, Resample };

// One library's state. The handle is written once, inside the once_flag's call, and loaded() may
// read it without that call; error is set only when dlopen fails and is read only after call_once
// has returned, which orders the read after the write.
struct Opened {
    std::once_flag once;
    std::atomic<void *> handle{nullptr};
    std::string error;
};

std::array<Opened, 3> &libraries()
{
    // A function-local static, so the table is built on first use by whichever thread comes first
    // and lasts until the process exits; no handle is closed here.
    static std::array<Opened, 3> libs;
    return libs;
}

// The sonames of the major versions the headers were written for: a library
// of another major version has other structures and is not taken.
std::string soname(Lib lib)
{
    switch (lib) {
    case Lib::Codec:
        return "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);
    case Lib::Format:
        return "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR);
    case Lib::Resample:
        return "libswresample.so." + std::to_string(LIBSWRESAMPLE_VERSION_MAJOR);
    }
    // Reached only for a value outside the three enumerators.
    return std::string();
}

void *openLibrary(Lib lib)
{
    Opened &o = libraries()[size_t(lib)];
    // The open is tried at most once per library per process: a failure leaves the handle null and
    // the error set, and every later call returns that same null without calling dlopen again.
    std::call_once(o.once, [&o, lib] {
        const std::string name = soname(lib);
        // RTLD_NOW binds every symbol at open, so a library whose own dependencies are incomplete
        // fails here rather than at some later call; RTLD_LOCAL keeps its symbols from resolving
        // libraries opened afterwards.
        o.handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!o.handle) {
            const char *why = dlerror();
            // dlerror may give nothing, so a message naming the soname is kept instead and error
            // is never empty after a failure.
            o.error = why ? why : name + ": not found";
        }
    });
    return o.handle;
}

// The library's own function. Callers have passed load(), so a missing one
// is a broken installation found past that gate: nothing sensible can go on.
template <typename Fn>
Fn resolve(Lib lib, const char *name)
{
    // Because this opens through the same slot, a forwarder called without load() still opens its
    // library, once, on demand.
    void *handle = openLibrary(lib);
    void *symbol = handle ? dlsym(handle, name) : nullptr;
    // The message tells a library that opened but lacks the symbol apart from one that never
    // opened, for which the stored dlopen error is repeated.
    if (!symbol)
        qFatal("codec library function %s is missing: %s", name,
               handle ? "not in the library" : libraries()[size_t(lib)].error.c_str());
    // Fn is the decltype of the header's own declaration, so the pointer is called with exactly
    // the signature the forwarder was declared with.
    return reinterpret_cast<Fn>(symbol);
}

} // namespace

namespace qxcodecs {

bool load()
{
    // Whatever first needs the codecs (a sound file, a camera's MJPEG, a
    // stream) also keeps FFmpeg's messages off the terminal.
    routeFfmpegLog();
    // Shared by every call, so the warning appears at most once per process however often load()
    // fails.
    static std::once_flag logged;
    bool ok = true;
    std::string why;
    // Every library is tried even after one fails, so afterwards all three slots are settled; why
    // ends up holding the error of the last one that failed.
    for (Lib lib : {Lib::Codec, Lib::Format, Lib::Resample}) {
        if (!openLibrary(lib)) {
            ok = false;
            why = libraries()[size_t(lib)].error;
        }
    }
    if (!ok)
        std::call_once(logged, [&why] { qWarning("codec libraries not available: %s", why.c_str()); });
    // The answer is the same on every call after the first, since no slot is ever opened twice.
    return ok;
}

bool loaded()
{
    // Only reads the slots and never opens: before any load() or forwarder call every handle is
    // null and the answer is false.
    for (Opened &o : libraries())
        if (!o.handle)
            return false;
    return true;
}

} // namespace qxcodecs

// The functions of the three libraries the program calls, each forwarding to
// the library's own on its first call. The headers above declare them, so a
// signature that drifts from the library's fails to compile here. The
// freeing functions do nothing for nothing, as the libraries' own do, without
// opening a library: clean-up of something never made (a raw-format camera, a
// failed start) must neither load the codecs nor need them.
extern "C" {

// libavcodec
AVPacket *av_packet_alloc(void)
{
    // Each forwarder keeps its resolved pointer in a function-local static, so dlsym runs once per
    // function and concurrent first calls wait on the same initialisation; a resolve failure ends
    // the process right here.
    static const auto fn = resolve<decltype(&av_packet_alloc)>(Lib::Codec, "av_packet_alloc");
    return fn();
}

void av_packet_free(AVPacket **pkt)
{
    // Both a null argument and a pointer to null return before the static is initialised, so the
    // symbol is not looked up and the library is not opened.
    if (!pkt || !*pkt)
        return;
    static const auto fn = resolve<decltype(&av_packet_free)>(Lib::Codec, "av_packet_free");
    fn(pkt);
}

void av_packet_rescale_ts(AVPacket *pkt, AVRational tb_src, AVRational tb_dst)
{
    static const auto fn = resolve<decltype(&av_packet_rescale_ts)>(Lib::Codec, "av_packet_rescale_ts");
    fn(pkt, tb_src, tb_dst);
}

void av_packet_unref(AVPacket *pkt)
{
    static const auto fn = resolve<decltype(&av_packet_unref)>(Lib::Codec, "av_packet_unref");
    fn(pkt);
}

AVCodecContext *avcodec_alloc_context3(const AVCodec *codec)
{
    static const auto fn = resolve<decltype(&avcodec_alloc_context3)>(Lib::Codec, "avcodec_alloc_context3");
    return fn(codec);
}

const AVCodec *avcodec_find_decoder(enum AVCodecID id)
{
    static const auto fn = resolve<decltype(&avcodec_find_decoder)>(Lib::Codec, "avcodec_find_decoder");
    return fn(id);
}

const AVCodec *avcodec_find_encoder(enum AVCodecID id)
{
    static const auto fn = resolve<decltype(&avcodec_find_encoder)>(Lib::Codec, "avcodec_find_encoder");
    return fn(id);
}

const AVCodec *avcodec_find_encoder_by_name(const char *name)
{
    static const auto fn = resolve<decltype(&avcodec_find_encoder_by_name)>(Lib::Codec, "avcodec_find_encoder_by_name");
    return fn(name);
}

void avcodec_free_context(AVCodecContext **avctx)
{
    if (!avctx || !*avctx)
        return;
    static const auto fn = resolve<decltype(&avcodec_free_context)>(Lib::Codec, "avcodec_free_context");
    fn(avctx);
}

int avcodec_open2(AVCodecContext *avctx, const AVCodec *codec, AVDictionary **options)
{
    static const auto fn = resolve<decltype(&avcodec_open2)>(Lib::Codec, "avcodec_open2");
    return fn(avctx, codec, options);
}

int avcodec_parameters_from_context(AVCodecParameters *par, const AVCodecContext *codec)
{
    static const auto fn = resolve<decltype(&avcodec_parameters_from_context)>(Lib::Codec, "avcodec_parameters_from_context");
    return fn(par, codec);
}

int avcodec_parameters_to_context(AVCodecContext *codec, const AVCodecParameters *par)
{
    static const auto fn = resolve<decltype(&avcodec_parameters_to_context)>(Lib::Codec, "avcodec_parameters_to_context");
    return fn(codec, par);
}

int avcodec_receive_frame(AVCodecContext *avctx, AVFrame *frame)
{
    static const auto fn = resolve<decltype(&avcodec_receive_frame)>(Lib::Codec, "avcodec_receive_frame");
    return fn(avctx, frame);
}

int avcodec_receive_packet(AVCodecContext *avctx, AVPacket *avpkt)
{
    static const auto fn = resolve<decltype(&avcodec_receive_packet)>(Lib::Codec, "avcodec_receive_packet");
    return fn(avctx, avpkt);
}

int avcodec_send_frame(AVCodecContext *avctx, const AVFrame *frame)
{
    static const auto fn = resolve<decltype(&avcodec_send_frame)>(Lib::Codec, "avcodec_send_frame");
    return fn(avctx, frame);
}

int avcodec_send_packet(AVCodecContext *avctx, const AVPacket *avpkt)
{
    static const auto fn = resolve<decltype(&avcodec_send_packet)>(Lib::Codec, "avcodec_send_packet");
    return fn(avctx, avpkt);
}

// libavformat
const AVInputFormat *av_find_input_format(const char *short_name)
{
    static const auto fn = resolve<decltype(&av_find_input_format)>(Lib::Format, "av_find_input_format");
    return fn(short_name);
}

int av_read_frame(AVFormatContext *s, AVPacket *pkt)
{
    static const auto fn = resolve<decltype(&av_read_frame)>(Lib::Format, "av_read_frame");
    return fn(s, pkt);
}

int av_write_frame(AVFormatContext *s, AVPacket *pkt)
{
    static const auto fn = resolve<decltype(&av_write_frame)>(Lib::Format, "av_write_frame");
    return fn(s, pkt);
}

int av_write_trailer(AVFormatContext *s)
{
    static const auto fn = resolve<decltype(&av_write_trailer)>(Lib::Format, "av_write_trailer");
    return fn(s);
}

AVFormatContext *avformat_alloc_context(void)
{
    static const auto fn = resolve<decltype(&avformat_alloc_context)>(Lib::Format, "avformat_alloc_context");
    return fn();
}

int avformat_alloc_output_context2(AVFormatContext **ctx, const AVOutputFormat *oformat, const char *format_name, const char *filename)
{
    static const auto fn = resolve<decltype(&avformat_alloc_output_context2)>(Lib::Format, "avformat_alloc_output_context2");
    return fn(ctx, oformat, format_name, filename);
}

void avformat_close_input(AVFormatContext **s)
{
    if (!s || !*s)
        return;
    static const auto fn = resolve<decltype(&avformat_close_input)>(Lib::Format, "avformat_close_input");
    fn(s);
}

int avformat_find_stream_info(AVFormatContext *ic, AVDictionary **options)
{
    static const auto fn = resolve<decltype(&avformat_find_stream_info)>(Lib::Format, "avformat_find_stream_info");
    return fn(ic, options);
}

void avformat_free_context(AVFormatContext *s)
{
    // This one takes the context itself, so that single pointer is the only check.
    if (!s)
        return;
    static const auto fn = resolve<decltype(&avformat_free_context)>(Lib::Format, "avformat_free_context");
    fn(s);
}

AVStream *avformat_new_stream(AVFormatContext *s, const AVCodec *c)
{
    static const auto fn = resolve<decltype(&avformat_new_stream)>(Lib::Format, "avformat_new_stream");
    return fn(s, c);
}

int avformat_open_input(AVFormatContext **ps, const char *url, const AVInputFormat *fmt, AVDictionary **options)
{
    static const auto fn = resolve<decltype(&avformat_open_input)>(Lib::Format, "avformat_open_input");
    return fn(ps, url, fmt, options);
}

int avformat_write_header(AVFormatContext *s, AVDictionary **options)
{
    static const auto fn = resolve<decltype(&avformat_write_header)>(Lib::Format, "avformat_write_header");
    return fn(s, options);
}

int avio_closep(AVIOContext **s)
{
    // Answers 0 when there is nothing to close, without opening libavformat.
    if (!s || !*s)
        return 0;
    static const auto fn = resolve<decltype(&avio_closep)>(Lib::Format, "avio_closep");
    return fn(s);
}

int avio_open2(AVIOContext **s, const char *url, int flags, const AVIOInterruptCB *int_cb, AVDictionary **options)
{
    static const auto fn = resolve<decltype(&avio_open2)>(Lib::Format, "avio_open2");
    return fn(s, url, flags, int_cb, options);
}

// libswresample
int swr_alloc_set_opts2(struct SwrContext **ps, AVChannelLayout *out_ch_layout, enum AVSampleFormat out_sample_fmt, int out_sample_rate, AVChannelLayout *in_ch_layout, enum AVSampleFormat in_sample_fmt, int in_sample_rate, int log_offset, void *log_ctx)
{
    static const auto fn = resolve<decltype(&swr_alloc_set_opts2)>(Lib::Resample, "swr_alloc_set_opts2");
    return fn(ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate, log_offset, log_ctx);
}

int swr_convert(struct SwrContext *s, uint8_t **out, int out_count, const uint8_t **in, int in_count)
{
    static const auto fn = resolve<decltype(&swr_convert)>(Lib::Resample, "swr_convert");
    return fn(s, out, out_count, in, in_count);
}

void swr_free(struct SwrContext **s)
{
    // Returns before resolving, so releasing a resampler that was never made does not need
    // libswresample.
    if (!s || !*s)
        return;
    static const auto fn = resolve<decltype(&swr_free)>(Lib::Resample, "swr_free");
    fn(s);
}

int64_t swr_get_delay(struct SwrContext *s, int64_t base)
{
    static const auto fn = resolve<decltype(&swr_get_delay)>(Lib::Resample, "swr_get_delay");
    return fn(s, base);
}

int swr_get_out_samples(struct SwrContext *s, int in_samples)
{
    static const auto fn = resolve<decltype(&swr_get_out_samples)>(Lib::Resample, "swr_get_out_samples");
    return fn(s, in_samples);
}

int swr_init(struct SwrContext *s)
{
    static const auto fn = resolve<decltype(&swr_init)>(Lib::Resample, "swr_init");
    return fn(s);
}

} // extern "C"
