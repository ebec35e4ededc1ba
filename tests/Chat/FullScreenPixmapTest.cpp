// The screenshot overlay on an 800×600 gradient desktop: selecting, moving,
// resizing, saving, the ways out, and the pixels that reach the file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "Chat/FullScreenPixmap.h"
#include "CustomControls/BaseTipWidget.h"
#include "platform/screen/fake/FakeScreenSource.h"
#include "support/QxTestEnv.h"

using qxscreen::FakeScreenSource;

namespace {

// Drives FullScreenPixmap, the screenshot overlay, against a FakeScreenSource whose 800×600
// desktop is a gradient, so any saved pixel can be checked against
// FakeScreenSource::gradientPixel. Each test gets a fresh overlay whose clock is fixed at kNow, so
// saved file names are predictable. open() grabs the desktop and loads it back as the background,
// and drag() sends synthetic mouse events and then grabs the widget so a paint commits the
// selection. Tests read the numeric state() (0 before a selection, 2 once one is made, 6 while a
// handle is held), the selection rectangle, the button bar and the files written under "image".
const QDateTime kNow(QDate(2024, 5, 6), QTime(7, 8, 9));
// This is the name the first save at kNow receives: a prefix, then the year, month, day, hour,
// minute and second digits of kNow, then ".png".
const char kFirstName[] = "QXimage20240506070809.png";

// A desktop that cannot be read (no X server).
class BlindScreenSource : public FakeScreenSource
{
public:
    // A null image stands for a grab that failed.
    QImage grabArea(const QRect &) override { return QImage(); }
};

// Pixels of image equal the gradient desktop's at offset, on a grid.
::testing::AssertionResult matchesDesktop(const QImage &image, const QPoint &offset, int scale = 1)
{
    // Only every 7th row and 5th column are sampled to keep the check cheap. offset is in logical
    // pixels and scale turns it into device pixels, while x and y are already device pixels. For
    // example, offset (10,10) with scale 2 requires image pixel (0,0) to equal
    // gradientPixel(20,20).
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 5) {
            const QRgb want = FakeScreenSource::gradientPixel(offset.x() * scale + x, offset.y() * scale + y);
            if (image.pixel(x, y) != want)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y;
        }
    // The bottom-right pixel is checked on its own because the 5×7 grid need not land on it.
    const int x = image.width() - 1, y = image.height() - 1;
    if (image.pixel(x, y) != FakeScreenSource::gradientPixel(offset.x() * scale + x, offset.y() * scale + y))
        return ::testing::AssertionFailure() << "last pixel";
    return ::testing::AssertionSuccess();
}

class FullScreenPixmapTest : public QxTempDirTest
{
protected:
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        // The source is shared so a test can still read lastGrab() after the overlay has used it.
        source = std::make_shared<FakeScreenSource>(QSize(800, 600));
        source->setGradient();
        overlay = std::make_unique<FullScreenPixmap>(source);
        overlay->setClock([] { return kNow; });
    }
    void TearDown() override
    {
        // The overlay goes first. Then any BaseTipWidget windows, such as the error box from a
        // failed save, are deleted so they do not carry over into the next test.
        overlay.reset();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<BaseTipWidget *>(w))
                delete w;
        QxTempDirTest::TearDown();
    }

    // What a window's screenshot button does.
    void open()
    {
        const QPixmap desktop = overlay->getFullScreenPixmap();
        // The fixed 800×600 size makes widget coordinates equal desktop coordinates, so selections
        // map one to one onto gradient pixels.
        overlay->setFixedSize(800, 600);
        overlay->show();
        overlay->loadBackgroundPixmap(desktop);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.get(), kEventDeadlineMs));
    }

    void mouse(QEvent::Type type, const QPoint &pos, Qt::MouseButton button = Qt::LeftButton)
    {
        // In a QMouseEvent, button is the button that changed and buttons is the set held down. A
        // move therefore reports NoButton as its button while still holding the given one, and a
        // release holds nothing.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, pos, overlay->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(overlay.get(), &event);
    }
    // A press, two moves and a release, then a paint, which commits.
    void drag(const QPoint &from, const QPoint &to)
    {
        mouse(QEvent::MouseButtonPress, from);
        // Two moves are sent, so the overlay sees a move in progress before the final position.
        mouse(QEvent::MouseMove, (from + to) / 2);
        mouse(QEvent::MouseMove, to);
        mouse(QEvent::MouseButtonRelease, to);
        overlay->grab();
    }
    QPushButton *button(const QString &text) const
    {
        for (QPushButton *b : overlay->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        // ADD_FAILURE records the miss without ending the test; callers get a null pointer back.
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    QWidget *bar() const { return overlay->findChild<QWidget *>(QStringLiteral("buttonBar")); }
    QString imagePath(const QString &name) const { return QDir(workDir()).filePath(QStringLiteral("image/") + name); }
    QStringList savedFiles() const
    {
        // Only regular files are listed, sorted by name, so an empty list means nothing was
        // written.
        return QDir(path(QStringLiteral("image"))).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Saves with "确定" and returns the emitted path (empty when none).
    QString save()
    {
        QSignalSpy spy(overlay.get(), &FullScreenPixmap::signal_saveImagePath);
        QTest::mouseClick(button(QStringLiteral("确定")), Qt::LeftButton);
        // Exactly one emission yields its path. None, or more than one, yields an empty string.
        return spy.count() == 1 ? spy.at(0).at(0).toString() : QString();
    }

    std::shared_ptr<FakeScreenSource> source;
    std::unique_ptr<FullScreenPixmap> overlay;
};

} // namespace

TEST_F(FullScreenPixmapTest, GrabsTheWholeDesktopAndStartsIdle)
{
    const QPixmap desktop = overlay->getFullScreenPixmap();
    EXPECT_EQ(desktop.size(), QSize(800, 600));
    EXPECT_EQ(desktop.devicePixelRatio(), 1.0);
    EXPECT_EQ(source->lastGrab(), QRect(0, 0, 800, 600));
    EXPECT_EQ(overlay->state(), 0);
    EXPECT_EQ(overlay->cursor().shape(), Qt::CrossCursor);
    EXPECT_TRUE(overlay->windowState() & Qt::WindowFullScreen);
    ASSERT_NE(bar(), nullptr);
    EXPECT_FALSE(bar()->isVisibleTo(overlay.get()));
    for (const QString &text : {QStringLiteral("重选"), QStringLiteral("取消"), QStringLiteral("确定")})
        EXPECT_EQ(button(text)->size(), QSize(52, 25)) << text.toStdString();
}

TEST_F(FullScreenPixmapTest, DragAndSaveWritesTheSelectedPixels)
{
    open();
    // Dragging from bottom-right to top-left is normalised and includes both end pixels: x runs
    // 100..300 and y runs 100..150, giving 201×51.
    drag(QPoint(301, 151), QPoint(100, 100));
    EXPECT_EQ(overlay->state(), 2);
    EXPECT_EQ(overlay->selection(), QRect(100, 100, 201, 51));
    ASSERT_TRUE(bar()->isVisible());
    // The bar's right edge lines up with the selection's last column (300), and its top sits at
    // 151, just below the last row (150).
    EXPECT_EQ(bar()->geometry().right() + 1, 301);
    EXPECT_EQ(bar()->y(), 151);
    EXPECT_TRUE(button(QStringLiteral("确定"))->isEnabled());

    // The selection shows the desktop as it is; outside it lies the veil.
    const QImage shown = overlay->grab().toImage();
    EXPECT_EQ(shown.pixel(200, 125), FakeScreenSource::gradientPixel(200, 125));
    // Outside the selection the veil changes the pixel, so it no longer equals the gradient.
    EXPECT_NE(shown.pixel(400, 400), FakeScreenSource::gradientPixel(400, 400));

    const QString saved = save();
    EXPECT_EQ(saved, imagePath(QLatin1String(kFirstName)));
    // The save created the image folder with owner-only mode.
    EXPECT_EQ(fileMode(path(QStringLiteral("image"))), 0700);
    const QImage image(saved);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(201, 51));
    EXPECT_TRUE(matchesDesktop(image, QPoint(100, 100)));
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(bar()->isVisibleTo(overlay.get()));
}

TEST_F(FullScreenPixmapTest, MovesKeepTheSizeAndStopAtTheEdges)
{
    open();
    drag(QPoint(100, 100), QPoint(200, 150));
    // Each of the ten drags grips the centre, so the press lands inside the selection rather than
    // on a handle, and shifts it by (5,3). (100,100) therefore ends at (150,130).
    for (int i = 0; i < 10; ++i) {
        const QPoint grip = overlay->selection().center();
        drag(grip, grip + QPoint(5, 3));
        ASSERT_EQ(overlay->state(), 2);
    }
    EXPECT_EQ(overlay->selection(), QRect(150, 130, 100, 50));

    // Pressed against the bottom-right: the edges end exactly at W and H.
    drag(overlay->selection().center(), QPoint(5000, 5000));
    // The clamp keeps the size, so the top-left stops at 800−100=700 and 600−50=550.
    EXPECT_EQ(overlay->selection(), QRect(700, 550, 100, 50));
    drag(overlay->selection().center(), QPoint(-5000, -5000));
    EXPECT_EQ(overlay->selection(), QRect(0, 0, 100, 50));
    // This returns the selection to the far corner so the saved pixels come from the desktop's
    // last rows and columns.
    drag(overlay->selection().center(), QPoint(5000, 5000));

    const QImage image(save());
    EXPECT_EQ(image.size(), QSize(100, 50));
    EXPECT_TRUE(matchesDesktop(image, QPoint(700, 550)));
}

TEST_F(FullScreenPixmapTest, ResizesByAHandle)
{
    struct Case {
        QPoint press, to;
        QRect rect;
    };
    // On the selection (100, 100, 100, 50): handle 5 sits on its last pixel,
    // handle 1 on its first; the square of handle 1 reaches into the
    // selection and still resizes.
    const Case cases[] = {
        {{199, 149}, {250, 200}, {100, 100, 150, 100}},
        {{100, 100}, {260, 220}, {200, 150, 60, 70}},
        {{102, 102}, {90, 90}, {90, 90, 110, 60}},
    };
    // The cases trace as follows. Handle 5 at (199,149) dragged to (250,200) stretches the
    // rectangle to 150×100. Handle 1 at (100,100) dragged past the opposite corner to (260,220)
    // flips it to start at (200,150) with size 60×70. A press at (102,102), inside handle 1's
    // square, dragged to (90,90) gives 90..199 by 90..149, that is 110×60.
    for (const Case &c : cases) {
        // A save hides the overlay, so each case reopens it and draws the same selection again.
        open();
        drag(QPoint(100, 100), QPoint(200, 150));
        mouse(QEvent::MouseButtonPress, c.press);
        // A press on a handle enters state 6 at once, before any move.
        EXPECT_EQ(overlay->state(), 6);
        mouse(QEvent::MouseMove, c.to);
        mouse(QEvent::MouseButtonRelease, c.to);
        overlay->grab();
        EXPECT_EQ(overlay->state(), 2);
        EXPECT_EQ(overlay->selection(), c.rect) << c.press.x() << "," << c.press.y();
        const QImage image(save());
        EXPECT_EQ(image.size(), c.rect.size());
        EXPECT_TRUE(matchesDesktop(image, c.rect.topLeft()));
    }
    // All three saves happen at the same clock second, yet each got its own file.
    EXPECT_EQ(savedFiles().size(), 3);
}

TEST_F(FullScreenPixmapTest, ASingleClickCannotBeSaved)
{
    open();
    // A press and release at one point leaves a 0×0 selection. The state is 2 and the bar shows,
    // but saving is refused both through the disabled button and through a direct savePixmap.
    drag(QPoint(300, 300), QPoint(300, 300));
    EXPECT_EQ(overlay->state(), 2);
    EXPECT_EQ(overlay->selection(), QRect(300, 300, 0, 0));
    EXPECT_TRUE(bar()->isVisible());
    EXPECT_FALSE(button(QStringLiteral("确定"))->isEnabled());
    QSignalSpy spy(overlay.get(), &FullScreenPixmap::signal_saveImagePath);
    overlay->savePixmap();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(savedFiles().isEmpty());
    EXPECT_TRUE(overlay->isVisible());
}

TEST_F(FullScreenPixmapTest, TwoSavesInOneSecondKeepBothFiles)
{
    QStringList paths;
    // Each pass starts one pixel lower, so the heights are 50, 49 and 48. The fixed clock gives
    // every save the same second, so the later ones get _1 and _2 appended.
    for (int i = 0; i < 3; ++i) {
        open();
        drag(QPoint(10, 10 + i), QPoint(60, 60));
        paths << save();
    }
    EXPECT_EQ(paths, QStringList({imagePath(QStringLiteral("QXimage20240506070809.png")),
                                  imagePath(QStringLiteral("QXimage20240506070809_1.png")),
                                  imagePath(QStringLiteral("QXimage20240506070809_2.png"))}));
    EXPECT_EQ(QImage(paths[0]).height(), 50);
    EXPECT_EQ(QImage(paths[2]).height(), 48);
}

TEST_F(FullScreenPixmapTest, AFailedSaveEmitsNothingAndSaysSo)
{
    {
        // A plain file named "image" takes the folder's place, so the save cannot create it. The
        // scope closes the file before the overlay runs.
        QFile blocker(path(QStringLiteral("image")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    open();
    drag(QPoint(10, 10), QPoint(60, 60));
    EXPECT_TRUE(save().isEmpty());
    // Even after a failure the overlay hides; the failure is reported only through a visible,
    // application-modal tip box.
    EXPECT_FALSE(overlay->isVisible());
    BaseTipWidget *box = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *tip = qobject_cast<BaseTipWidget *>(w); tip && tip->isVisible())
            box = tip;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->size(), QSize(391, 210));
    auto *message = box->findChild<QLabel *>(QStringLiteral("label_msg"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("截图保存失败！"));
}

TEST_F(FullScreenPixmapTest, AnUnreadableDesktopGivesOnlyTheVeil)
{
    // This replaces the fixture's overlay with one whose grabs fail. The clock set in SetUp
    // belonged to the old overlay.
    auto blind = std::make_shared<BlindScreenSource>();
    overlay = std::make_unique<FullScreenPixmap>(blind);
    const QPixmap desktop = overlay->getFullScreenPixmap();
    EXPECT_TRUE(desktop.isNull());
    // open() still loads the null desktop and a drag still selects, but the save neither emits nor
    // writes.
    open();
    drag(QPoint(10, 10), QPoint(60, 60));
    EXPECT_TRUE(save().isEmpty());
    EXPECT_TRUE(savedFiles().isEmpty());
}

TEST_F(FullScreenPixmapTest, EveryWayOutLeavesTheNextScreenshotIdle)
{
    enum Way { Reselect, Cancel, Escape, DoubleClick };
    // After every way out, the overlay is hidden and reopened and must again show state 0, a
    // hidden bar and the cross cursor.
    for (Way way : {Reselect, Cancel, Escape, DoubleClick}) {
        SCOPED_TRACE(int(way));
        open();
        drag(QPoint(100, 100), QPoint(200, 150));
        ASSERT_TRUE(bar()->isVisible());
        QSignalSpy finished(overlay.get(), &FullScreenPixmap::finishPixmap);
        QSignalSpy saved(overlay.get(), &FullScreenPixmap::signal_saveImagePath);
        switch (way) {
        case Reselect:
            // 重选 keeps the overlay on screen and drops the selection.
            QTest::mouseClick(button(QStringLiteral("重选")), Qt::LeftButton);
            EXPECT_TRUE(overlay->isVisible());
            EXPECT_EQ(overlay->state(), 0);
            break;
        case Cancel:
            QTest::mouseClick(button(QStringLiteral("取消")), Qt::LeftButton);
            EXPECT_FALSE(overlay->isVisible());
            break;
        case Escape: {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(overlay.get(), &key);
            EXPECT_FALSE(overlay->isVisible());
            EXPECT_EQ(overlay->state(), 0);
            break;
        }
        case DoubleClick:
            // A single press and release inside the selection is painted first; the double-click
            // that follows emits finishPixmap carrying the 100×50 selection, hides the overlay and
            // writes no file.
            mouse(QEvent::MouseButtonPress, QPoint(150, 120));
            mouse(QEvent::MouseButtonRelease, QPoint(150, 120));
            overlay->grab();
            mouse(QEvent::MouseButtonDblClick, QPoint(150, 120));
            mouse(QEvent::MouseButtonRelease, QPoint(150, 120));
            EXPECT_FALSE(overlay->isVisible());
            EXPECT_EQ(finished.count(), 1);
            // The guard means at(0) is read only when the spy actually holds an emission.
            if (finished.count() == 1) {
                EXPECT_EQ(finished.at(0).at(0).value<QPixmap>().size(), QSize(100, 50));
            }
            break;
        }
        EXPECT_FALSE(bar()->isVisibleTo(overlay.get()));
        EXPECT_EQ(saved.count(), 0);
        EXPECT_TRUE(savedFiles().isEmpty());
        // Only the double-click emits finishPixmap; the other ways out emit nothing at all.
        if (way != DoubleClick) {
            EXPECT_EQ(finished.count(), 0);
        }

        overlay->hide();
        open();
        EXPECT_EQ(overlay->state(), 0);
        EXPECT_FALSE(bar()->isVisibleTo(overlay.get()));
        EXPECT_EQ(overlay->cursor().shape(), Qt::CrossCursor);
        overlay->hide();
    }
}

TEST_F(FullScreenPixmapTest, RightAndMiddleButtonsDoNothing)
{
    // Neither the right nor the middle button starts a selection from state 0, and neither moves
    // an existing selection, even when held across a move.
    for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
        open();
        mouse(QEvent::MouseButtonPress, QPoint(100, 100), b);
        mouse(QEvent::MouseButtonRelease, QPoint(100, 100), b);
        overlay->grab();
        EXPECT_EQ(overlay->state(), 0);
        EXPECT_FALSE(bar()->isVisibleTo(overlay.get()));

        drag(QPoint(100, 100), QPoint(200, 150));
        mouse(QEvent::MouseButtonPress, QPoint(150, 120), b);
        mouse(QEvent::MouseMove, QPoint(300, 300), b);
        mouse(QEvent::MouseButtonRelease, QPoint(300, 300), b);
        overlay->grab();
        EXPECT_EQ(overlay->state(), 2);
        EXPECT_EQ(overlay->selection(), QRect(100, 100, 100, 50));
        overlay->hide();
    }
}

TEST_F(FullScreenPixmapTest, SavesDevicePixelsOfALogicalSelection)
{
    // A 1600×1200 image at device pixel ratio 2 is an 800×600 logical background. The logical drag
    // (10,10)→(110,60), 100×50, must save 200×100 device pixels starting at device (20,20), which
    // matchesDesktop checks with scale 2.
    QImage device(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < device.height(); ++y)
        for (int x = 0; x < device.width(); ++x)
            device.setPixel(x, y, FakeScreenSource::gradientPixel(x, y));
    QPixmap background = QPixmap::fromImage(device);
    background.setDevicePixelRatio(2.0);
    overlay->setFixedSize(800, 600);
    overlay->show();
    overlay->loadBackgroundPixmap(background, 0, 0, 800, 600);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.get(), kEventDeadlineMs));
    drag(QPoint(10, 10), QPoint(110, 60));
    const QImage image(save());
    EXPECT_EQ(image.size(), QSize(200, 100));
    EXPECT_TRUE(matchesDesktop(image, QPoint(10, 10), 2));
}

namespace {
// The subclass only makes the protected drawTipInfo callable from the test.
class TipProbe : public FullScreenPixmap
{
public:
    using FullScreenPixmap::drawTipInfo;
};
} // namespace

TEST(FullScreenPixmapTip, TheUnusedTipBoxDrawsInTheMiddle)
{
    TipProbe probe;
    // A null pixmap with an 800×600 geometry is enough to place the box.
    probe.loadBackgroundPixmap(QPixmap(), 0, 0, 800, 600);
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    probe.drawTipInfo(painter);
    painter.end();
    // (252,252) must be grey, with equal channels and not white, while (248,248) and (551,351)
    // stay white. This bounds the box to roughly 250..550 by 250..350 around the centre (400,300).
    const QRgb inside = image.pixel(252, 252);
    EXPECT_NE(inside, qRgb(255, 255, 255));
    EXPECT_EQ(qRed(inside), qGreen(inside));
    EXPECT_EQ(qGreen(inside), qBlue(inside));
    EXPECT_EQ(image.pixel(248, 248), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(551, 351), qRgb(255, 255, 255));
}
