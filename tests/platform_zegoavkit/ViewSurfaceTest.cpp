#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "SolidI420.h"
#include "platform/zegoavkit/StreamHub.h"
#include "platform/zegoavkit/ViewSurface.h"
#include "support/EventDeadline.h"

using zegoavkit::HubStream;
using zegoavkit::ViewSurface;

namespace {

constexpr int PicW = 320, PicH = 180;

// Y, U, V (BT.601) of the colours the test picture is made of.
struct Yuv {
    uint8_t y, u, v;
};
constexpr Yuv Red{81, 90, 240}, Green{145, 54, 34}, Blue{41, 240, 110}, White{235, 128, 128}, Yellow{210, 16, 146},
    Cyan{170, 166, 16};

// A 16:9 picture whose quadrants are red, green (top), blue, white
// (bottom), with a yellow stripe down its left edge and a cyan one down its
// right edge: a fill that crops loses the stripes, a fit or a stretch keeps
// them.
Yuv quadrantColour(int x, int y)
{
    if (x < 20)
        return Yellow;
    if (x >= PicW - 20)
        return Cyan;
    if (y < PicH / 2)
        return x < PicW / 2 ? Red : Green;
    return x < PicW / 2 ? Blue : White;
}

// The picture as I420 in one buffer, and its format.
std::vector<char> quadrantI420(AVE::VideoCaptureFormat &f)
{
    f.width = PicW;
    f.height = PicH;
    f.strides[0] = PicW;
    f.strides[1] = f.strides[2] = PicW / 2;
    f.pixel_format = AVE::PIXEL_FORMAT_I420;
    std::vector<char> frame(size_t(PicW * PicH * 3 / 2));
    char *u = frame.data() + PicW * PicH, *v = u + PicW * PicH / 4;
    for (int y = 0; y < PicH; ++y)
        for (int x = 0; x < PicW; ++x) {
            const Yuv c = quadrantColour(x, y);
            frame[size_t(y * PicW + x)] = char(c.y);
            if (x % 2 == 0 && y % 2 == 0) {
                u[(y / 2) * (PicW / 2) + x / 2] = char(c.u);
                v[(y / 2) * (PicW / 2) + x / 2] = char(c.v);
            }
        }
    return frame;
}

// The same picture as a decoder hands it on.
AVFrame *quadrantFrame()
{
    AVFrame *f = av_frame_alloc();
    f->width = PicW;
    f->height = PicH;
    f->format = 0; // AV_PIX_FMT_YUV420P
    if (av_frame_get_buffer(f, 0) < 0)
        av_frame_free(&f);
    AVE::VideoCaptureFormat format;
    const std::vector<char> planes = quadrantI420(format);
    for (int y = 0; f && y < PicH; ++y) {
        std::memcpy(f->data[0] + y * f->linesize[0], planes.data() + y * PicW, PicW);
        if (y < PicH / 2) {
            std::memcpy(f->data[1] + y * f->linesize[1], planes.data() + PicW * PicH + y * PicW / 2, PicW / 2);
            std::memcpy(f->data[2] + y * f->linesize[2], planes.data() + PicW * PicH * 5 / 4 + y * PicW / 2,
                        PicW / 2);
        }
    }
    return f;
}

bool looksLike(QColor got, Qt::GlobalColor wanted)
{
    const QColor w(wanted);
    return std::abs(got.red() - w.red()) < 48 && std::abs(got.green() - w.green()) < 48
           && std::abs(got.blue() - w.blue()) < 48;
}

struct Spot {
    QPoint at;
    Qt::GlobalColor colour;
};

struct Layout {
    QSize view;
    int mode;
    std::vector<Spot> spots;
};

// What each mode shows of the picture, in a square view, in one wider than
// the picture and in views bigger than a picture is made for.
const std::vector<Layout> &layouts()
{
    static const std::vector<Layout> table = {
        // Fit: the whole picture, 200 x 112, black above and below.
        {{200, 200},
         0,
         {{{100, 20}, Qt::black}, {{100, 180}, Qt::black}, {{3, 60}, Qt::yellow}, {{196, 140}, Qt::cyan},
          {{50, 60}, Qt::red}, {{150, 60}, Qt::green}, {{50, 140}, Qt::blue}, {{150, 140}, Qt::white}}},
        // Fill: the middle, covering the view; the stripes are cropped away.
        {{200, 200},
         1,
         {{{2, 2}, Qt::red}, {{197, 2}, Qt::green}, {{2, 197}, Qt::blue}, {{197, 197}, Qt::white},
          {{2, 100 - 20}, Qt::red}, {{197, 100 + 20}, Qt::white}}},
        // Stretch: the whole picture, corner to corner.
        {{200, 200},
         2,
         {{{2, 2}, Qt::yellow}, {{197, 197}, Qt::cyan}, {{50, 5}, Qt::red}, {{150, 5}, Qt::green},
          {{50, 195}, Qt::blue}, {{150, 195}, Qt::white}}},
        // Fit in a wide view: 178 x 100 in the middle, black left and right.
        {{400, 100},
         0,
         {{{20, 50}, Qt::black}, {{380, 50}, Qt::black}, {{114, 20}, Qt::yellow}, {{286, 80}, Qt::cyan},
          {{160, 20}, Qt::red}, {{240, 20}, Qt::green}, {{160, 80}, Qt::blue}, {{240, 80}, Qt::white}}},
        // Fill in a wide view: top and bottom cropped, the stripes stay.
        {{400, 100},
         1,
         {{{4, 3}, Qt::yellow}, {{395, 96}, Qt::cyan}, {{100, 3}, Qt::red}, {{300, 3}, Qt::green},
          {{100, 96}, Qt::blue}, {{300, 96}, Qt::white}}},
        {{400, 100},
         2,
         {{{4, 3}, Qt::yellow}, {{395, 96}, Qt::cyan}, {{100, 3}, Qt::red}, {{300, 3}, Qt::green},
          {{100, 96}, Qt::blue}, {{300, 96}, Qt::white}}},
        // Views wider than a picture is ever made (a full-screen view on a
        // 5K screen): the picture keeps its shape. 16:9 in 16:9, edge to edge.
        {{5120, 2880},
         0,
         {{{4, 4}, Qt::yellow}, {{40, 1440}, Qt::yellow}, {{5115, 2875}, Qt::cyan}, {{5080, 1440}, Qt::cyan},
          {{1280, 720}, Qt::red}, {{3840, 720}, Qt::green}, {{1280, 2160}, Qt::blue}, {{3840, 2160}, Qt::white}}},
        // 5000 x 2812 in the middle, 94 rows of black above and below.
        {{5000, 3000},
         0,
         {{{2500, 60}, Qt::black}, {{2500, 2940}, Qt::black}, {{40, 1500}, Qt::yellow}, {{4960, 1500}, Qt::cyan},
          {{1250, 130}, Qt::red}, {{3750, 130}, Qt::green}, {{1250, 2870}, Qt::blue}, {{3750, 2870}, Qt::white}}},
        {{5000, 3000},
         2,
         {{{4, 3}, Qt::yellow}, {{4995, 2996}, Qt::cyan}, {{1250, 100}, Qt::red}, {{3750, 100}, Qt::green},
          {{1250, 2900}, Qt::blue}, {{3750, 2900}, Qt::white}}},
    };
    return table;
}

std::string describe(const QImage &shot, const Layout &l)
{
    std::string out;
    for (const Spot &s : l.spots)
        out += " (" + std::to_string(s.at.x()) + "," + std::to_string(s.at.y()) + ")="
               + shot.pixelColor(s.at).name().toStdString();
    return out;
}

class EventCounter : public QObject
{
public:
    explicit EventCounter(QEvent::Type type)
        : m_type(type)
    {
    }
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++count;
        return false;
    }

private:
    QEvent::Type m_type;
};

} // namespace

// One frame, then the view is resized and switched through its modes: each
// time the grab shows what the mode promises (fit: the whole picture
// letterboxed; fill: the view covered, the picture's middle; stretch: the
// whole picture to the corners), made from the kept frame with no new one
// coming. A second view of another size on the same stream keeps its own.
// Both ways a frame arrives: as I420 (the in-process kit) and decoded (the
// network kit's player).
TEST(ViewSurface, EachModeShowsTheWholePictureAtEverySizeFromTheLastFrame)
{
    for (bool decoded : {false, true}) {
        SCOPED_TRACE(decoded ? "decoded frame" : "I420 frame");
        auto stream = std::make_shared<HubStream>("quadrants");
        QWidget host, other;
        host.resize(200, 200);
        other.resize(160, 90);
        host.show();
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, kEventDeadlineMs));
        auto *surface = new ViewSurface(&host, stream, 0);
        new ViewSurface(&other, stream, 2);
        if (decoded) {
            AVFrame *f = quadrantFrame();
            ASSERT_NE(f, nullptr);
            stream->deliverFrame(f, 100);
            av_frame_free(&f); // the stream holds its own reference
        } else {
            AVE::VideoCaptureFormat format;
            const std::vector<char> frame = quadrantI420(format);
            stream->deliverI420(frame.data(), int(frame.size()), format);
        }
        for (const Layout &l : layouts()) {
            SCOPED_TRACE("view " + std::to_string(l.view.width()) + "x" + std::to_string(l.view.height()) + " mode "
                         + std::to_string(l.mode));
            host.resize(l.view);
            surface->setMode(l.mode);
            const QImage shot = host.grab().toImage();
            ASSERT_EQ(shot.size(), l.view);
            for (const Spot &s : l.spots)
                EXPECT_TRUE(looksLike(shot.pixelColor(s.at), s.colour)) << describe(shot, l);
        }
        const QImage small = other.grab().toImage();
        EXPECT_TRUE(looksLike(small.pixelColor(2, 2), Qt::yellow));
        EXPECT_TRUE(looksLike(small.pixelColor(157, 87), Qt::cyan));
        EXPECT_TRUE(looksLike(small.pixelColor(40, 20), Qt::red));
        EXPECT_EQ(stream->frames(), 1u);
        // The picture at the frame's own size is unchanged by the views.
        const QImage own = stream->picture();
        ASSERT_EQ(own.size(), QSize(PicW, PicH));
        EXPECT_TRUE(looksLike(own.pixelColor(80, 40), Qt::red));
        EXPECT_TRUE(looksLike(own.pixelColor(PicW - 3, PicH - 3), Qt::cyan));
    }
}

// Frames that come while the GUI thread is busy queue one wake for the view,
// not one each; the view then shows the newest. A view that goes while
// frames keep coming is not woken again.
TEST(ViewSurface, FramesWakeTheViewOnceQueuedAndAGoneViewIsLeftAlone)
{
    auto stream = std::make_shared<HubStream>("wake");
    QWidget host;
    host.resize(64, 48);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, kEventDeadlineMs));
    auto *surface = new ViewSurface(&host, stream, 0);
    EventCounter queued(QEvent::MetaCall);
    surface->installEventFilter(&queued);
    QCoreApplication::processEvents();

    AVE::VideoCaptureFormat f;
    const std::vector<char> red = solidI420(64, 48, Red.y, Red.u, Red.v, f);
    const std::vector<char> blue = solidI420(64, 48, Blue.y, Blue.u, Blue.v, f);
    std::thread sender([&] {
        for (int i = 0; i < 30; ++i)
            stream->deliverI420((i == 29 ? blue : red).data(), int(red.size()), f);
    });
    sender.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return queued.count > 0; }, kEventDeadlineMs)) << "no wake for new frames";
    QCoreApplication::processEvents();
    EXPECT_EQ(queued.count, 1) << "a wake queued per frame";
    EXPECT_TRUE(looksLike(host.grab().toImage().pixelColor(32, 24), Qt::blue));

    // Views come and go while a sender keeps delivering.
    std::atomic<bool> sending{true};
    std::thread busy([&] {
        while (sending)
            stream->deliverI420(red.data(), int(red.size()), f);
    });
    delete surface;
    for (int i = 0; i < 20; ++i) {
        // Each view lives through a frame or two and may go with a wake queued.
        const uint64_t seen = stream->frames();
        auto *s = new ViewSurface(&host, stream, i % 3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return stream->frames() >= seen + 2; }, kEventDeadlineMs));
        delete s;
    }
    QCoreApplication::processEvents();
    sending = false;
    busy.join();
}
