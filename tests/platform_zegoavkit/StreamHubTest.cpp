#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <atomic>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include "SolidI420.h"
#include "platform/zegoavkit/StreamHub.h"

using zegoavkit::HubStream;

namespace {

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12
           && std::abs(a.blue() - b.blue()) < 12;
}

// Four bands 64 pixels wide, left to right: their Y, U, V (BT.601) and
// the colour they show as.
struct Band {
    uint8_t y, u, v;
    Qt::GlobalColor colour;
};
const Band Bands[] = {{81, 90, 240, Qt::red}, {145, 54, 34, Qt::green}, {41, 240, 110, Qt::blue},
                      {235, 128, 128, Qt::white}};
constexpr int BandsW = 256, BandsH = 64;

// The bands as a decoder may hand them on, in a buffer holding exactly the
// frame's rows and nothing after the last.
AVFrame *bandsFrame(AVPixelFormat format)
{
    AVFrame *f = av_frame_alloc();
    f->width = BandsW;
    f->height = BandsH;
    f->format = format;
    f->buf[0] = av_buffer_alloc(size_t(av_image_get_buffer_size(format, BandsW, BandsH, 1)));
    av_image_fill_arrays(f->data, f->linesize, f->buf[0]->data, format, BandsW, BandsH, 1);
    for (int y = 0; y < BandsH; ++y) {
        uint8_t *row = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < BandsW; ++x) {
            const Band &c = Bands[x / 64];
            const uint8_t chroma = x % 2 ? c.v : c.u;
            if (format == AV_PIX_FMT_YUYV422) {
                row[2 * x] = c.y;
                row[2 * x + 1] = chroma;
            } else if (format == AV_PIX_FMT_UYVY422) {
                row[2 * x] = chroma;
                row[2 * x + 1] = c.y;
            } else { // NV12
                row[x] = c.y;
                if (y % 2 == 0)
                    f->data[1][y / 2 * f->linesize[1] + x] = chroma;
            }
        }
    }
    return f;
}

} // namespace

// A filled view of a wider frame shows its middle whatever layout the
// frame came in: packed 4:2:2 (two bytes a pixel, a chroma sample on every
// other byte) as well as a separate chroma plane. The middle 80 of 256
// columns, moved to whole 32-pixel steps, are 96 to 176: green, then blue.
TEST(StreamHub, AFilledViewShowsTheMiddleOfPackedAndSemiPlanarFrames)
{
    for (AVPixelFormat format : {AV_PIX_FMT_YUYV422, AV_PIX_FMT_UYVY422, AV_PIX_FMT_NV12}) {
        SCOPED_TRACE(std::string("format ") + std::to_string(int(format)));
        HubStream stream("bands");
        auto viewer = stream.addViewer({});
        stream.setTarget(*viewer, QSize(80, BandsH), 1, 1.0);
        AVFrame *f = bandsFrame(format);
        ASSERT_NE(f->buf[0], nullptr);
        stream.deliverFrame(f, 100);
        av_frame_free(&f);
        const QImage shown = stream.viewerPicture(*viewer);
        ASSERT_EQ(shown.size(), QSize(80, BandsH));
        std::string wrong;
        for (int y : {0, BandsH / 2, BandsH - 1})
            for (int x : {2, 24, 40, 77})
                if (!near(shown.pixelColor(x, y), Bands[(96 + x) / 64].colour))
                    wrong += " (" + std::to_string(x) + "," + std::to_string(y)
                             + ")=" + shown.pixelColor(x, y).name().toStdString();
        EXPECT_TRUE(wrong.empty()) << wrong;
        stream.removeViewer(viewer);
    }
}

// With no view the newest frame is kept and converted when somebody asks;
// with one, it is converted on delivery for the view, at the view's size.
// Either way a picture handed out stays as it was while later frames
// arrive, though their buffers are reused.
TEST(StreamHub, PicturesAreRightWithOrWithoutAViewAndStayPutOnceHandedOut)
{
    for (bool viewed : {false, true}) {
        SCOPED_TRACE(viewed ? "viewed" : "not viewed");
        HubStream stream("s");
        std::atomic<int> wakes{0};
        std::shared_ptr<zegoavkit::HubViewer> viewer;
        if (viewed) {
            viewer = stream.addViewer([&wakes] { ++wakes; });
            stream.setTarget(*viewer, QSize(32, 32), 0, 1.0);
        }
        AVE::VideoCaptureFormat f;
        // Red and blue in I420 (BT.601).
        const std::vector<char> red = solidI420(64, 48, 81, 90, 240, f);
        const std::vector<char> blue = solidI420(64, 48, 41, 240, 110, f);

        stream.deliverI420(red.data(), int(red.size()), f);
        const QImage first = stream.picture();
        ASSERT_EQ(first.size(), QSize(64, 48));
        EXPECT_TRUE(near(first.pixelColor(10, 10), Qt::red)) << first.pixelColor(10, 10).name().toStdString();
        QImage firstShown;
        if (viewed) {
            firstShown = stream.viewerPicture(*viewer);
            ASSERT_EQ(firstShown.size(), QSize(32, 24)); // fitted into the view
            EXPECT_TRUE(near(firstShown.pixelColor(10, 10), Qt::red));
        }

        for (int i = 0; i < 20; ++i)
            stream.deliverI420((i % 2 ? red : blue).data(), int(red.size()), f);
        const QImage last = stream.picture();
        EXPECT_TRUE(near(last.pixelColor(5, 5), Qt::red));
        EXPECT_TRUE(near(first.pixelColor(10, 10), Qt::red)) << "a held picture was overwritten";
        EXPECT_EQ(stream.frames(), 21u);
        if (viewed) {
            EXPECT_TRUE(near(stream.viewerPicture(*viewer).pixelColor(5, 5), Qt::red));
            EXPECT_TRUE(near(firstShown.pixelColor(10, 10), Qt::red)) << "a held picture was overwritten";
            EXPECT_EQ(wakes.load(), 21);
        }

        // A short frame is dropped and changes nothing.
        stream.deliverI420(blue.data(), int(blue.size()) - 1, f);
        EXPECT_EQ(stream.frames(), 21u);
        EXPECT_TRUE(near(stream.picture().pixelColor(5, 5), Qt::red));

        // A new size takes new buffers.
        const std::vector<char> small = solidI420(30, 20, 41, 240, 110, f);
        stream.deliverI420(small.data(), int(small.size()), f);
        EXPECT_EQ(stream.picture().size(), QSize(30, 20));
        EXPECT_TRUE(near(stream.picture().pixelColor(3, 3), Qt::blue));
        if (viewed) {
            EXPECT_EQ(stream.viewerPicture(*viewer).size(), QSize(32, 21));
            stream.removeViewer(viewer);
            stream.deliverI420(small.data(), int(small.size()), f);
            EXPECT_EQ(wakes.load(), 22) << "a removed view was woken";
        }
    }
}

// A view that comes after the last frame still shows it, and shows it again
// at a new size or mode with no new frame.
TEST(StreamHub, AViewArrivingAfterTheLastFrameShowsItAtEachSizeItTakes)
{
    HubStream stream("late");
    AVE::VideoCaptureFormat f;
    const std::vector<char> red = solidI420(32, 16, 81, 90, 240, f);
    stream.deliverI420(red.data(), int(red.size()), f);
    auto viewer = stream.addViewer({});
    const struct {
        QSize view;
        int mode;
        QSize picture;
    } cases[] = {{{16, 16}, 0, {16, 8}},
                 {{16, 16}, 1, {16, 16}},
                 {{40, 10}, 0, {20, 10}},
                 {{40, 10}, 2, {40, 10}},
                 // Fitted into 5120 x 2560, made at most 4096 on a side, same shape.
                 {{5120, 2880}, 0, {4096, 2048}}};
    for (const auto &c : cases) {
        stream.setTarget(*viewer, c.view, c.mode, 1.0);
        const QImage shown = stream.viewerPicture(*viewer);
        ASSERT_EQ(shown.size(), c.picture) << c.view.width() << "x" << c.view.height() << " mode " << c.mode;
        EXPECT_TRUE(near(shown.pixelColor(c.picture.width() / 2, c.picture.height() / 2), Qt::red));
    }
    EXPECT_EQ(stream.frames(), 1u);
    stream.removeViewer(viewer);
}
