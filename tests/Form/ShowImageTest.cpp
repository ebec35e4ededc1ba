#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QSignalSpy>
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
        viewer = ShowImage::GetInstance();
    }
    QString writePicture(const QString &name, QSize size)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        const QString file = path(name);
        EXPECT_TRUE(image.save(file));
        return file;
    }
    ShowImage *viewer = nullptr;
};

TEST_F(ShowImageTest, IsOneWindowWithoutParent)
{
    EXPECT_EQ(ShowImage::GetInstance(), viewer);
    EXPECT_EQ(viewer->parentWidget(), nullptr);
    EXPECT_TRUE(viewer->isWindow());
}

TEST_F(ShowImageTest, StillPictureSizesTheViewerAndAGifPlays)
{
    viewer->showImage(writePicture(QStringLiteral("a.png"), QSize(40, 30)));
    EXPECT_EQ(viewer->size(), QSize(40, 60));
    EXPECT_EQ(viewer->pictureLabel()->pixmap(Qt::ReturnByValue).size(), QSize(40, 30));
    EXPECT_EQ(viewer->movie(), nullptr);

    viewer->showImage(QStringLiteral(":/Login/Resources/Login/waiting.gif"));
    ASSERT_NE(viewer->movie(), nullptr);
    EXPECT_EQ(viewer->pictureLabel()->movie(), viewer->movie());
    EXPECT_TRUE(viewer->movie()->isValid());
    EXPECT_EQ(viewer->movie()->state(), QMovie::Running);
    EXPECT_EQ(viewer->pictureLabel()->alignment(), Qt::AlignCenter);

    // A still picture after the animation stops it.
    viewer->showImage(writePicture(QStringLiteral("b.png"), QSize(50, 20)));
    EXPECT_EQ(viewer->movie(), nullptr);
    EXPECT_EQ(viewer->size(), QSize(50, 50));
}

TEST_F(ShowImageTest, UnloadablePictureLeavesTheViewerEmpty)
{
    viewer->showImage(writePicture(QStringLiteral("c.png"), QSize(40, 30)));
    const QSize before = viewer->size();
    QFile junk(path(QStringLiteral("junk.png")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    for (const QString &file : {path(QStringLiteral("missing.png")), path(QStringLiteral("junk.png"))}) {
        viewer->showImage(file);
        EXPECT_TRUE(viewer->pictureLabel()->pixmap(Qt::ReturnByValue).isNull());
        EXPECT_EQ(viewer->size(), before);
    }
}

TEST_F(ShowImageTest, ChatTextBoxOpensPicturesInTheInstalledViewer)
{
    ShowImage::installAsViewer();
    EXPECT_EQ(PictureViewer::instance(), static_cast<PictureViewer *>(viewer));
    viewer->hide();

    const QString file = writePicture(QStringLiteral("x y.png"), QSize(40, 30));
    MyTextEdit edit;
    edit.resize(300, 100);
    edit.show();
    QTextCursor c(edit.document());
    c.insertText(QStringLiteral("图 "));
    QTextImageFormat image;
    image.setName(QStringLiteral("file://") + file);
    c.insertImage(image);
    c.setPosition(1);
    edit.setTextCursor(c);
    QMouseEvent event(QEvent::MouseButtonDblClick, edit.cursorRect().center(), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(edit.viewport(), &event);

    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->size(), QSize(40, 60));
    viewer->hide();
    PictureViewer::setFactory({});
}
