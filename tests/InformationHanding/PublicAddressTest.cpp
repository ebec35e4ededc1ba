#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextCodec>
#include <QUrl>

#include "InformationHanding/SystemInformation.h"
#include "support/EventDeadline.h"

namespace {

// The shape of the lookup page: a head whose 19th "="-part holds "</p>" and
// then the location after "位置：", and the address in the 4th "<br/>" part.
QString goodPage(const QString &address = QStringLiteral("203.0.113.7"))
{
    QString head;
    for (int i = 0; i < 18; ++i)
        head += QStringLiteral("<p x%1 =").arg(i);
    head += QStringLiteral("head</p>\r\n 您的 位置：北京市 联通\n");
    return head + QStringLiteral("<br/>line1<br/>line2<br/>\r\n 您的IP = ") + address
        + QStringLiteral(" <br/>tail</body>");
}

// One-shot HTTP server on 127.0.0.1: answers every request with body, or
// stays silent when body is null.
class PageServer : public QTcpServer
{
public:
    explicit PageServer(const QByteArray &body) : m_body(body)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    m_request += s->readAll();
                    if (!m_request.contains("\r\n\r\n") || m_body.isNull())
                        return;
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                             + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                    s->disconnectFromHost();
                });
            }
        });
        listen(QHostAddress::LocalHost, 0);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(serverPort())); }

private:
    QByteArray m_body;
    QByteArray m_request;
};

// The page is decoded with the locale's codec; make that UTF-8 for the test.
class Utf8Locale
{
public:
    Utf8Locale() : m_old(QTextCodec::codecForLocale()) { QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8")); }
    ~Utf8Locale() { QTextCodec::setCodecForLocale(m_old); }

private:
    QTextCodec *m_old;
};

} // namespace

TEST(PublicAddress, ParsesTheExpectedPageAndRefusesOthers)
{
    QString address, location;
    ASSERT_TRUE(SystemInformation::parsePublicAddressPage(goodPage(), &address, &location));
    EXPECT_EQ(address, QStringLiteral("203.0.113.7"));
    EXPECT_EQ(location, QStringLiteral("北京市联通"));

    const QStringList changed = {
        QString(),
        QStringLiteral("<html>maintenance</html>"),
        QStringLiteral("a<br/>b<br/>c"),                               // too few lines
        QStringLiteral("a<br/>b<br/>c<br/>no equals sign"),            // no address part
        goodPage(QStringLiteral("not-an-address")),                    // garbage where the address was
        goodPage().replace(QStringLiteral("位置："), QStringLiteral("where:")),
        goodPage().replace(QStringLiteral("</p>"), QStringLiteral("</div>")),
        goodPage().replace(QStringLiteral("x17 ="), QStringLiteral("x17 ")), // one "=" fewer in the head
    };
    for (const QString &page : changed) {
        address = QStringLiteral("unchanged");
        EXPECT_FALSE(SystemInformation::parsePublicAddressPage(page, &address, &location)) << page.toStdString();
        EXPECT_EQ(address, QStringLiteral("unchanged"));
    }
}

TEST(PublicAddress, LooksUpAgainstALocalServer)
{
    Utf8Locale utf8;
    {
        PageServer server(goodPage().toUtf8());
        ASSERT_TRUE(server.isListening());
        const auto r = SystemInformation::lookupPublicAddress(server.url(), kEventDeadlineMs);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.address, QStringLiteral("203.0.113.7"));
        EXPECT_EQ(r.location, QStringLiteral("北京市联通"));
    }
    {
        PageServer server(QByteArrayLiteral("<html><body>We moved!<br/>Bye</body></html>"));
        const auto r = SystemInformation::lookupPublicAddress(server.url(), kEventDeadlineMs);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.address.isEmpty());
    }
}

TEST(PublicAddress, SilentServerTimesOutAndLeavesNoLoopRunning)
{
    PageServer server{QByteArray()};
    QElapsedTimer t;
    t.start();
    const auto r = SystemInformation::lookupPublicAddress(server.url(), 300);
    EXPECT_FALSE(r.ok);
    // Not before its time-out (Qt's coarse timers may fire up to 5% early,
    // and Qt's timers and this clock each count whole milliseconds); after
    // it, only that it came back.
    EXPECT_GE(t.elapsed(), 300 * 95 / 100 - 1);
    EXPECT_LT(t.elapsed(), kEventDeadlineMs);
    // Back in our own code: a zero-timer fires only through our loop now.
    bool fired = false;
    QTimer::singleShot(0, [&] { fired = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(fired);
}

TEST(PublicAddress, OnlyHttpAndHttpsAreFetched)
{
    Utf8Locale utf8;
    // Behind the other schemes lie a good page and a listener: a fetch would
    // read the page, or connect.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile page(dir.filePath(QStringLiteral("page.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(goodPage().toUtf8());
    page.close();
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    const QUrl urls[] = {
        QUrl::fromLocalFile(page.fileName()),
        QUrl(QStringLiteral("ftp://127.0.0.1:%1/").arg(listener.serverPort())),
        QUrl(QStringLiteral("file:///etc/passwd")),
        QUrl(QStringLiteral("not a url")),
        QUrl(),
    };
    for (const QUrl &u : urls)
        EXPECT_FALSE(SystemInformation::lookupPublicAddress(u, 1000).ok) << u.toString().toStdString();
    EXPECT_FALSE(listener.hasPendingConnections() || listener.waitForNewConnection(100))
        << "nothing connected to the ftp address";
}
