// The services seam: the default over the process's objects, an installed
// one in its place, and the default's answers with nothing signed in.

#include <gtest/gtest.h>

#include <QFile>

#include <string>
#include <vector>

#include "CommunicationWithServer/SessionPeers.h"
#include "CommunicationWithServer/UserSelf.h"
#include "DevServer.h"
#include "InformationHanding/SystemInformation.h"
#include "RecordingLessonServices.h"
#include "support/QxTestEnv.h"

namespace {


class NoPeers : public SessionPeers
{
public:
    void imLogin(const QString &, const QString &) override {}
    void enterChatRoom(qint64) override {}
    void setAvUser(const QString &, const QString &) override {}
    void setSelfNameCard(const SelfNameCardFields &) override {}
};

class LessonServicesTest : public QxTempDirTest
{
protected:
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        ASSERT_NE(server.start(), 0);
        SystemInformation::instance()->Port = 0;
        QFile ini(QStringLiteral("internet.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[General]\nport=%1\nhost=127.0.0.1\n").arg(server.port()).toUtf8());
        ini.close();
        before = UserSelf::instance();
        link = std::make_shared<UserSelf>();
        link->setPeers(std::make_shared<NoPeers>());
        link->RegisterCallbacks();
    }
    void TearDown() override
    {
        link->shutdownNetwork();
        UserSelf::setInstance(before);
        link.reset();
        server.stop();
        QxTempDirTest::TearDown();
    }
    // The lesson requests the server saw since the last clear.
    std::vector<std::string> lessonRequests() const
    {
        std::vector<std::string> out;
        for (const DevServer::Received &r : server.received())
            if (r.type == "StartLessonRequest" || r.type == "HeartBeatRequest" || r.type == "EnterLessonV2Request"
                || r.type == "ClassFunctionFlagV2Request")
                out.push_back(r.type);
        return out;
    }

    DevServer server;
    std::shared_ptr<UserSelf> before;
    std::shared_ptr<UserSelf> link;
};

TEST_F(LessonServicesTest, TheDefaultCanBeReplacedAndComesBack)
{
    LessonServices *standard = LessonServices::instance();
    ASSERT_NE(dynamic_cast<AppLessonServices *>(standard), nullptr);
    EXPECT_EQ(standard->flowerIntervalMs(), 5000);
    EXPECT_EQ(standard->micListPollMs(), 2000);
    EXPECT_EQ(standard->publishHeldMs(), 3000);
    EXPECT_NE(standard->chatRoomEvents(), nullptr);
    EXPECT_NE(standard->userEvents(), nullptr);
    EXPECT_NE(standard->kitEvents(), nullptr);
    EXPECT_NE(standard->currentMediaRole(), nullptr);

    CallLog log;
    RecordingLessonServices recording(log);
    LessonServices::setInstance(&recording);
    EXPECT_EQ(LessonServices::instance(), &recording);
    LessonServices::setInstance(nullptr);
    EXPECT_EQ(LessonServices::instance(), standard);
}

// With no session the default answers empty and sends nothing, even while a
// connected link is still about: the requests made then never reach the
// server, and the first one after a session is back does.
TEST_F(LessonServicesTest, WithoutASessionTheDefaultAnswersEmptyAndSendsNothing)
{
    ASSERT_TRUE(link->StartConnect());
    ASSERT_NE(server.waitForConnection(kEventDeadlineMs), 0);
    UserSelf::setInstance(nullptr);
    LessonServices *s = LessonServices::instance();
    EXPECT_EQ(s->ownId(), 0);
    EXPECT_TRUE(s->ownIdText().isEmpty());
    EXPECT_TRUE(s->ownNickname().isEmpty());
    EXPECT_EQ(s->accountEvents(), nullptr);
    server.clearReceived();
    ClientProtocol::ClassroomIdentify c;
    s->requestStartLesson(1, 2, 1, 1);
    s->sendHeartBeat();
    s->requestEnterLessonV2(c, 0);
    s->requestClassFunctionFlagV2(1, ClientProtocol::FunctionSwitch(), ClientProtocol::StreamUrls());
    EXPECT_FALSE(s->findFriendProfile("nobody").has_value());

    // Frames of one link arrive in order: the heart beat sent with the
    // session back comes after anything sent above.
    UserSelf::setInstance(link);
    s->sendHeartBeat();
    ASSERT_TRUE(server.waitFor("HeartBeatRequest", kEventDeadlineMs));
    EXPECT_EQ(lessonRequests(), std::vector<std::string>{"HeartBeatRequest"});
}

} // namespace
