// The member head-image loader against a real HTTP server on loopback: the
// cached road, the download road, bad replies and URLs, odd accounts, the
// download limit, shared downloads and teardown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

#include "CustomControls/ClassMemberIconLoad.h"
#include "CustomControls/HeadImageCache.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"
#include "support/QxTestEnv.h"

namespace {

const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
// The transfer deadline for the request the server never answers: long
// enough for the request to leave, short enough to wait for its end.
constexpr int kStallDeadlineMs = 1000;

struct Result {
    QString accid;
    QImage picture;
    bool onGuiThread = false;
};

quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (const char ch : data) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian(QByteArray &bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
}

// A small PNG whose header claims width × height (with a valid checksum).
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray png = pngBytes(QSize(4, 4), kRed);
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, ...
    putBigEndian(png, 16, width);
    putBigEndian(png, 20, height);
    putBigEndian(png, 29, crc32(png.mid(12, 4 + 13)));
    return png;
}

class MemberIconLoadTest : public QxTempDirTest
{
protected:
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        ASSERT_TRUE(server.start());
        cache = HeadImageCache::instance();
        oldTimeout = cache->timeoutMs();
        // A download the test waits for may take as long as any other event;
        // deleting a loader must not wait for a stalled one's deadline.
        cache->setTimeoutMs(kEventDeadlineMs);
        finished = std::make_unique<QSignalSpy>(cache, &HeadImageCache::signal_fetchFinished);
        owner = std::make_unique<QObject>();
    }
    void TearDown() override
    {
        owner.reset();
        EXPECT_TRUE(eventuallyEquals([&] { return cache->pendingCount(); }, 0));
        EXPECT_EQ(ClassMemberIconLoad::runningDownloads(), 0);
        cache->setTimeoutMs(oldTimeout);
        QxTempDirTest::TearDown();
    }

    // As the lesson window makes one: parented, queued, started.
    ClassMemberIconLoad *load(const QString &accid, const QString &url)
    {
        auto *loader = new ClassMemberIconLoad(owner.get());
        QObject::connect(loader, QOverload<const QString &, const QPixmap &>::of(&ClassMemberIconLoad::signal_finished),
                         owner.get(),
                         [this](const QString &accid, const QPixmap &picture) {
                             results.append({accid, picture.toImage(), QThread::currentThread() == qApp->thread()});
                         },
                         Qt::QueuedConnection);
        loader->setAccidAndUrl(accid, url);
        loader->start(QThread::InheritPriority);
        return loader;
    }

    // Waits until the loader's thread ended and count downloads finished,
    // then gives a result that should not come the time to show up. A
    // result that should come is waited for with resultsReach().
    void settle(ClassMemberIconLoad *loader, int downloads)
    {
        ASSERT_TRUE(loader->wait(kEventDeadlineMs));
        while (finished->size() < downloads)
            ASSERT_TRUE(finished->wait(kEventDeadlineMs));
        finished->clear();
        QTest::qWait(30);
    }

    // Results come queued, the file road's after a second hand-over.
    ::testing::AssertionResult resultsReach(int count)
    {
        return eventuallyEquals([&] { return results.size(); }, count);
    }

    void putFile(const QString &path, const QColor &color)
    {
        QDir().mkpath(QFileInfo(path).path());
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(path, "PNG")) << path.toStdString();
    }

    LoopbackHttpServer server;
    HeadImageCache *cache = nullptr;
    int oldTimeout = 0;
    std::unique_ptr<QSignalSpy> finished;
    std::unique_ptr<QObject> owner;
    QList<Result> results;
};

// The member frame: the outermost pixels clear, the next ones mostly clear
// (the 26-pixel mask's one-pixel frame scaled to 50), the picture inside.
void expectFramed(const QImage &picture, const QColor &inside)
{
    ASSERT_EQ(picture.size(), QSize(50, 50));
    for (int i = 0; i < 50; i += 7) {
        for (const QPoint p : {QPoint(i, 0), QPoint(0, i), QPoint(49, i), QPoint(i, 49)})
            EXPECT_EQ(picture.pixelColor(p).alpha(), 0) << p.x() << "," << p.y();
        for (const QPoint p : {QPoint(qBound(1, i, 48), 1), QPoint(48, qBound(1, i, 48))})
            EXPECT_LT(picture.pixelColor(p).alpha(), 128) << p.x() << "," << p.y();
    }
    for (const QPoint p : {QPoint(25, 25), QPoint(3, 25), QPoint(46, 25), QPoint(25, 3), QPoint(25, 46)})
        EXPECT_EQ(picture.pixelColor(p), inside) << p.x() << "," << p.y();
}

} // namespace

TEST_F(MemberIconLoadTest, CachedFileWithoutRequestAndDownloadOnTheGuiThread)
{
    putFile(HeadImageCache::fileFor(HeadImageCache::User, QStringLiteral("u1")), kRed);
    server.serve(QStringLiteral("/u1.png"), pngBytes(QSize(8, 8), kBlue));
    ClassMemberIconLoad *cached = load(QStringLiteral("u1"), server.url(QStringLiteral("/u1.png")));
    settle(cached, 0);
    ASSERT_TRUE(resultsReach(1));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(results[0].accid, QStringLiteral("u1"));
    EXPECT_TRUE(results[0].onGuiThread);
    expectFramed(results[0].picture, kRed);

    results.clear();
    server.serve(QStringLiteral("/u2.png"), pngBytes(QSize(64, 32), kBlue));
    ClassMemberIconLoad *fetched = load(QStringLiteral("u2"), server.url(QStringLiteral("/u2.png")));
    settle(fetched, 1);
    ASSERT_TRUE(resultsReach(1));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(results[0].accid, QStringLiteral("u2"));
    EXPECT_TRUE(results[0].onGuiThread);
    expectFramed(results[0].picture, kBlue);
    // The loader leaves the cache alone.
    EXPECT_FALSE(QFileInfo::exists(HeadImageCache::fileFor(HeadImageCache::User, QStringLiteral("u2"))));
    EXPECT_FALSE(fetched->isRunning());
}

TEST_F(MemberIconLoadTest, BadRepliesAndUrlsGiveNothing)
{
    QByteArray overCap = pngBytes(QSize(16, 16), kRed);
    overCap.append(QByteArray(HeadImageCache::kMaxBodyBytes, '\0'));
    const QByteArray png = pngBytes(QSize(32, 32), kRed);
    server.serve(QStringLiteral("/garbage"), QByteArrayLiteral("<html>not a picture</html>"));
    server.serve(QStringLiteral("/empty"), QByteArray());
    server.serve(QStringLiteral("/truncated"), png.left(png.size() / 2));
    server.serve(QStringLiteral("/huge"), pngClaiming(30000, 30000));
    server.serve(QStringLiteral("/big"), overCap);
    server.stall(QStringLiteral("/stall"));

    // The huge header is a valid picture header: only its size stops it.
    QFile::remove(QStringLiteral("huge.png"));
    {
        QFile f(QStringLiteral("huge.png"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngClaiming(30000, 30000));
    }
    EXPECT_EQ(QImageReader(QStringLiteral("huge.png")).size(), QSize(30000, 30000));

    const QStringList paths = {QStringLiteral("/missing"), QStringLiteral("/garbage"), QStringLiteral("/empty"),
                               QStringLiteral("/truncated"), QStringLiteral("/huge"), QStringLiteral("/big"),
                               QStringLiteral("/stall")};
    for (const QString &p : paths) {
        SCOPED_TRACE(p.toStdString());
        // Only the server that never answers needs the transfer deadline;
        // every other reply fails for its own reason.
        cache->setTimeoutMs(p == QLatin1String("/stall") ? kStallDeadlineMs : kEventDeadlineMs);
        ClassMemberIconLoad *loader = load(QStringLiteral("bad"), server.url(p));
        settle(loader, 1);
        // An aborted request may still be waiting in the server's socket.
        EXPECT_TRUE(eventuallyEquals([&] { return server.requestCount(p); }, 1));
        EXPECT_TRUE(results.isEmpty());
    }

    const QStringList urls = {QStringLiteral("file:///etc/hostname"),
                              QStringLiteral("qrc:/OverallControl/Resources/OverallControl/touxiang.png"),
                              QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()),
                              QStringLiteral("ftp://127.0.0.1:%1/x.png").arg(server.port()), QString()};
    for (const QString &url : urls) {
        SCOPED_TRACE(url.left(40).toStdString());
        ClassMemberIconLoad *loader = load(QStringLiteral("scheme"), url);
        settle(loader, 0);
        EXPECT_EQ(cache->pendingCount(), 0);
        EXPECT_TRUE(results.isEmpty());
    }
    EXPECT_EQ(server.requestCount(), paths.size());

    // A cached file that is too large or no picture gives nothing either.
    putFile(HeadImageCache::fileFor(HeadImageCache::User, QStringLiteral("c1")), kRed);
    QFile::remove(HeadImageCache::fileFor(HeadImageCache::User, QStringLiteral("c1")));
    ASSERT_TRUE(QFile::copy(QStringLiteral("huge.png"), HeadImageCache::fileFor(HeadImageCache::User, QStringLiteral("c1"))));
    {
        QFile f(HeadImageCache::fileFor(HeadImageCache::User, QStringLiteral("c2")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("GIF89a not really");
    }
    for (const char *accid : {"c1", "c2"}) {
        ClassMemberIconLoad *loader = load(QString::fromLatin1(accid), server.url(QStringLiteral("/u.png")));
        settle(loader, 0);
        EXPECT_TRUE(results.isEmpty()) << accid;
    }
    EXPECT_EQ(server.requestCount(), paths.size());
}

TEST_F(MemberIconLoadTest, OtherFormatsAreShapedToo)
{
    QImage src(30, 30, QImage::Format_RGB32);
    src.fill(kBlue);
    // Qt writes no GIF: a 1×1 one by hand, its one colour blue.
    const QByteArray gif = QByteArray::fromHex("474946383961010001008000000000ff0000002c00000000010001000002024401003b");
    for (const char *format : {"JPEG", "GIF", "BMP"}) {
        SCOPED_TRACE(format);
        QByteArray bytes = gif;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (qstrcmp(format, "GIF") != 0) {
            bytes.clear();
            ASSERT_TRUE(src.save(&buffer, format));
        }
        const QString path = QStringLiteral("/pic.") + QString::fromLatin1(format).toLower();
        server.serve(path, bytes, "application/octet-stream");
        results.clear();
        settle(load(QStringLiteral("f"), server.url(path)), 1);
        ASSERT_TRUE(resultsReach(1));
        ASSERT_EQ(results[0].picture.size(), QSize(50, 50));
        const QColor centre = results[0].picture.pixelColor(25, 25);
        EXPECT_LT(centre.red(), 20);
        EXPECT_GT(centre.blue(), 230);
    }
}

TEST_F(MemberIconLoadTest, OddAccountsAreReadOnlyInsideTheCacheFolder)
{
    // Two folders deep, so that "../.." still lands inside the test's folder.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("w1/w2")));
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral("w1/w2")));
    server.serve(QStringLiteral("/odd.png"), pngBytes(QSize(8, 8), kBlue));

    const QStringList accounts = {QStringLiteral("../../x"), QStringLiteral("a/b"), QStringLiteral(".."),
                                  QStringLiteral("nul") + QChar(0) + QStringLiteral("z"),
                                  QString(1000, QLatin1Char('k')), QStringLiteral("张三"), QStringLiteral("../icon/y")};
    int requests = 0;
    for (const QString &accid : accounts) {
        SCOPED_TRACE(accid.left(20).toStdString());
        const QString own = HeadImageCache::fileFor(HeadImageCache::User, accid);
        EXPECT_TRUE(own.startsWith(QStringLiteral("./icon/")));
        EXPECT_EQ(own.count(QLatin1Char('/')), 2);

        // The file a raw path would name, in red: never read.
        const QString raw = QStringLiteral("./icon/") + accid + QStringLiteral(".png");
        if (!accid.contains(QChar(0)) && accid.size() < 200)
            putFile(QDir::cleanPath(raw), kRed);

        results.clear();
        settle(load(accid, server.url(QStringLiteral("/odd.png"))), 1);
        ++requests;
        ASSERT_TRUE(resultsReach(1));
        EXPECT_EQ(results[0].accid, accid);
        EXPECT_EQ(results[0].picture.pixelColor(25, 25), kBlue);

        // The cache's own file for the account, in red: read, no request.
        putFile(own, kRed);
        results.clear();
        settle(load(accid, server.url(QStringLiteral("/odd.png"))), 0);
        ASSERT_TRUE(resultsReach(1));
        EXPECT_EQ(results[0].picture.pixelColor(25, 25), kRed);
        EXPECT_EQ(server.requestCount(), requests);
        QFile::remove(own);
    }
}

TEST_F(MemberIconLoadTest, AtMostFourDownloadsAndOneForTheSameMember)
{
    QStringList held;
    QObject::connect(&server, &LoopbackHttpServer::requestSeen, owner.get(),
                     [&held](const QString &path) { held << path; });
    for (int i = 0; i < 10; ++i) {
        const QString path = QStringLiteral("/m%1.png").arg(i);
        server.serve(path, pngBytes(QSize(8, 8), kBlue));
        server.hold(path);
        load(QStringLiteral("m%1").arg(i), server.url(path));
    }
    // In rounds: the held requests come up to the limit (or to what is
    // left), none over it comes while they are held, then all are answered.
    int released = 0;
    int most = 0;
    while (released < 10) {
        const int due = qMin(ClassMemberIconLoad::kMaxDownloads, 10 - released);
        ASSERT_TRUE(eventually([&] { return server.requestCount() - released >= due; }))
            << server.requestCount() << " requests seen, " << released << " answered";
        QTest::qWait(60); // room for a request over the limit
        // Requests the server has seen and not answered yet.
        most = qMax(most, server.requestCount() - released);
        EXPECT_LE(ClassMemberIconLoad::runningDownloads(), ClassMemberIconLoad::kMaxDownloads);
        for (const QString &path : held) {
            server.release(path);
            ++released;
        }
        held.clear();
    }
    EXPECT_TRUE(resultsReach(10));
    EXPECT_EQ(most, ClassMemberIconLoad::kMaxDownloads);
    EXPECT_EQ(server.requestCount(), 10);

    // Two loaders for one member and URL: one request, two results.
    results.clear();
    finished->clear();
    server.serve(QStringLiteral("/same.png"), pngBytes(QSize(8, 8), kRed));
    server.hold(QStringLiteral("/same.png"));
    ClassMemberIconLoad *a = load(QStringLiteral("same"), server.url(QStringLiteral("/same.png")));
    ClassMemberIconLoad *b = load(QStringLiteral("same"), server.url(QStringLiteral("/same.png")));
    ASSERT_TRUE(a->wait(kEventDeadlineMs));
    ASSERT_TRUE(b->wait(kEventDeadlineMs));
    ASSERT_TRUE(eventuallyEquals([&] { return server.requestCount(QStringLiteral("/same.png")); }, 1));
    QTest::qWait(50);
    server.release(QStringLiteral("/same.png"));
    settle(b, 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("/same.png")), 1);
    ASSERT_TRUE(resultsReach(2));
    for (const Result &r : results) {
        EXPECT_EQ(r.accid, QStringLiteral("same"));
        EXPECT_EQ(r.picture.pixelColor(25, 25), kRed);
    }
}

TEST_F(MemberIconLoadTest, DeletingTheOwnerWhileDownloadsStallReturnsPromptly)
{
    LogCapture log;
    putFile(HeadImageCache::fileFor(HeadImageCache::User, QStringLiteral("filed")), kRed);
    // The stalled downloads would end by their deadline only minutes after
    // they began, far beyond the bound below: a delete that waited for them
    // cannot pass, however fast the machine. The clock starts before any
    // deadline is armed.
    cache->setTimeoutMs(3 * kEventDeadlineMs);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 6; ++i) {
        const QString path = QStringLiteral("/stall%1").arg(i);
        server.stall(path);
        load(QStringLiteral("s%1").arg(i), server.url(path));
    }
    load(QStringLiteral("filed"), QString());
    load(QStringLiteral("s0"), server.url(QStringLiteral("/stall0")));
    ASSERT_TRUE(eventuallyEquals([&] { return server.requestCount(); }, ClassMemberIconLoad::kMaxDownloads));
    EXPECT_EQ(ClassMemberIconLoad::runningDownloads(), ClassMemberIconLoad::kMaxDownloads);

    owner.reset();
    EXPECT_LT(clock.elapsed(), kEventDeadlineMs);
    cache->setTimeoutMs(kEventDeadlineMs);
    EXPECT_EQ(ClassMemberIconLoad::runningDownloads(), 0);
    EXPECT_EQ(cache->pendingCount(), 0);
    QTest::qWait(100);
    EXPECT_EQ(server.requestCount(), ClassMemberIconLoad::kMaxDownloads);
    EXPECT_TRUE(results.isEmpty() || results.size() == 1);
    EXPECT_FALSE(log.mentions(QStringLiteral("still running"))) << log.lines().join('\n').toStdString();

    // One loader dropped from a shared download leaves the other its result.
    owner = std::make_unique<QObject>();
    results.clear();
    server.serve(QStringLiteral("/shared.png"), pngBytes(QSize(8, 8), kBlue));
    server.hold(QStringLiteral("/shared.png"));
    ClassMemberIconLoad *first = load(QStringLiteral("sh"), server.url(QStringLiteral("/shared.png")));
    ClassMemberIconLoad *second = load(QStringLiteral("sh"), server.url(QStringLiteral("/shared.png")));
    ASSERT_TRUE(eventuallyEquals([&] { return server.requestCount(QStringLiteral("/shared.png")); }, 1));
    ASSERT_TRUE(second->wait(kEventDeadlineMs));
    QTest::qWait(50);
    finished->clear();
    delete first;
    server.release(QStringLiteral("/shared.png"));
    settle(second, 1);
    EXPECT_EQ(server.requestCount(QStringLiteral("/shared.png")), 1);
    ASSERT_TRUE(resultsReach(1));
    EXPECT_EQ(results[0].picture.pixelColor(25, 25), kBlue);
}
