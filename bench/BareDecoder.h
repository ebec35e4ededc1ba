#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

// The decoder a bare player would open for a stream: one thread, each frame
// handed out as soon as it is decoded. The benchmarks measure the program
// against it. Null when the stream's codec cannot be opened.
inline AVCodecContext *openBareDecoder(const AVCodecParameters *par)
{
    const AVCodec *codec = avcodec_find_decoder(par->codec_id);
    AVCodecContext *dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!dec)
        return nullptr;
    avcodec_parameters_to_context(dec, par);
    dec->thread_count = 1;
    dec->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(dec, codec, nullptr) < 0)
        avcodec_free_context(&dec);
    return dec;
}
