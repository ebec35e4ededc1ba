#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace qxcamera {

// The FFmpeg pixel format (an AVPixelFormat value) of a raw V4L2 format, or
// -1 (AV_PIX_FMT_NONE) when the fourcc is not one of the raw formats the
// program converts.
int rawPixelFormat(uint32_t fourcc);
// Raw formats above, and MJPEG.
bool convertible(uint32_t fourcc);

// Turns the buffers a camera hands out into the program's picture: 24-bit
// BGR, rows bottom-up and tightly packed. Raw formats go straight through
// libswscale; MJPEG is decoded with libavcodec first. One thread at a time.
class FrameConverter
{
public:
    // libswscale's flags for every conversion.
    static const int SwsFlags;
    // Widths that are a multiple of this are converted straight into the
    // caller's buffer; others go through a padded picture.
    static constexpr int DirectWidthUnit = 32;

    FrameConverter();
    ~FrameConverter();
    FrameConverter(const FrameConverter &) = delete;
    FrameConverter &operator=(const FrameConverter &) = delete;

    // Prepares for buffers of that format and size. bytesPerLine is the
    // driver's row length of the first plane (0: tightly packed). False for a
    // format that is not convertible or a senseless size.
    bool setup(uint32_t fourcc, int width, int height, int bytesPerLine = 0);
    // R, G, B rather than B, G, R from the next setup() on.
    void setRgbOutput(bool rgb) { m_rgbOutput = rgb; }
    bool rgbOutput() const { return m_rgbOutput; }
    // Converts one buffer into out (width * height * 3 bytes). False when
    // the buffer is shorter than the format needs or cannot be decoded;
    // out is then left as it was.
    bool convert(const uint8_t *data, size_t length, uint8_t *out);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int outputBytes() const { return m_width * 3 * m_height; }

private:
    bool convertRaw(const uint8_t *data, size_t length, uint8_t *out);
    bool convertMjpeg(const uint8_t *data, size_t length, uint8_t *out);
    // Converts into out with the rows turned bottom-up.
    bool scaleBottomUp(const uint8_t *const src[], const int srcStride[], int srcHeight, uint8_t *out);
    void reset();

    uint32_t m_fourcc = 0;
    int m_width = 0;
    int m_height = 0;
    int m_bytesPerLine = 0;
    int m_rawFormat = -1;
    bool m_rgbOutput = false;
    int m_outFormat = -1;
    size_t m_needed = 0; // bytes one raw buffer must have
    SwsContext *m_sws = nullptr;
    AVCodecContext *m_decoder = nullptr;
    AVFrame *m_decoded = nullptr;
    AVPacket *m_packet = nullptr;
    std::vector<uint8_t> m_padded;  // MJPEG input with libavcodec's padding
    std::vector<uint8_t> m_scratch; // padded picture for odd widths
};

} // namespace qxcamera
