/*
 * Turns camera buffers into packed 24-bit pictures with rows bottom-up, in BGR or RGB order.
 * setup() must come first: it picks the path from the fourcc (raw formats get a libswscale context
 * at once, MJPEG gets a libavcodec decoder whose scaler is made on the first decoded frame) and
 * records the size and bytes per buffer. convert() then sends each buffer down that path, and both
 * paths end in scaleBottomUp(), which writes straight into the caller's buffer or through a padded
 * scratch picture. reset() frees everything and is run by setup() and the destructor.
 */
#include "platform/camera/FrameConverter.h"

#include "platform/codecs/CodecLibraries.h"

#include <cstring>

#include <linux/videodev2.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace qxcamera {

const int FrameConverter::SwsFlags = SWS_BICUBIC;

// Maps only the six raw fourccs the converter handles; every other code, MJPEG included, gives
// AV_PIX_FMT_NONE.
int rawPixelFormat(uint32_t fourcc)
{
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
        return AV_PIX_FMT_YUYV422;
    case V4L2_PIX_FMT_UYVY:
        return AV_PIX_FMT_UYVY422;
    case V4L2_PIX_FMT_NV12:
        return AV_PIX_FMT_NV12;
    case V4L2_PIX_FMT_YUV420:
        return AV_PIX_FMT_YUV420P;
    case V4L2_PIX_FMT_RGB24:
        return AV_PIX_FMT_RGB24;
    case V4L2_PIX_FMT_BGR24:
        return AV_PIX_FMT_BGR24;
    default:
        return AV_PIX_FMT_NONE;
    }
}

bool convertible(uint32_t fourcc)
{
    // MJPEG has no raw pixel format, so it is checked separately.
    return fourcc == V4L2_PIX_FMT_MJPEG || rawPixelFormat(fourcc) != AV_PIX_FMT_NONE;
}

namespace {

// The JPEG decoder's full-range formats, as their plain counterparts (the
// range is then given to libswscale instead).
AVPixelFormat plainFormat(AVPixelFormat f, bool &fullRange)
{
    // Set to true up front so that only the default branch has to clear it.
    fullRange = true;
    switch (f) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        fullRange = false;
        return f;
    }
}

} // namespace

FrameConverter::FrameConverter() = default;

FrameConverter::~FrameConverter()
{
    reset();
}

// Each free call accepts a null pointer (the av_*_free calls also null the field), so reset() can
// run on a half-built or already-reset converter.
void FrameConverter::reset()
{
    sws_freeContext(m_sws);
    m_sws = nullptr;
    avcodec_free_context(&m_decoder);
    av_frame_free(&m_decoded);
    av_packet_free(&m_packet);
    m_fourcc = 0;
    m_width = m_height = m_bytesPerLine = 0;
    m_rawFormat = AV_PIX_FMT_NONE;
    m_needed = 0;
}

bool FrameConverter::setup(uint32_t fourcc, int width, int height, int bytesPerLine)
{
    reset();
    // Fixed here, so a setRgbOutput() call only takes effect at the next setup().
    m_outFormat = m_rgbOutput ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_BGR24;
    // Checked after reset(): a rejected setup leaves the converter with m_fourcc 0, and convert()
    // then returns false.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || bytesPerLine < 0 || !convertible(fourcc))
        return false;
    // MJPEG gets no scaler here; convertMjpeg makes it once the first decoded frame tells the
    // decoder's size and pixel format.
    if (fourcc == V4L2_PIX_FMT_MJPEG) {
        if (!qxcodecs::load())
            return false;
        const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        if (!codec)
            return false;
        m_decoder = avcodec_alloc_context3(codec);
        m_decoded = av_frame_alloc();
        m_packet = av_packet_alloc();
        if (!m_decoder || !m_decoded || !m_packet || avcodec_open2(m_decoder, codec, nullptr) < 0) {
            reset();
            return false;
        }
    } else {
        const int format = rawPixelFormat(fourcc);
        size_t bpl = size_t(bytesPerLine);
        // Chroma rows round up: a height of 481 gives 241 chroma rows.
        const size_t h = size_t(height), chromaRows = (h + 1) / 2;
        switch (format) {
        case AV_PIX_FMT_YUYV422:
        case AV_PIX_FMT_UYVY422:
            bpl = bpl ? bpl : size_t(width) * 2;
            m_needed = bpl * h;
            break;
        case AV_PIX_FMT_RGB24:
        case AV_PIX_FMT_BGR24:
            bpl = bpl ? bpl : size_t(width) * 3;
            m_needed = bpl * h;
            break;
        case AV_PIX_FMT_NV12:
            bpl = bpl ? bpl : size_t(width);
            // NV12 adds one interleaved UV plane at the luma stride with half the rows: 640 x 480
            // with bpl 640 needs 640*480 + 640*240 = 460800 bytes.
            m_needed = bpl * h + bpl * chromaRows;
            break;
        default: // YUV420P
            bpl = bpl ? bpl : size_t(width);
            // YUV420P adds a U and a V plane, each at half the stride rounded up: 640 x 480 gives
            // 307200 + 2*320*240 = 460800 bytes.
            m_needed = bpl * h + 2 * ((bpl + 1) / 2) * chromaRows;
            break;
        }
        m_sws = sws_getContext(width, height, AVPixelFormat(format), width, height, AVPixelFormat(m_outFormat), SwsFlags,
                               nullptr, nullptr, nullptr);
        if (!m_sws) {
            reset();
            return false;
        }
        m_rawFormat = format;
        // The derived stride replaces a 0 passed by the caller, so convertRaw always has a real
        // row length.
        bytesPerLine = int(bpl);
    }
    m_fourcc = fourcc;
    m_width = width;
    m_height = height;
    m_bytesPerLine = bytesPerLine;
    return true;
}

bool FrameConverter::convert(const uint8_t *data, size_t length, uint8_t *out)
{
    // m_fourcc is nonzero only after a successful setup().
    if (!data || !out || !m_fourcc)
        return false;
    return m_decoder ? convertMjpeg(data, length, out) : convertRaw(data, length, out);
}

bool FrameConverter::convertRaw(const uint8_t *data, size_t length, uint8_t *out)
{
    if (length < m_needed)
        return false;
    // Packed formats use only plane 0; the planar cases below add their chroma planes.
    const uint8_t *src[4] = {data, nullptr, nullptr, nullptr};
    int srcStride[4] = {m_bytesPerLine, 0, 0, 0};
    const size_t lumaBytes = size_t(m_bytesPerLine) * size_t(m_height);
    if (m_rawFormat == AV_PIX_FMT_NV12) {
        src[1] = data + lumaBytes;
        srcStride[1] = m_bytesPerLine;
    } else if (m_rawFormat == AV_PIX_FMT_YUV420P) {
        const int chromaStride = (m_bytesPerLine + 1) / 2;
        src[1] = data + lumaBytes;
        // V starts after U, whose row count rounds up like in setup().
        src[2] = src[1] + size_t(chromaStride) * size_t((m_height + 1) / 2);
        srcStride[1] = srcStride[2] = chromaStride;
    }
    return scaleBottomUp(src, srcStride, m_height, out);
}

bool FrameConverter::scaleBottomUp(const uint8_t *const src[], const int srcStride[], int srcHeight, uint8_t *out)
{
    const int rowBytes = m_width * 3;
    // With a width that is a multiple of DirectWidthUnit, libswscale can write straight into out.
    if (m_width % DirectWidthUnit == 0) {
        // Bottom-up: start at the last row and walk up.
        uint8_t *dst[4] = {out + size_t(m_height - 1) * size_t(rowBytes), nullptr, nullptr, nullptr};
        // A negative stride starting at the last row makes libswscale write the first source row
        // at the bottom.
        const int dstStride[4] = {-rowBytes, 0, 0, 0};
        return sws_scale(m_sws, src, srcStride, 0, srcHeight, dst, dstStride) == m_height;
    }
    // libswscale writes whole blocks of pixels, past the end of a row whose
    // width is not a multiple of the block: with rows walked upwards that
    // would spill into the row written before, and past the buffer's end.
    // Such sizes go through a padded picture and are copied row by row.
    const int padded = (rowBytes + 63) / 64 * 64 + 64;
    m_scratch.resize(size_t(padded) * size_t(m_height) + 64);
    uint8_t *dst[4] = {m_scratch.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {padded, 0, 0, 0};
    if (sws_scale(m_sws, src, srcStride, 0, srcHeight, dst, dstStride) != m_height)
        return false;
    // Scratch row r goes to out row height - 1 - r, which gives the bottom-up order.
    for (int r = 0; r < m_height; ++r)
        std::memcpy(out + size_t(m_height - 1 - r) * size_t(rowBytes), m_scratch.data() + size_t(r) * padded,
                    size_t(rowBytes));
    return true;
}

bool FrameConverter::convertMjpeg(const uint8_t *data, size_t length, uint8_t *out)
{
    // An empty buffer or one over 64 MiB is refused before it is copied.
    if (length == 0 || length > size_t(64) * 1024 * 1024)
        return false;
    // The decoder may read a little past the end of its input.
    // Only the padding must be zero; the buffer itself is reused.
    m_padded.resize(length + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(m_padded.data(), data, length);
    std::memset(m_padded.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    // The packet borrows m_padded instead of owning it; the fields are cleared after sending so it
    // does not keep pointing at the buffer.
    m_packet->data = m_padded.data();
    m_packet->size = int(length);
    const int sent = avcodec_send_packet(m_decoder, m_packet);
    m_packet->data = nullptr;
    m_packet->size = 0;
    if (sent < 0)
        return false;
    // One packet is expected to give one picture; any failure to receive one, even a request for
    // more input, drops the frame.
    if (avcodec_receive_frame(m_decoder, m_decoded) < 0)
        return false;
    bool ok = false;
    if (m_decoded->width > 0 && m_decoded->height > 0) {
        bool fullRange = false;
        const AVPixelFormat srcFormat = plainFormat(AVPixelFormat(m_decoded->format), fullRange);
        // A picture of another size than the format said is scaled to it.
        m_sws = sws_getCachedContext(m_sws, m_decoded->width, m_decoded->height, srcFormat, m_width, m_height,
                                     AVPixelFormat(m_outFormat), SwsFlags, nullptr, nullptr, nullptr);
        if (m_sws) {
            // Only the source range is switched to full (1); the tables, output range, brightness,
            // contrast and saturation read from the context are passed back unchanged.
            if (fullRange || m_decoded->color_range == AVCOL_RANGE_JPEG) {
                int *invTable = nullptr, *table = nullptr;
                int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
                if (sws_getColorspaceDetails(m_sws, &invTable, &srcRange, &table, &dstRange, &brightness,
                                             &contrast, &saturation)
                    >= 0)
                    sws_setColorspaceDetails(m_sws, invTable, 1, table, dstRange, brightness, contrast,
                                             saturation);
            }
            ok = scaleBottomUp(m_decoded->data, m_decoded->linesize, m_decoded->height, out);
        }
    }
    // Releases the decoded picture so that m_decoded can be reused by the next call.
    av_frame_unref(m_decoded);
    return ok;
}

} // namespace qxcamera
