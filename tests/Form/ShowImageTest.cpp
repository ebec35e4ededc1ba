/*
 * Tests of the single top-level picture viewer against a fixed 1920×1080 screen bound. The fixture
 * writes blue pictures or raw bytes into a temporary directory, hands them to showImage and reads
 * back the label's pixmap size. A still picture sizes the window to its own size plus a 30-pixel
 * strip, never below 400×400 and scaled to fit the screen. An animation plays at the window's
 * current size, and one whose header declares a side over 8192 shows nothing. The window ignores
 * Escape, hides through its close button, and opens from a chat text box once installed as the
 * viewer.
 */
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextCursor>
#include <QTextImageFormat>

#include "CustomControls/MyTextEdit.h"
#include "CustomControls/PictureViewer.h"
#include "Form/ShowImage.h"
#include "support/QxTestEnv.h"

class ShowImageTest : public QxTempDirTest
{
protected:
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        // A fixed screen rectangle makes the fitting independent of the machine; teardown clears
        // it with an empty function.
        ShowImage::setScreenBound([] { return QRect(0, 0, 1920, 1080); });
        // The instance is shared by every test, so teardown hides it and does not delete it.
        viewer = ShowImage::GetInstance();
    }
    void TearDown() override
    {
        viewer->hide();
        ShowImage::setScreenBound({});
        QxTempDirTest::TearDown();
    }
    QString writePicture(const QString &name, QSize size, const char *format = nullptr)
    {
        // With no format, Qt picks the encoding from the suffix. Passing a format writes that
        // encoding under any name, as the x.GIF case does.
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        const QString file = path(name);
        EXPECT_TRUE(image.save(file, format));
        return file;
    }
    QString writeBytes(const QString &name, const QByteArray &bytes)
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    // An empty label returns a null pixmap, whose size is 0×0.
    QSize shownPicture() const { return viewer->pictureLabel()->pixmap(Qt::ReturnByValue).size(); }
    ShowImage *viewer = nullptr;
};

TEST_F(ShowImageTest, IsOneWindowWithTheForm)
{
    EXPECT_EQ(ShowImage::GetInstance(), viewer);
    EXPECT_EQ(viewer->parentWidget(), nullptr);
    EXPECT_TRUE(viewer->isWindow());
    EXPECT_EQ(viewer->minimumSize(), QSize(400, 400));
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("ShowImage"));
    EXPECT_EQ(viewer->pictureLabel()->objectName(), QStringLiteral("TextEdit_ShowImage"));
    EXPECT_TRUE(viewer->testAttribute(Qt::WA_TranslucentBackground));
}

// Cases run in order on the one window. 1000×800 gives a 1000×830 window. 3000×2000 exceeds the
// 1080-pixel height, so the picture gets 1050 rows and 3000×1050/2000 = 1575 columns, in a
// 1575×1080 window. A missing, junk or declared-too-large file leaves no pixmap and returns the
// window to 400×400.
TEST_F(ShowImageTest, StillPicturesSizeTheWindowWithinTheScreen)
{
    // A declared 30000×30000 picture: a PNG header that claims the size
    // over a body too small to hold it.
    QByteArray huge = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"
                                          "0000753000007530080600000000000000");
    const struct {
        QString file;
        QSize window;
        QSize picture;
    } cases[] = {
        {writePicture(QStringLiteral("small.png"), QSize(100, 100)), QSize(400, 400), QSize(100, 100)},
        {writePicture(QStringLiteral("big.png"), QSize(1000, 800)), QSize(1000, 830), QSize(1000, 800)},
        // Too large for the screen: scaled down, aspect kept, strip on screen.
        {writePicture(QStringLiteral("huge.png"), QSize(3000, 2000)), QSize(1575, 1080), QSize(1575, 1050)},
        // Not "gif" exactly: read as a still picture, whatever it holds.
        {writePicture(QStringLiteral("x.GIF"), QSize(500, 450), "PNG"), QSize(500, 480), QSize(500, 450)},
        {path(QStringLiteral("missing.png")), QSize(400, 400), QSize()},
        {writeBytes(QStringLiteral("junk.png"), "not a picture"), QSize(400, 400), QSize()},
        {writeBytes(QStringLiteral("declared.png"), huge), QSize(400, 400), QSize()},
    };
    for (const auto &c : cases) {
        viewer->showImage(c.file);
        EXPECT_EQ(viewer->size(), c.window) << c.file.toStdString();
        EXPECT_EQ(shownPicture(), c.picture.isValid() ? c.picture : QSize(0, 0)) << c.file.toStdString();
        EXPECT_EQ(viewer->pictureLabel()->alignment(), Qt::AlignCenter);
    }
}

// The animation keeps the 1000×830 size left by the still picture before it. The next still
// picture (500×500, giving 500×530) takes the movie off the label.
TEST_F(ShowImageTest, AGifPlaysInTheCurrentSize)
{
    viewer->showImage(writePicture(QStringLiteral("a.png"), QSize(1000, 800)));
    viewer->showImage(QStringLiteral(":/Login/Resources/Login/waiting.gif"));
    ASSERT_NE(viewer->movie(), nullptr);
    EXPECT_EQ(viewer->pictureLabel()->movie(), viewer->movie());
    EXPECT_EQ(viewer->movie()->state(), QMovie::Running);
    EXPECT_EQ(viewer->size(), QSize(1000, 830));
    // A still picture after the animation resizes again.
    viewer->showImage(writePicture(QStringLiteral("b.png"), QSize(500, 500)));
    EXPECT_EQ(viewer->size(), QSize(500, 530));
    EXPECT_EQ(viewer->pictureLabel()->movie(), nullptr);
}

// The 8192-pixel limit holds for animations too: the header is read before
// the movie decodes anything, and a refused one shows nothing.
TEST_F(ShowImageTest, AGifDeclaringASideOver8192ShowsNothing)
{
    // A GIF whose screen and only frame claim 9000×9000 over a one-pixel body.
    const QByteArray huge = QByteArray::fromHex("474946383961" "2823" "2823" "800000" "ffffff000000"
                                                "2c" "00000000" "2823" "2823" "00" "02024401" "00" "3b");
    const QString file = writeBytes(QStringLiteral("huge.gif"), huge);
    // This assertion shows the reader sees the declared 9000×9000, so the refusal comes from the
    // size, not from an unreadable file.
    ASSERT_EQ(QImageReader(file).size(), QSize(9000, 9000)) << "the header as the viewer reads it";
    viewer->showImage(writePicture(QStringLiteral("a.png"), QSize(1000, 800)));
    viewer->showImage(QStringLiteral(":/Login/Resources/Login/waiting.gif"));
    ASSERT_NE(viewer->movie(), nullptr);
    viewer->showImage(file);
    // The refused file also stops and drops the running movie. It leaves the window at its earlier
    // 1000×830, not the 400×400 that a failed still picture gives.
    EXPECT_EQ(viewer->movie(), nullptr);
    EXPECT_EQ(viewer->pictureLabel()->movie(), nullptr);
    EXPECT_EQ(shownPicture(), QSize(0, 0));
    EXPECT_EQ(viewer->size(), QSize(1000, 830));
    // A small animation after it plays again.
    viewer->showImage(QStringLiteral(":/Login/Resources/Login/waiting.gif"));
    ASSERT_NE(viewer->movie(), nullptr);
    EXPECT_EQ(viewer->movie()->state(), QMovie::Running);
}

// After the close button hides the window, it sits centred for a 400×400 size on the real primary
// screen, not the injected bound. On a 1920×1080 screen that is (760, 340).
TEST_F(ShowImageTest, EscapeKeepsItAndTheCloseButtonHidesIt)
{
    viewer->showImage(writePicture(QStringLiteral("c.png"), QSize(100, 100)));
    viewer->showViewer();
    QTest::keyClick(viewer, Qt::Key_Escape);
    EXPECT_TRUE(viewer->isVisible());
    QTest::mouseClick(viewer->findChild<QPushButton *>(QStringLiteral("pushButton_close")), Qt::LeftButton);
    EXPECT_FALSE(viewer->isVisible());
    const QRect desktop = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(viewer->pos(), QPoint((desktop.width() - 400) / 2, (desktop.height() - 400) / 2));
}

TEST_F(ShowImageTest, ChatTextBoxOpensPicturesInTheInstalledViewer)
{
    // Installing makes PictureViewer::instance() the shared ShowImage. The factory is reset at the
    // end so later tests do not reach this window.
    ShowImage::installAsViewer();
    EXPECT_EQ(PictureViewer::instance(), static_cast<PictureViewer *>(viewer));
    viewer->hide();

    const QString file = writePicture(QStringLiteral("x y.png"), QSize(450, 60));
    MyTextEdit edit;
    edit.resize(600, 200);
    edit.show();
    QTextCursor c(edit.document());
    c.insertText(QStringLiteral("图 "));
    QTextImageFormat image;
    image.setName(QStringLiteral("file://") + file);
    c.insertImage(image);
    c.setPosition(1);
    edit.setTextCursor(c);
    // A double-click at the cursor's spot in the viewport opens the picture. The 450×60 picture
    // gives a window 450 wide and 400 high, since 60 plus 30 is below the 400 minimum.
    QMouseEvent event(QEvent::MouseButtonDblClick, edit.cursorRect().center(), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(edit.viewport(), &event);

    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->size(), QSize(450, 400));
    viewer->hide();
    PictureViewer::setFactory({});
}
