#pragma once

// The lesson window through a short loss of either link, on the real roads:
// the account session at the local account server, the program's IM layer
// over TCP to the IM service this process hosts (the way the local server
// hosts it), the other member of the room a client of that same service, and
// the kit wrapper over the recording kit. The IM link is cut by stopping the
// host (the connection reset, new ones refused) and starting it again; the
// account link by the server closing it while it does not listen.

#include "LessonOnServers.h"

#include "Agreement.pb.h"
#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/MyTextEdit.h"
#include "Form/LessonChatHtml.h"
#include "Form/LessonChatReplay.h"
#include "IMtool/callback/chatroom_callback.h"
#include "IMtool/module/ChatRoomProtocol.h"
#include "IMtool/module/IMLoginInformation.h"
#include "IMtool/module/nim_client_chatroom.h"
#include "ImServer.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/nim/remote/RemoteService.h"
#include "platform/nim/service/NimService.h"
#include "platform/zegoavkit/fake/RecordingKit.h"
#include "support/HostedIm.h"
#include "support/LinkCutRelay.h"
#include "support/LogCapture.h"
#include "support/WriteGate.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QStringList>
#include <QTcpSocket>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace linkloss {

namespace proto = nim_varorudez::ChatRoomProtocol;
using nim_chatroom::ChatRoomMessage;
using nim_chatroom::RoomPeer;

class ClassHallLinkLossTest : public LessonOnServersTest, protected HostedIm
{
protected:
    void SetUp() override
    {
        services.pollMs = 10 * kEventDeadlineMs; // a poll nobody waits for
        services.requestTimeoutMs = 10 * kEventDeadlineMs;
        LessonOnServersTest::SetUp();
        if (HasFatalFailure())
            return;
        // Connected before any window: it runs ahead of the window's delivery.
        QObject::connect(
            nim_varorudez::ChatRoomCallback::GetInstance(), &nim_varorudez::ChatRoomCallback::signal_ChatRoomInfoCallBack,
            &gateContext, [this] { entryGate.pass("entry"); }, Qt::DirectConnection);
        nim::RemoteService::setBeforeWriteHook([this](const std::string &op) { writeGate.pass(op); });
    }
    void TearDown() override
    {
        nim::RemoteService::setBeforeWriteHook(nullptr);
        writeGate.open();
        entryGate.open();
        LessonOnServersTest::TearDown();
    }
    // The IM service hosted on a port of its own; the program reaches it
    // over TCP.
    void linkIm() override
    {
        startServer(0);
        ASSERT_NE(port, 0);
        linkProgram(port);
    }
    void unlinkIm() override { unlinkProgram(); }
    SessionTimings sessionTimings() const override
    {
        SessionTimings t;
        t.loginReplyMs = kEventDeadlineMs;
        t.reconnectTickMs = 100;
        t.reconnectAttempts = 100000; // the link comes back when the test says so
        return t;
    }

    void otherSends(const nim_varorudez::RoomPayload &p) { other->sendRoomMsg(kRoom, p.type, p.attach, p.ext); }
    bool otherHeard(const nim_varorudez::RoomPayload &p)
    {
        return other->waitForMessage([&](const ChatRoomMessage &m) {
            return m.msg_type == p.type && m.msg_attach == p.attach && m.ext == p.ext;
        }, kEventDeadlineMs);
    }

    // The lecturer's own program starts or ends the lesson at the account
    // server (a connection of its own).
    void lessonAtServer(int status)
    {
        StartLessonRequest r;
        r.set_classid(kLessonClass);
        r.set_status(status);
        r.set_cdn_type(status);
        r.set_teacherid(kLecturer);
        QTcpSocket lecturer;
        ASSERT_TRUE(writeAsOtherClient(lecturer, account.port(), "lecturer-client", {&r}));
        // Its answer comes once the server has the new status.
        ASSERT_TRUE(lecturer.waitForReadyRead(kEventDeadlineMs));
    }
    // How often the other member heard of this account entering the room.
    int entriesHeard(qint64 id) const
    {
        int n = 0;
        for (const nim_chatroom::ChatRoomNotification &x : other->notifications())
            for (const std::string &target : x.target_ids)
                n += x.id == nim_chatroom::kNIMChatRoomNotificationIdMemberIn && target == std::to_string(id) ? 1 : 0;
        return n;
    }

    // The program's IM link lost, the service refusing it, while `during`
    // runs; then the service listens again (the program signs in and enters
    // the room again by itself).
    void cutIm(const std::function<void()> &during)
    {
        server.reset();
        ASSERT_TRUE(eventually([&] { return !program->linkUp(); }));
        during();
        startServer(port);
        ASSERT_NE(port, 0);
    }
    // The account link lost and refused (the session reconnecting), and
    // given back.
    void dropAccount()
    {
        account.stopListening();
        account.closeConnection(sessionLink);
        ASSERT_TRUE(eventually([&] { return session->isReconnecting(); }));
    }
    void restoreAccount()
    {
        const int accepted = account.acceptedConnections();
        ASSERT_TRUE(account.resumeListening());
        ASSERT_TRUE(signedIn(accepted + 1));
        ASSERT_TRUE(eventually([&] { return !session->isReconnecting(); }));
    }

    template <typename T>
    T *find(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    QString shownChat() const { return find<MyTextEdit>("textEdit_MessageShow")->toPlainText(); }
    bool inputOpen() const
    {
        return find<QWidget>("textEdit_information")->isEnabled() && find<QWidget>("pushButton_send")->isEnabled();
    }
    bool serverGot(const std::string &type, const std::function<bool(const google::protobuf::Message &)> &match)
    {
        for (const DevServer::Received &r : account.received())
            if (r.type == type && match(*r.message))
                return true;
        return false;
    }

    // The window has been handed a received text (a replay may hold it).
    void watchTexts()
    {
        QObject::connect(
            nim_varorudez::ChatRoomCallback::GetInstance(),
            &nim_varorudez::ChatRoomCallback::signal_RecivceRoomTextCallBack, &gateContext,
            [this](int64_t, int64_t, const std::string &, const std::string &text) {
                std::lock_guard<std::mutex> lock(textsMutex);
                texts.push_back(text);
            },
            Qt::DirectConnection);
    }
    bool handed(const std::string &text)
    {
        return eventually([&] {
            std::lock_guard<std::mutex> lock(textsMutex);
            return std::find(texts.begin(), texts.end(), text) != texts.end();
        });
    }
    // A line said live after the replay has shown: everything before it
    // shows once, in the room's order.
    void expectShownOnceInOrder(const QStringList &lines)
    {
        otherSends(proto::text("好了"));
        ASSERT_TRUE(eventually([&] { return shownChat().contains(QStringLiteral("好了")); }));
        const QString chat = shownChat();
        int at = -1;
        for (const QString &line : lines + QStringList{QStringLiteral("好了")}) {
            EXPECT_EQ(chat.count(line), 1) << line.toStdString();
            EXPECT_GT(chat.indexOf(line), at) << line.toStdString();
            at = chat.indexOf(line);
        }
    }
    // The lesson controls ("2", "3") the other member heard from the lecturer.
    std::vector<std::string> lessonControlsHeard() const
    {
        const int type = proto::startLesson("2").type;
        std::vector<std::string> heard;
        for (const ChatRoomMessage &m : other->receivedMessages())
            if (m.msg_type == type && m.from_id == std::to_string(kLecturer)
                && (m.msg_attach == proto::startLesson("2").attach || m.msg_attach == proto::startLesson("3").attach))
                heard.push_back(m.msg_attach);
        return heard;
    }
    // The answer to the session's lesson requests replaced by nothing: the
    // server neither does nor answers them.
    void holdLessonAnswers() { account.setScript("StartLessonRequest", DevServer::silence()); }
    // Ended or started at the server by the lecturer's request, whose answer
    // is then lost (the server drops the link on it and refuses the link
    // until given back).
    void lessonAtServerAnswerLost(int status, QToolButton *button)
    {
        lessonAtServer(status);
        account.stopListening();
        account.setScript("StartLessonRequest", DevServer::closing());
        button->click();
        ASSERT_TRUE(eventually([&] { return session->isReconnecting(); }));
        account.clearScripts();
        restoreAccount();
    }

    // Holds the thread that reports a room entry, once armed, before the
    // window hears of it.
    WriteGate entryGate;
    QObject gateContext;
    // Holds an IM operation's frame, once armed, before the link writes it.
    WriteGate writeGate;
    std::mutex textsMutex;
    std::vector<std::string> texts; // handed to the window, as the relay hands them
};

} // namespace linkloss
