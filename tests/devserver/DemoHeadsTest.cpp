// The demo world's head pictures, its service notice and its roles.

#include "DemoData.h"
#include "DemoHeads.h"

#include "platform/nim/NimJson.h"
#include "platform/nim/service/NimFileHost.h"
#include "platform/nim/service/NimService.h"

#include "support/QxTestEnv.h"

#include <QDate>
#include <QSet>
#include <QImage>
#include <QTcpSocket>
#include <QUrl>

#include <json/json.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace {

// GET over a plain socket: the body, empty on any failure.
QByteArray httpGet(const QString &address)
{
    const QUrl url(address);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    if (!socket.waitForConnected(kEventDeadlineMs))
        return QByteArray();
    // HTTP/1.0 makes the server close the connection after its reply, and the read loop below
    // depends on that close to know the body is complete.
    socket.write("GET " + url.path().toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    // Reading stops when the peer disconnects or when nothing arrives within kEventDeadlineMs. The
    // readAll after the loop picks up any bytes that came in with the close.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kEventDeadlineMs))
        reply += socket.readAll();
    reply += socket.readAll();
    // For a reply such as "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\n" followed by the
    // picture, indexOf finds the blank line and the body starts 4 bytes after it. A reply without
    // " 200 " or without the blank line gives an empty body.
    const int body = reply.indexOf("\r\n\r\n");
    if (!reply.startsWith("HTTP/1.") || !reply.contains(" 200 ") || body < 0)
        return QByteArray();
    return reply.mid(body + 4);
}

// The picture at the address has the key's colour where the background shows.
void expectServed(const QString &address, const QString &key)
{
    SCOPED_TRACE(key.toStdString() + " at " + address.toStdString());
    const QUrl url(address);
    // Only loopback http addresses are taken, because the plain-socket GET above always sends Host
    // 127.0.0.1.
    ASSERT_EQ(url.scheme(), QStringLiteral("http"));
    ASSERT_EQ(url.host(), QStringLiteral("127.0.0.1"));
    // An empty body makes fromData return a null image. A failed fetch therefore stops at the
    // isNull assertion instead of reading pixels from an empty picture.
    const QImage picture = QImage::fromData(httpGet(address));
    ASSERT_FALSE(picture.isNull());
    // The pixel sampled is x=2 at half the height. The 0xffffff mask compares only red, green and
    // blue, so 0xff3366cc becomes 0x3366cc. The key is the decimal userid for accounts and
    // "class:<id>" for classes.
    EXPECT_EQ(picture.pixel(2, picture.height() / 2) & 0xffffffu, DemoHeads::colourOf(key).rgb() & 0xffffffu);
}

// Each test starts with its own temporary directory and a NimService singleton that has been reset
// and loaded with the demo data. That singleton's file host keeps pictures in a temporary store.
class DemoHeadsTest : public QxTempDirTest
{
protected:
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        // Resetting before loading keeps state left by an earlier test in the same process out of
        // this one.
        nim::NimService::instance().reset();
        // The built-in demo data (true only for a local file).
        nim::NimService::instance().loadDemoData();
        nim::NimService::instance().fileHost().useTemporaryStore();
    }
    void TearDown() override
    {
        // The service is shut down before its state is reset and before the base class removes the
        // temporary directory.
        nim::NimService::instance().shutdown();
        nim::NimService::instance().reset();
        QxTempDirTest::TearDown();
    }
};

TEST_F(DemoHeadsTest, EveryDemoAccountAndClassHasAServedPictureOfItsOwn)
{
    DemoData data = DemoData::builtIn();
    nim::NimService &im = nim::NimService::instance();
    QString error;
    // On failure, install leaves its reason in error, and the assertion prints it.
    ASSERT_TRUE(DemoHeads::install(&data, im, &error)) << error.toStdString();

    QSet<QString> addresses;
    for (const DemoAccount &a : data.accounts) {
        expectServed(a.icon, QString::number(a.userid));
        addresses.insert(a.icon);
    }
    for (const DemoClass &c : data.classes) {
        expectServed(c.icon, QStringLiteral("class:%1").arg(c.id));
        addresses.insert(c.icon);
    }
    // Every address goes into a set, so any two accounts or classes sharing one picture would make
    // the set smaller than their combined count.
    EXPECT_EQ(addresses.size(), data.accounts.size() + data.classes.size()) << "each has a picture of its own";

    // The IM cards (friend rows, member rows, chats) name the same pictures;
    // the service account has one too.
    std::map<std::string, std::string> icons;
    // locked runs the lambda on the NimState while holding the service's lock. The icons are
    // copied out so that the HTTP fetches below run after the lambda returns.
    im.locked([&](nim::NimState &state) {
        for (const auto &entry : state.data.accounts)
            icons[entry.first] = entry.second.card.icon();
    });
    for (const DemoAccount &a : data.accounts)
        EXPECT_EQ(QString::fromStdString(icons[std::to_string(a.userid)]), a.icon) << a.userid;
    // The count is checked first because operator[] would otherwise quietly create an empty entry
    // for the service account.
    ASSERT_TRUE(icons.count(DemoHeads::serviceAccount()));
    expectServed(QString::fromStdString(icons[DemoHeads::serviceAccount()]), QLatin1String(DemoHeads::serviceAccount()));
}

TEST_F(DemoHeadsTest, EachDemoUserGetsOneNoticeFromTheServiceAccountAtHisNextSignIn)
{
    DemoData data = DemoData::builtIn();
    nim::NimService &im = nim::NimService::instance();
    QString error;
    ASSERT_TRUE(DemoHeads::install(&data, im, &error)) << error.toStdString();
    // queueNotices runs after install, so the service account's card already has the icon that the
    // notice's Img is compared with below.
    DemoHeads::queueNotices(data, im);
    im.locked([&](nim::NimState &state) {
        const nim::NimImData &d = state.data.im;
        for (const DemoAccount &a : data.accounts) {
            const std::string who = std::to_string(a.userid);
            SCOPED_TRACE(who);
            // waitingSysmsgs maps an account to the ids held for its next sign-in. Exactly one id
            // must be there, and the full message is looked up by msg_id in sysmsgs.
            const auto waiting = d.waitingSysmsgs.find(who);
            ASSERT_TRUE(waiting != d.waitingSysmsgs.end());
            ASSERT_EQ(waiting->second.size(), 1u);
            const auto &stored = d.sysmsgs.at(who);
            const auto it = std::find_if(stored.begin(), stored.end(),
                                         [&](const nim::SysMessage &m) { return m.msg_id == waiting->second.front(); });
            ASSERT_TRUE(it != stored.end());
            EXPECT_EQ(it->msg_type, nim::kNIMSysMsgTypeCustomP2PMsg);
            EXPECT_EQ(it->from_account, DemoHeads::serviceAccount());
            EXPECT_EQ(it->log_status, nim::kNIMSysMsgStatusNone);
            Json::Value attach;
            // The attachment is a JSON object string whose Text and Img fields are checked.
            ASSERT_TRUE(nim::json::parseObject(it->attach, &attach));
            EXPECT_EQ(QString::fromStdString(attach["Text"].asString()), DemoHeads::noticeText());
            EXPECT_EQ(attach["Img"].asString(), state.data.accounts.at(DemoHeads::serviceAccount()).card.icon());
        }
    });
}

// The lesson window's four views each have an account in class 1001 and
// 1002; every class has a lesson today and a name the windows add "班" to.
TEST(DemoDataRoles, TheDemoClassesHaveEveryRoleAndALessonToday)
{
    const DemoData data = DemoData::builtIn();
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    for (const DemoClass &c : data.classes) {
        SCOPED_TRACE(c.id);
        EXPECT_FALSE(c.className.endsWith(QStringLiteral("班")));
        // startTime is matched only by its date prefix, so a lesson at any hour of today passes.
        EXPECT_TRUE(std::any_of(c.nodes.begin(), c.nodes.end(),
                                [&](const DemoNode &n) { return n.startTime.startsWith(today); }));
        EXPECT_NE(c.freetype, 0) << "a fixed-time class has no time the account service can give";
    }
    struct Want {
        const char *account;
        int power;
        bool lecturer;
    };
    // Each row gives an account name, which must also be its password, the power it must have in
    // the class, and whether it must be the class's teacher. The same rows hold for 1001 and 1002.
    const Want table[] = {{"teacher", 1, true}, {"liu", 1, false}, {"zhao", 2, false}, {"student", 0, false}};
    for (int classId : {1001, 1002}) {
        const DemoClass cls = data.classes.value(classId);
        for (const Want &w : table) {
            SCOPED_TRACE(std::string(w.account) + " in " + std::to_string(classId));
            const DemoAccount *a = data.findAccount(QLatin1String(w.account));
            ASSERT_TRUE(a);
            EXPECT_EQ(a->password, QLatin1String(w.account));
            const auto ref = std::find_if(a->classes.begin(), a->classes.end(),
                                          [&](const DemoClassRef &r) { return r.classId == classId; });
            ASSERT_TRUE(ref != a->classes.end());
            EXPECT_EQ(ref->power, w.power);
            // The lecturer flag is checked against cls.teacher, so only "teacher" may be the
            // teacher of each class.
            EXPECT_EQ(cls.teacher == a->userid, w.lecturer);
        }
    }
    // Class 1002 must have status 1 and class 1001 status 0.
    EXPECT_EQ(data.classes.value(1002).status, 1) << "one class runs, so the running views can be seen";
    EXPECT_EQ(data.classes.value(1001).status, 0);
}

} // namespace
