// The hands-up queue on the real roads: the account session at the local
// server, the scripted IM service with peers in the lesson's room, and the
// live kit wrapper over the recording kit.

#include "LessonOnServers.h"

#include "Agreement.pb.h"
#include "CommunicationWithServer/UserSelf.h"
#include "Form/MicSequenceItem.h"
#include "IMtool/module/ChatRoomProtocol.h"
#include "platform/zegoavkit/fake/RecordingKit.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <QTest>
#include <QToolButton>

namespace {

namespace proto = nim_varorudez::ChatRoomProtocol;
using nim_chatroom::ChatRoomMessage;
using nim_chatroom::RoomPeer;

bool isPayload(const ChatRoomMessage &m, const nim_varorudez::RoomPayload &p)
{
    return m.msg_type == p.type && m.msg_attach == p.attach && m.ext == p.ext;
}

class ClassHallMicRoadTest : public LessonOnServersTest
{
protected:
    QListWidget *queue() { return window->findChild<QListWidget *>(QStringLiteral("listWidget_raiseHandList")); }
};

TEST_F(ClassHallMicRoadTest, TheLecturerPollsTheServerAndTellsTheRoom)
{
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, true);
    account.clearReceived();
    // Started before the click that starts the poll timer.
    QElapsedTimer clock;
    clock.start();
    window->findChild<QCheckBox *>(QStringLiteral("checkBox_MicStatus"))->click();

    // Polls at the injected interval, with class and lecturer.
    auto polls = [&] {
        std::vector<DevServer::Received> out;
        for (const DevServer::Received &r : account.received())
            if (r.type == "OnWheatOrderAndStatusRequest")
                out.push_back(r);
        return out;
    };
    ASSERT_TRUE(eventually([&] { return polls().size() >= 3; }));
    auto *poll = window->findChild<QTimer *>(QStringLiteral("micQueueTimer"));
    ASSERT_NE(poll, nullptr);
    EXPECT_EQ(poll->interval(), services.micListPollMs()) << "polls at the injected 100 ms";
    // Never sooner than three intervals (coarse timers may fire 5% early,
    // and Qt's timers and this clock each count whole milliseconds).
    EXPECT_GE(clock.elapsed(), 3 * services.micListPollMs() * 95 / 100 - 1);
    for (const DevServer::Received &r : polls()) {
        const auto &p = static_cast<const OnWheatOrderAndStatusRequest &>(*r.message);
        EXPECT_EQ(p.classid(), kLessonClass);
        EXPECT_EQ(p.teacherid(), kLecturer);
    }

    // The demo student's own client raises his hand at the server.
    ClassStudentOnWheatRequest raise;
    raise.set_classid(kLessonClass);
    raise.set_userid(kPupil);
    raise.set_teacherid(kLecturer);
    raise.set_nickname("小李");
    QTcpSocket student;
    ASSERT_TRUE(writeAsOtherClient(student, account.port(), "student-client", {&raise}));

    // The next reply adds his row, and the room gets the queue.
    ASSERT_TRUE(eventually([&] { return queue()->count() == 1; }));
    auto *row = qobject_cast<MicSequenceItem *>(queue()->itemWidget(queue()->item(0)));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->shownText(), QStringLiteral("小李."));
    nim_chatroom::ChatRoomMemberInfo entry;
    entry.account_id = std::to_string(kPupil);
    entry.nick = "小李";
    const nim_varorudez::RoomPayload list = proto::micList({entry});
    EXPECT_TRUE(
        other->waitForMessage([&](const ChatRoomMessage &m) { return isPayload(m, list); }));

    // "提上麦" announces him on.
    QListWidget *l = queue();
    const QPoint at = l->viewport()->mapTo(window.get(), l->visualItemRect(l->item(0)).center());
    QTest::mousePress(window->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(window->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    QWidget *popup = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("MicListDo") && w->isVisible())
            popup = w;
    ASSERT_NE(popup, nullptr);
    popup->findChild<QPushButton *>(QStringLiteral("pushButton_top"))->click();
    const nim_varorudez::RoomPayload on = proto::handsMicStatus(1, std::to_string(kPupil), "小李");
    EXPECT_TRUE(
        other->waitForMessage([&](const ChatRoomMessage &m) { return isPayload(m, on); }));
    EXPECT_TRUE(row->isConnecting());
}

TEST_F(ClassHallMicRoadTest, ClosingHandsUpLeavesNoQueueAndNoSpeakerForTheNextRound)
{
    enterOther(kPupil);
    openLesson(QStringLiteral("teacher"), kLecturer, true);
    auto *box = window->findChild<QCheckBox *>(QStringLiteral("checkBox_MicStatus"));
    box->click();

    // The demo student raises his hand and goes on the mic at the server.
    ClassStudentOnWheatRequest raise;
    raise.set_classid(kLessonClass);
    raise.set_userid(kPupil);
    raise.set_teacherid(kLecturer);
    raise.set_nickname("小李");
    ClassStudentOnWheatSuccessRequest up;
    up.set_classid(kLessonClass);
    up.set_userid(kPupil);
    up.set_teacherid(kLecturer);
    QTcpSocket student;
    ASSERT_TRUE(writeAsOtherClient(student, account.port(), "student-client", {&raise, &up}));
    ASSERT_TRUE(eventually([&] { return queue()->count() == 1; }));
    auto *row = qobject_cast<MicSequenceItem *>(queue()->itemWidget(queue()->item(0)));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(eventually([&] { return row->shownText() == QStringLiteral("小李. 连麦中..."); }));

    // Closed and opened again: the server's next answers name nobody, so
    // no row comes back and no stream is asked for.
    account.clearReceived();
    box->click();
    // Answers to polls sent before the close may still be on their way. The
    // server answers a connection in order and the session hands each answer
    // to the window before it reads the next, so once a frame pushed after
    // the close came back, all of them did.
    DevServer::Received closed;
    ASSERT_TRUE(account.waitFor("ClassFunctionFlagV2Request", kEventDeadlineMs, &closed));
    {
        LogCapture logs;
        OnWheatOrderAndStatusResponse marker;
        marker.set_result(1);
        marker.set_classid(kLessonClass + 1);
        account.push(marker, closed.connection);
        const QString ignored = QStringLiteral("忽略其他教室的回复：%1").arg(kLessonClass + 1);
        ASSERT_TRUE(eventually([&] { return logs.mentions(ignored); }));
    }
    kit->clearCalls();
    account.clearReceived();
    box->click();
    auto polls = [&] {
        int n = 0;
        for (const DevServer::Received &r : account.received())
            n += r.type == "OnWheatOrderAndStatusRequest" ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(eventually([&] { return polls() >= 4; }));
    QTest::qWait(200);
    EXPECT_EQ(queue()->count(), 0);
    for (const zegoavkit::KitCall &c : kit->calls())
        EXPECT_NE(c.name, "PlayStream") << "a stream played after the reopening";
}

TEST_F(ClassHallMicRoadTest, TheStudentIsCalledPublishesAndIsRefusedLater)
{
    enterOther(kLecturer);
    openLesson(QStringLiteral("student"), kPupil, true);
    const std::string me = std::to_string(kPupil);
    auto *hand = window->findChild<QToolButton *>(QStringLiteral("toolButton_HandStatus"));
    const nim_varorudez::RoomPayload open = proto::micStatus(1);
    other->sendRoomMsg(kRoom, open.type, open.attach, open.ext);
    ASSERT_TRUE(eventually([&] { return hand->isEnabled() && hand->isVisibleTo(window.get()); }));

    account.clearReceived();
    hand->click();
    DevServer::Received raised;
    ASSERT_TRUE(account.waitFor("ClassStudentOnWheatRequest", kEventDeadlineMs, &raised));
    const auto &r = static_cast<const ClassStudentOnWheatRequest &>(*raised.message);
    EXPECT_EQ(r.classid(), kLessonClass);
    EXPECT_EQ(r.userid(), kPupil);
    EXPECT_EQ(r.teacherid(), kLecturer);
    EXPECT_EQ(r.nickname(), session->nickname().toStdString());
    // A refusal for another class leaves the raised hand alone.
    ClassStudentOnWheatResponse otherClass;
    otherClass.set_classid(kLessonClass + 1);
    otherClass.set_result(0);
    account.push(otherClass);
    QTest::qWait(200);
    EXPECT_FALSE(hand->isEnabled());

    // The lecturer calls him: the kit logs in to the class channel first,
    // then publishes his microphone.
    kit->clearCalls();
    const nim_varorudez::RoomPayload on = proto::handsMicStatus(1, me, "小李");
    other->sendRoomMsg(kRoom, on.type, on.attach, on.ext);
    auto called = [&](const std::string &name, const std::string &arg) {
        for (const zegoavkit::KitCall &c : kit->calls())
            if (c.name == name && !c.args.empty() && (c.args.size() > 2 ? c.args[2] : c.args[0]) == arg)
                return true;
        return false;
    };
    ASSERT_TRUE(eventually([&] { return called("LoginChannel", "1001"); }));
    kit->fireLoginChannel(0);
    ASSERT_TRUE(eventually([&] {
        for (const zegoavkit::KitCall &c : kit->calls())
            if (c.name == "StartPublish" && c.args.size() > 1 && c.args[1] == "release-onwheat-" + me)
                return true;
        return false;
    }));

    // Its addresses: "10 true" in the room, the success at the server.
    account.clearReceived();
    zegoavkit::RecordingKit::Addresses a;
    a.rtmp = {"rtmp://127.0.0.1/live/release-onwheat-" + me};
    a.flv = {"http://127.0.0.1/live/release-onwheat-" + me + ".flv"};
    a.hls = {"http://127.0.0.1/live/release-onwheat-" + me + ".m3u8"};
    kit->firePublishState(ZEGO::AV::ZegoAVAPIState_BEGIN, "release-onwheat-" + me, a);
    const nim_varorudez::RoomPayload success = proto::handsMicSuccStatus(1, me);
    EXPECT_TRUE(
        other->waitForMessage([&](const ChatRoomMessage &m) { return isPayload(m, success); }));
    DevServer::Received ok;
    ASSERT_TRUE(account.waitFor("ClassStudentOnWheatSuccessRequest", kEventDeadlineMs, &ok));
    const auto &s = static_cast<const ClassStudentOnWheatSuccessRequest &>(*ok.message);
    EXPECT_EQ(s.userid(), kPupil);
    EXPECT_EQ(s.teacherid(), kLecturer);
    EXPECT_EQ(s.rtmpurl(), a.rtmp[0]);
    EXPECT_EQ(s.flvurl(), a.flv[0]);
    EXPECT_EQ(s.hlsur(), a.hls[0]);

    // Taken off, he raises his hand again and the server refuses: "举手" works again.
    const nim_varorudez::RoomPayload off = proto::handsMicStatus(0, me, "");
    other->sendRoomMsg(kRoom, off.type, off.attach, off.ext);
    ASSERT_TRUE(eventually([&] { return hand->isEnabled(); }));
    auto refusal = std::make_shared<ClassStudentOnWheatResponse>();
    refusal->set_classid(kLessonClass);
    refusal->set_result(0);
    account.setScript("ClassStudentOnWheatRequest", DevServer::reply({refusal}));
    hand->click();
    EXPECT_FALSE(hand->isEnabled());
    EXPECT_TRUE(eventually([&] { return hand->isEnabled(); }));
}

} // namespace
