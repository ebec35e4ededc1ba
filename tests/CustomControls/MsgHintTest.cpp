// The notice popup: what it opens, how it shows text and pictures, its size
// and its end.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

#include "CustomControls/HeadImageCache.h"
#include "CustomControls/MsgHint.h"
#include "CustomControls/MsgVerityItem.h"
#include "CustomControls/RecPicToRound.h"
#include "support/LoopbackHttpServer.h"
#include "support/QxTestEnv.h"

// Stands in for the system's URL opening: QDesktopServices hands it every URL whose scheme has it
// installed as handler, and open appends each one to opened in call order, so a test sees exactly
// what the popup tried to open and nothing reaches a real browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this slot by the name "open" given in SetUp, so renaming it stops the
    // recording without any compile error.
    void open(const QUrl &url) { opened << url; }
};

namespace {

class MsgHintTest : public QxTempDirTest
{
protected:
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        // Risky schemes get the handler as well as web ones, so a refused link that got through
        // would land in recorder.opened instead of being opened by the system.
        for (const char *scheme : {"http", "https", "file", "smb", "javascript", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
    }
    void TearDown() override
    {
        // Handler registration is process-wide and points at this fixture's recorder, which dies
        // with the fixture, so each handler is removed here.
        for (const char *scheme : {"http", "https", "file", "smb", "javascript", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        // HeadImageCache is a shared instance; waiting until it has no pending fetches keeps a
        // fetch started in one test from finishing into the next one.
        EXPECT_TRUE(eventuallyEquals([&] { return HeadImageCache::instance()->pendingCount(); }, 0));
        QxTempDirTest::TearDown();
    }
    static QPushButton *button(MsgHint *hint, const char *name)
    {
        // Looks the button up by its object name in the form, so the result is null if the form
        // renames it.
        return hint->findChild<QPushButton *>(QLatin1String(name));
    }

    UrlRecorder recorder;
};

TEST_F(MsgHintTest, OnlyWebLinksAreOpenedAndThePopupStays)
{
    QPointer<MsgHint> hint = new MsgHint;
    hint->show();
    // Each of these must open nothing: no link at all, a local file, a network share, a script, a
    // mail address, and an http URL with no host.
    const QStringList refused = {QString(), QStringLiteral("file:///etc/passwd"), QStringLiteral("smb://host/share"),
                                 QStringLiteral("javascript:alert(1)"), QStringLiteral("mailto:a@b.c"),
                                 QStringLiteral("http://")};
    for (const QString &link : refused) {
        hint->setDetailUrl(link);
        QTest::mouseClick(button(hint, "pushButton_check"), Qt::LeftButton);
        EXPECT_TRUE(recorder.opened.isEmpty()) << link.toStdString();
    }
    for (const QString &link : {QStringLiteral("http://example.com/notice?id=1"), QStringLiteral("https://example.com/x")}) {
        recorder.opened.clear();
        hint->setDetailUrl(link);
        QTest::mouseClick(button(hint, "pushButton_check"), Qt::LeftButton);
        // Each web link is opened exactly once and unchanged.
        EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl(link)});
    }
    // A QPointer turns null if the popup deletes itself, so these two checks show that clicking
    // the check button neither deletes nor hides it.
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->isVisible());
    delete hint;
}

TEST_F(MsgHintTest, TextIsPlainAndTheFormIsAsDesigned)
{
    auto *hint = new MsgHint;
    // Markup with a picture pointing at a local file must come back as the same literal
    // characters, so it is shown as plain text and not rendered.
    const QString text = QStringLiteral("<b>x</b><img src='file:///etc/passwd'>");
    hint->setMessage(text);
    auto *edit = hint->findChild<QTextEdit *>(QStringLiteral("textEdit"));
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->toPlainText(), text);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(hint->message(), text);

    EXPECT_EQ(button(hint, "pushButton_check")->text(), QStringLiteral("查看详情"));
    EXPECT_EQ(button(hint, "pushButton_ignore")->text(), QStringLiteral("全部忽略"));
    EXPECT_EQ(hint->findChild<QLabel *>(QStringLiteral("label_2"))->text(), QStringLiteral("消息提示"));
    EXPECT_EQ(hint->headLabel()->size(), QSize(82, 82));
    EXPECT_TRUE(hint->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(hint->windowFlags() & Qt::WindowTitleHint);
    EXPECT_DOUBLE_EQ(hint->windowOpacity(), 1.0);

    // The notice's creator asks for 391×210; the form's minimum width wins.
    hint->resize(391, 210);
    hint->show();
    // The width asked for, 391, is raised to the form's 443, while the height of 210 is kept.
    EXPECT_EQ(hint->size(), QSize(443, 210));
    delete hint;
}

TEST_F(MsgHintTest, TwoNoticesShowTheirOwnPicturesAndStoreNothing)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    server.serve(QStringLiteral("/one.png"), pngBytes(QSize(8, 8), Qt::red));
    server.serve(QStringLiteral("/two.png"), pngBytes(QSize(8, 8), Qt::blue));
    // The spy counts finished fetches of both kinds: the two good pictures bring it to 2 and the
    // missing one to 3.
    QSignalSpy finished(HeadImageCache::instance(), &HeadImageCache::signal_fetchFinished);

    auto *first = new MsgHint;
    auto *second = new MsgHint;
    first->show();
    second->show();
    // The label's look before any fetch, kept so it can be compared with the failed third popup.
    const QImage startLook = first->headLabel()->grab().toImage();
    first->setHeadImage(server.url(QStringLiteral("/one.png")));
    second->setHeadImage(server.url(QStringLiteral("/two.png")));
    ASSERT_TRUE(eventuallyEquals([&] { return finished.count(); }, 2));

    // 41,41 is the middle of the 82×82 label, and each popup shows its own colour, so the two
    // fetches do not cross.
    EXPECT_EQ(first->headLabel()->grab().toImage().pixelColor(41, 41), QColor(Qt::red));
    EXPECT_EQ(second->headLabel()->grab().toImage().pixelColor(41, 41), QColor(Qt::blue));
    // No "icon" folder appears in the working folder, so the fetched pictures are not saved to
    // disk.
    EXPECT_FALSE(QDir(QStringLiteral("icon")).exists());

    // A picture that cannot be had leaves the starting look.
    auto *third = new MsgHint;
    third->show();
    third->setHeadImage(server.url(QStringLiteral("/missing.png")));
    ASSERT_TRUE(eventuallyEquals([&] { return finished.count(); }, 3));
    EXPECT_EQ(third->headLabel()->grab().toImage(), startLook);
    delete first;
    delete second;
    delete third;
}

TEST_F(MsgHintTest, StartingPictureIsTheSearchImage)
{
    MsgHint hint;
    hint.show();
    const QImage look = hint.headLabel()->grab().toImage();
    // The resource is scaled to the label's 82×82 and converted to the grab's format so the two
    // pixel colours can be compared.
    const QImage expected = QImage(QStringLiteral(":/Find/Resources/Find/ready_to_search.png"))
                                .scaled(82, 82, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(look.format());
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(look.pixelColor(41, 41), expected.pixelColor(41, 41));
}

TEST_F(MsgHintTest, IgnoreClosesAndDeletes)
{
    QPointer<MsgHint> hint = new MsgHint;
    hint->show();
    QTest::mouseClick(button(hint, "pushButton_ignore"), Qt::LeftButton);
    // The popup may be deleted later through the event loop, so the test waits until the pointer
    // turns null.
    ASSERT_TRUE(eventually([&] { return hint.isNull(); }));
}

TEST(MsgVerityItemTest, ConstructsWithItsPlainTexts)
{
    MsgVerityItem item;
    item.show();
    EXPECT_EQ(item.size(), QSize(189, 70));
    EXPECT_EQ(item.text(), QStringLiteral("敬天爱人,谦虚戒娇"));
    item.setText(QStringLiteral("<b>bold</b>"));
    auto *label = item.findChild<QLabel *>(QStringLiteral("label_2"));
    ASSERT_TRUE(label);
    // label_2 takes the text as plain text, so the bold tags set above are shown and not rendered.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(item.headLabel()->size(), QSize(40, 40));
    EXPECT_TRUE(item.findChild<QCheckBox *>());
}

} // namespace

#include "MsgHintTest.moc"
