#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <vector>

#include "platform/zegoavkit/StreamHub.h"

using zegoavkit::HubStream;

namespace {

// A solid I420 frame of the given Y, U, V.
std::vector<char> solidI420(int w, int h, unsigned char y, unsigned char u, unsigned char v,
                            AVE::VideoCaptureFormat &f)
{
    f.width = w;
    f.height = h;
    f.strides[0] = w;
    f.strides[1] = f.strides[2] = (w + 1) / 2;
    f.pixel_format = AVE::PIXEL_FORMAT_I420;
    const int chroma = f.strides[1] * ((h + 1) / 2);
    std::vector<char> frame(size_t(w * h + 2 * chroma));
    std::fill(frame.begin(), frame.begin() + w * h, char(y));
    std::fill(frame.begin() + w * h, frame.begin() + w * h + chroma, char(u));
    std::fill(frame.begin() + w * h + chroma, frame.end(), char(v));
    return frame;
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12
           && std::abs(a.blue() - b.blue()) < 12;
}

} // namespace

// With no view the newest frame is kept and converted when somebody asks;
// with one, on delivery. Either way a picture handed out stays as it was
// while later frames arrive, though their buffers are reused.
TEST(StreamHub, PicturesAreRightWithOrWithoutAViewAndStayPutOnceHandedOut)
{
    for (bool viewed : {false, true}) {
        SCOPED_TRACE(viewed ? "viewed" : "not viewed");
        HubStream stream("s");
        if (viewed)
            stream.addViewer();
        AVE::VideoCaptureFormat f;
        // Red and blue in I420 (BT.601).
        const std::vector<char> red = solidI420(64, 48, 81, 90, 240, f);
        const std::vector<char> blue = solidI420(64, 48, 41, 240, 110, f);

        stream.deliverI420(red.data(), int(red.size()), f);
        const QImage first = stream.picture();
        ASSERT_EQ(first.size(), QSize(64, 48));
        EXPECT_TRUE(near(first.pixelColor(10, 10), Qt::red)) << first.pixelColor(10, 10).name().toStdString();

        for (int i = 0; i < 20; ++i)
            stream.deliverI420((i % 2 ? red : blue).data(), int(red.size()), f);
        const QImage last = stream.picture();
        EXPECT_TRUE(near(last.pixelColor(5, 5), Qt::red));
        EXPECT_TRUE(near(first.pixelColor(10, 10), Qt::red)) << "a held picture was overwritten";
        EXPECT_EQ(stream.frames(), 21u);

        // A short frame is dropped and changes nothing.
        stream.deliverI420(blue.data(), int(blue.size()) - 1, f);
        EXPECT_EQ(stream.frames(), 21u);
        EXPECT_TRUE(near(stream.picture().pixelColor(5, 5), Qt::red));

        // A new size takes new buffers.
        const std::vector<char> small = solidI420(30, 20, 41, 240, 110, f);
        stream.deliverI420(small.data(), int(small.size()), f);
        EXPECT_EQ(stream.picture().size(), QSize(30, 20));
        EXPECT_TRUE(near(stream.picture().pixelColor(3, 3), Qt::blue));
        if (viewed)
            stream.removeViewer();
    }
}

// A view that comes after the last frame still shows it.
TEST(StreamHub, AViewArrivingAfterTheLastFrameShowsIt)
{
    HubStream stream("late");
    AVE::VideoCaptureFormat f;
    const std::vector<char> red = solidI420(32, 16, 81, 90, 240, f);
    stream.deliverI420(red.data(), int(red.size()), f);
    stream.addViewer();
    const QImage shown = stream.picture();
    ASSERT_EQ(shown.size(), QSize(32, 16));
    EXPECT_TRUE(near(shown.pixelColor(4, 4), Qt::red));
    stream.removeViewer();
}
