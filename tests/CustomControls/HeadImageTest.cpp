// Head-image labels and their cache, against a real HTTP server on loopback.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmapCache>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "CustomControls/HeadImageCache.h"
#include "CustomControls/RecPicToRound.h"
#include "support/LoopbackHttpServer.h"
#include "support/QxTestEnv.h"

namespace {

// Green from the style sheet that makeLabel sets; a pixel of this colour means the label painted
// no picture at that point.
const QColor kStyleColor(0, 255, 0); // what the form's style sheet paints
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
// The transfer deadline for the request the server never answers: long
// enough for the request to leave, short enough to wait for its end.
constexpr int kStallDeadlineMs = 1000;

// Fixture for the cache tests: it starts the loopback server, raises the timeout of the
// process-wide cache, records each signal_fetchFinished in a spy and shows a window that parents
// every label. Paths such as ./icon are relative, so they resolve against the current directory.
class HeadImageTest : public QxTempDirTest
{
protected:
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        // Qt's pixmap cache is global, so a pixmap left there by an earlier test could otherwise
        // be shown in place of the file or request this test expects.
        QPixmapCache::clear();
        ASSERT_TRUE(server.start());
        // instance() is shared by the whole process, so the old timeout is kept here and restored
        // in TearDown; otherwise the raised deadline would carry into later suites.
        cache = HeadImageCache::instance();
        oldTimeout = cache->timeoutMs();
        // A download the test waits for may take as long as any other event;
        // only the stalled one below is cut short.
        cache->setTimeoutMs(kEventDeadlineMs);
        // The spy is made after the timeout change and before any label exists, so it counts only
        // this test's fetches. Argument 1 of each emission is the stored flag that waitFinished
        // returns.
        finished = std::make_unique<QSignalSpy>(cache, &HeadImageCache::signal_fetchFinished);
        window.resize(300, 200);
        window.show();
    }
    void TearDown() override
    {
        // Let nothing of this test reach the next one.
        EXPECT_TRUE(eventuallyEquals([&] { return cache->pendingCount(); }, 0));
        cache->setTimeoutMs(oldTimeout);
        QxTempDirTest::TearDown();
    }

    // The label is a child of the fixture's window and is deleted with it. Its green style sheet
    // shows through as kStyleColor wherever no picture is drawn.
    RecPicToRound *makeLabel(const QSize &size)
    {
        auto *label = new RecPicToRound(&window);
        label->setStyleSheet(QStringLiteral("background:#00ff00;"));
        label->setGeometry(QRect(QPoint(10, 10), size));
        label->show();
        return label;
    }

    // Waits for the next count requests to end; returns their stored flags.
    QList<bool> waitFinished(int count = 1)
    {
        // Waits in kEventDeadlineMs slices until count emissions have arrived, and stops at the
        // first slice that brings none. A missing emission then shows up as a short list in the
        // caller's EXPECT_EQ instead of a hang. If two emissions are already queued when count is
        // 1, both flags are returned, so a {true} check also catches an extra fetch.
        QList<bool> out;
        while (finished->size() < count) {
            if (!finished->wait(kEventDeadlineMs))
                break;
        }
        for (const QList<QVariant> &args : *finished)
            out << args.at(1).toBool();
        // Cleared so that the next call counts only new emissions.
        finished->clear();
        return out;
    }

    // p is in the widget's own coordinates; grab() renders the widget as it would paint now.
    static QColor pixel(QWidget *w, QPoint p)
    {
        return w->grab().toImage().pixelColor(p);
    }

    // Lists only the files directly in ./icon; the list is empty when the folder does not exist.
    static QStringList iconFiles() { return QDir(QStringLiteral("icon")).entryList(QDir::Files); }

    LoopbackHttpServer server;
    HeadImageCache *cache = nullptr;
    int oldTimeout = 0;
    std::unique_ptr<QSignalSpy> finished;
    // Members are destroyed in reverse order, so the window and its labels go before the spy and
    // the server they use.
    QWidget window;
};

// The file for u1 is written before the label asks, under a URL the server could answer with red.
// Blue, no pending fetch and no request show that the file wins even for an unseen URL.
TEST_F(HeadImageTest, CachedFileIsShownWithoutAnyRequestEvenForANewUrl)
{
    QDir().mkpath(QStringLiteral("icon"));
    QImage stored(20, 20, QImage::Format_RGB32);
    stored.fill(kBlue);
    ASSERT_TRUE(stored.save(HeadImageCache::fileFor(HeadImageCache::User, QStringLiteral("u1"))));
    server.serve(QStringLiteral("/new.png"), pngBytes(QSize(8, 8), kRed));

    RecPicToRound *label = makeLabel(QSize(40, 40));
    label->setHeadImage(server.url(QStringLiteral("/new.png")), QStringLiteral("u1"));

    EXPECT_EQ(pixel(label, QPoint(20, 20)), kBlue);
    EXPECT_EQ(cache->pendingCount(), 0);
    // Gives a request that was wrongly sent time to reach the server before it is counted.
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(label->headId(), QStringLiteral("u1"));
}

TEST_F(HeadImageTest, DownloadIsStoredAtTheLabelSizeAndShown)
{
    server.serve(QStringLiteral("/a.png"), pngBytes(QSize(64, 64), kRed, kBlue));
    RecPicToRound *label = makeLabel(QSize(40, 30));
    // Before setHeadImage the label shows only its background.
    EXPECT_EQ(pixel(label, QPoint(5, 15)), kStyleColor);

    label->setHeadImage(server.url(QStringLiteral("/a.png")), QStringLiteral("u2"));
    EXPECT_EQ(waitFinished(), QList<bool>{true});

    const QString path = HeadImageCache::fileFor(HeadImageCache::User, QStringLiteral("u2"));
    EXPECT_EQ(path, QStringLiteral("./icon/u2.png"));
    const QImage stored(path);
    // The file is stored at the label's 40×30 size, not at the 64×64 size of the download.
    EXPECT_EQ(stored.size(), QSize(40, 30));
    EXPECT_EQ(pixel(label, QPoint(5, 15)), kRed);
    EXPECT_EQ(pixel(label, QPoint(35, 15)), kBlue);
    EXPECT_EQ(server.requestCount(), 1);

    // Asked again, the file answers.
    label->setHeadImage(server.url(QStringLiteral("/a.png")), QStringLiteral("u2"));
    // A pending count of zero right after the call means the stored file answered without any
    // fetch starting.
    EXPECT_EQ(cache->pendingCount(), 0);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(HeadImageTest, AFolderOfItsOwnKeepsItsFilesApart)
{
    server.serve(QStringLiteral("/f.png"), pngBytes(QSize(64, 64), kRed, kBlue));
    RecPicToRound *label = makeLabel(QSize(40, 30));
    // The fifth argument names the folder: the file goes to ./FriendIcon instead of the shared
    // ./icon.
    label->setHeadImage(server.url(QStringLiteral("/f.png")), QStringLiteral("u3"), HeadImageCache::User,
                        QStringLiteral("FriendIcon"));
    EXPECT_EQ(waitFinished(), QList<bool>{true});
    EXPECT_TRUE(QFile::exists(QStringLiteral("./FriendIcon/u3.png")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("./icon/u3.png")));
    EXPECT_EQ(pixel(label, QPoint(5, 15)), kRed);
    // Folders are the program's names: anything else is the shared folder.
    for (const QString &bad : {QStringLiteral("../x"), QStringLiteral("a/b"), QString()})
        EXPECT_EQ(HeadImageCache::fileFor(HeadImageCache::User, QStringLiteral("u3"), bad),
                  QStringLiteral("./icon/u3.png"));
}

TEST_F(HeadImageTest, FailedRepliesLeaveTheLabelAndWriteNoFile)
{
    // A valid PNG followed by kMaxBodyBytes zero bytes, so the body is over the cap by exactly the
    // PNG's own length.
    QByteArray overCap = pngBytes(QSize(16, 16), kRed);
    overCap.append(QByteArray(HeadImageCache::kMaxBodyBytes, '\0'));
    // Declared as image/png, so only a failed decode can reject it.
    server.serve(QStringLiteral("/bytes"), QByteArrayLiteral("this is not a picture"), "image/png");
    server.serve(QStringLiteral("/big"), overCap);
    // One pixel wider than kMaxSide, with a valid header.
    server.serve(QStringLiteral("/huge"), pngBytes(QSize(HeadImageCache::kMaxSide + 1, 2), kRed));
    server.stall(QStringLiteral("/stall"));
    // Redirects to file: and qrc: addresses must fail, as a direct file: or qrc: address does in
    // OnlyWebAddressesAreFetched.
    server.redirect(QStringLiteral("/tofile"), QStringLiteral("file:///etc/hostname"));
    server.redirect(QStringLiteral("/toqrc"), QStringLiteral("qrc:/AudioVideo/Resources/AudioVideo/The_circle_N_.png"));

    const QStringList paths = {QStringLiteral("/missing"), QStringLiteral("/bytes"), QStringLiteral("/big"),
                               QStringLiteral("/huge"),    QStringLiteral("/stall"), QStringLiteral("/tofile"),
                               QStringLiteral("/toqrc")};
    for (const QString &p : paths) {
        SCOPED_TRACE(p.toStdString());
        // Only the server that never answers needs the transfer deadline;
        // every other reply fails for its own reason.
        cache->setTimeoutMs(p == QLatin1String("/stall") ? kStallDeadlineMs : kEventDeadlineMs);
        // The unique_ptr deletes each label before the next path. Deleting a child QObject removes
        // it from its parent, so the window does not delete it a second time.
        std::unique_ptr<RecPicToRound> label(makeLabel(QSize(30, 30)));
        label->setHeadImage(server.url(p), QStringLiteral("fail"));
        EXPECT_EQ(waitFinished(), QList<bool>{false});
        // An aborted request may still be waiting in the server's socket.
        EXPECT_TRUE(eventuallyEquals([&] { return server.requestCount(p); }, 1));
        EXPECT_TRUE(label->shownPicture().isNull());
        EXPECT_EQ(pixel(label.get(), QPoint(15, 15)), kStyleColor);
        // On failure, the message prints any files that were left behind.
        EXPECT_TRUE(iconFiles().isEmpty()) << iconFiles().join(' ').toStdString();
    }
}

// The boundary twin of /big: the PNG is padded with zeros up to exactly kMaxBodyBytes. For a PNG
// of N bytes that is cap − N zeros, and it must still decode and show.
TEST_F(HeadImageTest, BodyOfExactlyTheCapIsAccepted)
{
    QByteArray atCap = pngBytes(QSize(16, 16), kBlue);
    atCap.append(QByteArray(HeadImageCache::kMaxBodyBytes - atCap.size(), '\0'));
    server.serve(QStringLiteral("/cap.png"), atCap);
    RecPicToRound *label = makeLabel(QSize(20, 20));
    label->setHeadImage(server.url(QStringLiteral("/cap.png")), QStringLiteral("cap"));
    EXPECT_EQ(waitFinished(), QList<bool>{true});
    EXPECT_EQ(pixel(label, QPoint(10, 10)), kBlue);
}

TEST_F(HeadImageTest, RedirectToAnotherWebAddressIsFollowed)
{
    server.serve(QStringLiteral("/real.png"), pngBytes(QSize(8, 8), kBlue));
    // The redirect target is another http address on the same server.
    server.redirect(QStringLiteral("/moved"), server.url(QStringLiteral("/real.png")));
    RecPicToRound *label = makeLabel(QSize(20, 20));
    label->setHeadImage(server.url(QStringLiteral("/moved")), QStringLiteral("moved"));
    EXPECT_EQ(waitFinished(), QList<bool>{true});
    EXPECT_EQ(pixel(label, QPoint(10, 10)), kBlue);
}

TEST_F(HeadImageTest, LabelResizedBeforeItsReplyStoresAtItsNewSize)
{
    // Forms ask for the picture before their layout has given the label its size.
    server.serve(QStringLiteral("/late.png"), pngBytes(QSize(8, 8), kRed));
    server.hold(QStringLiteral("/late.png"));
    RecPicToRound *label = makeLabel(QSize(100, 30));
    label->setHeadImage(server.url(QStringLiteral("/late.png")), QStringLiteral("late"));
    // The resize must happen after the request has left, so the test waits until the server has
    // seen it.
    ASSERT_TRUE(eventuallyEquals([&] { return server.requestCount(); }, 1));
    label->resize(45, 45);
    server.release(QStringLiteral("/late.png"));
    EXPECT_EQ(waitFinished(), QList<bool>{true});
    // Stored at 45×45, the size at reply time, not the 100×30 the label had when it asked.
    EXPECT_EQ(QImage(QStringLiteral("./icon/late.png")).size(), QSize(45, 45));
}

TEST_F(HeadImageTest, LateReplyIsStoredUnderItsOwnIdAndNotShown)
{
    server.serve(QStringLiteral("/a.png"), pngBytes(QSize(8, 8), kRed));
    server.serve(QStringLiteral("/b.png"), pngBytes(QSize(8, 8), kBlue));
    // A is held, so B's reply arrives first even though A was asked first.
    server.hold(QStringLiteral("/a.png"));
    RecPicToRound *label = makeLabel(QSize(20, 20));

    label->setHeadImage(server.url(QStringLiteral("/a.png")), QStringLiteral("A"));
    label->setHeadImage(server.url(QStringLiteral("/b.png")), QStringLiteral("B"));
    EXPECT_EQ(waitFinished(), QList<bool>{true});
    EXPECT_EQ(pixel(label, QPoint(10, 10)), kBlue);

    // The release must come after A's request has reached the server, or it could come before the
    // hold has anything to free.
    ASSERT_TRUE(eventuallyEquals([&] { return server.requestCount(QStringLiteral("/a.png")); }, 1));
    server.release(QStringLiteral("/a.png"));
    EXPECT_EQ(waitFinished(), QList<bool>{true});

    // The late reply is still written under A, while the label keeps B's blue picture.
    EXPECT_EQ(QImage(QStringLiteral("./icon/A.png")).pixelColor(5, 5), kRed);
    EXPECT_EQ(QImage(QStringLiteral("./icon/B.png")).pixelColor(5, 5), kBlue);
    EXPECT_EQ(pixel(label, QPoint(10, 10)), kBlue);
}

TEST_F(HeadImageTest, SecondLabelOfOneIdShowsTheFirstLabelsFileStretched)
{
    server.serve(QStringLiteral("/p.png"), pngBytes(QSize(64, 64), kRed, kBlue));
    RecPicToRound *small = makeLabel(QSize(20, 20));
    small->setHeadImage(server.url(QStringLiteral("/p.png")), QStringLiteral("same"));
    EXPECT_EQ(waitFinished(), QList<bool>{true});

    RecPicToRound *big = makeLabel(QSize(80, 60));
    big->setHeadImage(server.url(QStringLiteral("/p.png")), QStringLiteral("same"));
    // No second request: the 20×20 file from the first label answers.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(QImage(QStringLiteral("./icon/same.png")).size(), QSize(20, 20));
    // The shown picture keeps the file's 20×20 size, yet red at x=5 and blue at x=75 show it
    // painted across the whole 80-pixel width.
    EXPECT_EQ(big->shownPicture().size(), QSize(20, 20));
    EXPECT_EQ(pixel(big, QPoint(5, 30)), kRed);
    EXPECT_EQ(pixel(big, QPoint(75, 30)), kBlue);
}

TEST_F(HeadImageTest, LabelDeletedBeforeItsReplyStillGetsTheFileStored)
{
    server.serve(QStringLiteral("/gone.png"), pngBytes(QSize(8, 8), kRed));
    server.hold(QStringLiteral("/gone.png"));
    QPointer<RecPicToRound> label = makeLabel(QSize(24, 24));
    label->setHeadImage(server.url(QStringLiteral("/gone.png")), QStringLiteral("gone"));
    ASSERT_TRUE(eventuallyEquals([&] { return server.requestCount(); }, 1));
    label->resize(50, 50);
    // Deleted while the request is held, after a resize to 50×50.
    delete label;
    server.release(QStringLiteral("/gone.png"));
    EXPECT_EQ(waitFinished(), QList<bool>{true});
    // With no label left at reply time, the stored file has 24×24, the size the label had when it
    // asked.
    EXPECT_EQ(QImage(QStringLiteral("./icon/gone.png")).size(), QSize(24, 24));
}

TEST_F(HeadImageTest, OnlyWebAddressesAreFetched)
{
    // A local picture that a file: or qrc: address could otherwise reach.
    QImage local(8, 8, QImage::Format_RGB32);
    local.fill(kRed);
    ASSERT_TRUE(local.save(QStringLiteral("local.png")));
    // An absolute path, so the file: URL below names this exact picture.
    const QString here = QDir::current().absoluteFilePath(QStringLiteral("local.png"));

    const QStringList urls = {QStringLiteral("file://") + here,
                              QStringLiteral("qrc:/Find/Resources/Find/ready_to_search.png"),
                              QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes(QSize(4, 4), kRed).toBase64()),
                              QStringLiteral("ftp://127.0.0.1:%1/a.png").arg(server.port()),
                              QStringLiteral("//127.0.0.1/a.png"),
                              QString()};
    for (const QString &url : urls) {
        SCOPED_TRACE(url.left(60).toStdString());
        RecPicToRound *label = makeLabel(QSize(20, 20));
        label->setHeadImage(url, QStringLiteral("local"));
        // Both entry points are tried with each address.
        label->showRemoteImage(url);
        EXPECT_EQ(cache->pendingCount(), 0);
        EXPECT_TRUE(label->shownPicture().isNull());
        delete label;
    }
    // Gives any stray request time to arrive before the count is read.
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(iconFiles().isEmpty());
}

TEST_F(HeadImageTest, RemoteImageIsShownAndNeverStored)
{
    server.serve(QStringLiteral("/r.png"), pngBytes(QSize(8, 8), kBlue));
    RecPicToRound *label = makeLabel(QSize(20, 20));
    // A remote image goes through the cache's fetch but reports false for stored, and no icon
    // folder is ever created.
    label->showRemoteImage(server.url(QStringLiteral("/r.png")));
    EXPECT_EQ(waitFinished(), QList<bool>{false});
    EXPECT_EQ(pixel(label, QPoint(10, 10)), kBlue);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("icon")));
}

TEST(HeadImageFileNames, StayInsideTheFolderStableAndDistinct)
{
    using K = HeadImageCache;
    EXPECT_EQ(K::fileFor(K::User, QStringLiteral("123")), QStringLiteral("./icon/123.png"));
    EXPECT_EQ(K::fileFor(K::Class, QStringLiteral("123")), QStringLiteral("./icon/class_123.png"));
    EXPECT_EQ(K::fileFor(K::User, QStringLiteral("qx_acc-01")), QStringLiteral("./icon/qx_acc-01.png"));

    const QStringList ids = {QStringLiteral("123"),     QStringLiteral("../../x"), QStringLiteral("a/b"),
                             QStringLiteral("."),       QStringLiteral(".."),      QString(),
                             QString(300, QLatin1Char('a')), QStringLiteral("张三"), QStringLiteral("a)b;c"),
                             QStringLiteral("class_123"), QStringLiteral("a\\b"), QStringLiteral("a b")};
    // Each result must be ./icon/ plus 1 to 64 characters from a small set, plus .png. This holds
    // for every kind and id, including the 300-character one, the path-like ones and the non-Latin
    // one.
    const QRegularExpression safe(QStringLiteral("^\\./icon/[A-Za-z0-9_.-]{1,64}\\.png$"));
    // The 36 results (3 kinds × 12 ids) must be distinct. For example, Class "123" gives
    // ./icon/class_123.png, so User "class_123" must map to some other name.
    QSet<QString> seen;
    for (K::Kind kind : {K::User, K::Class, K::Other}) {
        for (const QString &id : ids) {
            SCOPED_TRACE(id.left(40).toStdString() + " kind " + std::to_string(kind));
            const QString file = K::fileFor(kind, id);
            EXPECT_TRUE(safe.match(file).hasMatch()) << file.toStdString();
            const QString name = QFileInfo(file).completeBaseName();
            EXPECT_NE(name, QStringLiteral("."));
            EXPECT_NE(name, QStringLiteral(".."));
            EXPECT_EQ(QFileInfo(file).absolutePath(), QDir::current().absoluteFilePath(QStringLiteral("icon")));
            EXPECT_EQ(file, K::fileFor(kind, id)); // stable
            EXPECT_FALSE(seen.contains(file)) << file.toStdString();
            seen.insert(file);
        }
    }
}

TEST(HeadImageLabel, ClickIsALeftPressAndReleaseOverTheLabel)
{
    QWidget window;
    window.resize(200, 200);
    // The window's custom menu policy turns any context menu event that reaches it into a signal,
    // which the spy counts.
    window.setContextMenuPolicy(Qt::CustomContextMenu);
    QSignalSpy parentMenu(&window, &QWidget::customContextMenuRequested);
    RecPicToRound label(&window);
    label.setGeometry(10, 10, 40, 40);
    window.show();
    QSignalSpy clicked(&label, &RecPicToRound::signal_clicked);

    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(21, 21));
    EXPECT_EQ(clicked.count(), 1);

    QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(20, 20));
    // The release at (120,120) falls outside the 40×40 label, so this press does not count as a
    // click.
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(120, 120));
    EXPECT_EQ(clicked.count(), 1);

    // A release without a press on the label is no click either.
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(20, 20));
    // A right press and release on the label is not a click either.
    QTest::mousePress(&label, Qt::RightButton, {}, QPoint(20, 20));
    QTest::mouseRelease(&label, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicked.count(), 1);

    // The label accepts its context menu event, opens no popup and does not pass the event on to
    // the parent window.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(20, 20), label.mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(&label, &menu);
    EXPECT_TRUE(menu.isAccepted());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(parentMenu.count(), 0);

    // The label owns exactly two actions, both disabled, in this order.
    const QList<QAction *> actions = label.findChildren<QAction *>();
    ASSERT_EQ(actions.size(), 2);
    for (QAction *a : actions)
        EXPECT_FALSE(a->isEnabled());
    EXPECT_EQ(actions.at(0)->text(), QStringLiteral("修改个人资料"));
    EXPECT_EQ(actions.at(1)->text(), QStringLiteral("系统设置"));
}

TEST(HeadImageLabel, SetPixmapsAndTextDoNotChangeWhatIsPainted)
{
    QWidget window;
    RecPicToRound label(&window);
    label.setStyleSheet(QStringLiteral("background:#00ff00;"));
    label.setGeometry(0, 0, 30, 30);
    window.show();
    const QImage before = label.grab().toImage();

    QPixmap red(10, 10);
    red.fill(kRed);
    // The pixmaps are stored, scaled to the label's 30×30, yet the painted image stays identical
    // to before.
    label.setPixmaps(red, QPixmap(), true);
    EXPECT_EQ(label.pixmap(Qt::ReturnByValue).size(), QSize(30, 30));
    EXPECT_EQ(label.grab().toImage(), before);
    label.setText(QStringLiteral("TextLabel"));
    EXPECT_EQ(label.grab().toImage(), before);
}

// The mask is 2×1 and is scaled to 20×10: x=2 reads mask column 0 (transparent), which keeps the
// red picture, and x=18 reads column 1 (black), which clears it to alpha 0.
TEST(HeadImageLabel, RoundMaskKeepsThePictureWhereTheMaskIsTransparent)
{
    QPixmap picture(4, 4);
    picture.fill(kRed);
    QImage mask(2, 1, QImage::Format_ARGB32);
    mask.setPixelColor(0, 0, Qt::transparent);
    mask.setPixelColor(1, 0, Qt::black);

    const QImage out = RecPicToRound::PixmapToRound(picture, QSize(20, 10), QPixmap::fromImage(mask)).toImage();
    ASSERT_EQ(out.size(), QSize(20, 10));
    EXPECT_EQ(out.pixelColor(2, 5), kRed);
    EXPECT_EQ(out.pixelColor(18, 5).alpha(), 0);
}

} // namespace
