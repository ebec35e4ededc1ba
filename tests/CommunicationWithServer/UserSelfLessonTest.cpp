// The lesson road of the account session: access, enter, start, the mic
// queue, leave, and the refusal boxes.

#include "SessionTestSupport.h"

#include "CustomControls/BaseTipWidget.h"
#include "protocolbuf/Agreement.pb.h"
#include "support/LogCapture.h"

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

const qint64 kBigRoom = (qint64(1) << 31) + 12345;

std::vector<std::shared_ptr<google::protobuf::Message>> one(google::protobuf::Message *m)
{
    fillRequired(m);
    std::shared_ptr<google::protobuf::Message> copy(m->New());
    copy->CopyFrom(*m);
    return {copy};
}

} // namespace

class LessonTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        ASSERT_TRUE(connectAndLogin(QStringLiteral("teacher"), QStringLiteral("teacher")));
        klass = session->allClassrooms().value(0);
        klass.userid = session->id();
        klass.ChatRoomId = kBigRoom;
        QObject::connect(session.get(), &UserSelf::signal_linkBack, &linkBackContext, [this] { ++linkBacks; },
                         Qt::DirectConnection);
    }

    // Sends the access request with the server's answer replaced by nothing.
    void access()
    {
        server.setScript("AccessLessonRequest", DevServer::silence());
        session->RequestAccessClass(klass);
        ASSERT_TRUE(server.waitFor("AccessLessonRequest", kEventDeadlineMs, nullptr, ++accessCount));
    }

    // What the session reported, noted where it is emitted (any thread).
    void hear(const std::string &line)
    {
        std::lock_guard<std::mutex> lock(heardMutex);
        heard.push_back(line);
    }
    std::vector<std::string> heardLines()
    {
        std::lock_guard<std::mutex> lock(heardMutex);
        return heard;
    }
    void forgetHeard()
    {
        std::lock_guard<std::mutex> lock(heardMutex);
        heard.clear();
    }

    // Writes a marker request and waits for it: every frame sent before it
    // has reached the server.
    void barrier()
    {
        session->RequestOffWheat(-7, 0, 0);
        ASSERT_TRUE(server.waitFor("OffWheatRequest", kEventDeadlineMs, nullptr, ++barriers));
    }
    // A short loss of the link, what the server received forgotten: what
    // the link's return writes comes before the report of the return, and
    // so before the marker written after it.
    void shortLoss()
    {
        server.clearReceived();
        barriers = 0;
        const int backs = linkBacks.load();
        const int link = server.waitForConnection(0);
        server.closeConnection();
        ASSERT_TRUE(waitUntil([&] { return server.waitForConnection(0) != link && linkBacks.load() > backs; }));
        barrier();
    }
    bool serverGot(const std::string &type)
    {
        for (const auto &r : server.received())
            if (r.type == type)
                return true;
        return false;
    }

    ClientProtocol::ClassroomIdentify klass;
    std::size_t accessCount = 0;
    std::size_t barriers = 0;
    std::atomic<int> linkBacks{0};
    QObject linkBackContext;
    std::mutex heardMutex;
    std::vector<std::string> heard;
};

TEST_F(LessonTest, AccessReplyForAnotherClassChangesNothing)
{
    access();
    AccessLessonResponse r;
    r.set_code_result(1);
    r.set_classid(klass.ClassID + 1);
    r.add_nodelist()->set_nodeid(1);
    one(&r);
    server.push(r);
    HeartBeatResponse hb;
    hb.set_userid(session->id());
    hb.add_classstatuslist()->set_classid(1);
    fillRequired(&hb);
    const std::size_t before = rec->statuses.size();
    server.push(hb);
    ASSERT_TRUE(waitUntil([&] { return rec->statuses.size() > before; }));
    barrier();
    EXPECT_TRUE(session->currentClass().NodeList.isEmpty());
    EXPECT_FALSE(serverGot("EnterLessonV2Request"));
    QTest::qWait(50);
    EXPECT_EQ(session->tipBox(), nullptr);
}

TEST_F(LessonTest, AccessReplyAppendsNodesAndEntersOnce)
{
    server.setScript("EnterLessonV2Request", DevServer::silence());
    AccessLessonResponse r;
    r.set_code_result(1);
    r.set_classid(klass.ClassID);
    r.set_userid(klass.userid);
    for (int i = 0; i < 3; ++i) {
        ClassNodeMsg *n = r.add_nodelist();
        n->set_nodeid(i + 1);
        n->set_nodename(QStringLiteral("第%1节").arg(i + 1).toStdString());
    }
    r.set_getflowurl("rtmp://x/y");
    server.setScript("AccessLessonRequest", DevServer::reply(one(&r)));
    session->RequestAccessClass(klass);
    DevServer::Received enter;
    ASSERT_TRUE(server.waitFor("EnterLessonV2Request", kEventDeadlineMs, &enter));
    barrier();
    const auto &e = static_cast<const EnterLessonV2Request &>(*enter.message);
    EXPECT_EQ(e.handle_status(), 1);
    EXPECT_EQ(e.auth(), klass.power);
    EXPECT_EQ(e.chatroomid(), kBigRoom);
    EXPECT_EQ(e.dbkey(), -1);
    int enters = 0;
    for (const auto &x : server.received())
        enters += x.type == "EnterLessonV2Request";
    EXPECT_EQ(enters, 1);
    const auto cur = session->currentClass();
    ASSERT_EQ(cur.NodeList.size(), 3);
    EXPECT_EQ(cur.NodeList[2].name, QStringLiteral("第3节"));
    EXPECT_EQ(cur.flowUrl, QStringLiteral("rtmp://x/y"));
    EXPECT_EQ(cur.enterStatus, 1);
}

TEST_F(LessonTest, EnterReplyTable)
{
    for (int func = 0; func <= 4; ++func) {
        for (int status : {0, 2}) {
            for (qint64 teacher : {qint64(0), qint64(7)}) {
                SCOPED_TRACE(QStringLiteral("func %1 status %2 teacher %3").arg(func).arg(status).arg(teacher).toStdString());
                access();
                EnterLessonV2Response r;
                r.set_classid(klass.ClassID);
                r.set_result(1);
                r.set_classfuncstatus(func);
                r.set_classgagstatus(1);
                r.set_classrowofwheat(1);
                r.set_classstatus(status);
                r.set_teacherid(teacher);
                server.setScript("EnterLessonV2Request", DevServer::reply(one(&r)));
                server.setScript("OnWheatOrderAndStatusRequest", DevServer::silence());
                server.clearReceived();
                barriers = 0;
                accessCount = 0;
                const std::size_t joins = rec->joined.size();
                session->RequestEnterLessonV2(session->currentClass(), 1);
                ASSERT_TRUE(waitUntil([&] { return rec->joined.size() > joins; }));
                // The worker enters the chat room after the join's signal.
                ASSERT_TRUE(waitUntil(
                    [&] { return peers->calls(QStringLiteral("enterChatRoom")).size() == rec->joined.size(); }));
                barrier();
                const auto &j = rec->joined.back();
                const bool on = status != 0;
                EXPECT_EQ(j.functionSwitch.camera, on && (func == 1 || func == 3) ? 1 : 0);
                EXPECT_EQ(j.functionSwitch.screenShare, on && (func == 2 || func == 3) ? 1 : 0);
                EXPECT_EQ(j.functionSwitch.gag, on ? 1 : 0);
                EXPECT_EQ(j.functionSwitch.rowOfWheat, on ? 1 : 0);
                EXPECT_EQ(j.ClassStatus, status);
                EXPECT_EQ(j.TeacherId, QString::number(teacher));
                EXPECT_EQ(j.enterStatus, 3);
                EXPECT_EQ(serverGot("OnWheatOrderAndStatusRequest"), status != 0 && teacher != 0);
            }
        }
    }
    // The chat room is entered after each join's slot has returned.
    const auto rooms = peers->calls(QStringLiteral("enterChatRoom"));
    ASSERT_EQ(rooms.size(), rec->joined.size());
    for (std::size_t i = 0; i < rec->chatEntersAtJoin.size(); ++i)
        EXPECT_EQ(rec->chatEntersAtJoin[i], i);
    EXPECT_EQ(rooms.back().args.value(0), QString::number(kBigRoom));
    EXPECT_NE(rooms.back().thread, std::this_thread::get_id());
}

TEST_F(LessonTest, PowerComesFromClassListOverPublicCourse)
{
    // A public course that shares the class id of a class the user teaches.
    ClientProtocol::ClassroomIdentify taught;
    for (const auto &c : session->allClassrooms())
        if (c.power == 1)
            taught = c;
    ASSERT_EQ(taught.power, 1);
    PublicCourseClassResponse pub;
    pub.set_result(1);
    pub.add_pubcourseclass()->add_courseclass()->set_id(taught.ClassID);
    fillRequired(&pub);
    server.push(pub);
    ASSERT_TRUE(waitUntil([&] { return !rec->publicInfos.empty(); }));

    klass = taught;
    klass.power = 0;
    access();
    session->RequestEnterLessonV2(session->currentClass(), 1);
    ASSERT_TRUE(waitUntil([&] { return !rec->joined.empty(); }));
    EXPECT_EQ(rec->joined.back().power, 1);
}

TEST_F(LessonTest, EnterReplyForAnotherClassIsIgnored)
{
    access();
    server.setScript("EnterLessonV2Request", DevServer::silence());
    session->RequestEnterLessonV2(session->currentClass(), 1);
    EnterLessonV2Response r;
    r.set_classid(klass.ClassID + 100);
    r.set_result(1);
    r.set_classstatus(2);
    r.set_teacherid(9);
    fillRequired(&r);
    server.push(r);
    QTest::qWait(200);
    EXPECT_TRUE(rec->joined.empty());
    EXPECT_EQ(session->currentClass().ClassStatus, 100);
    EXPECT_TRUE(session->currentClass().TeacherId.isEmpty());
}

TEST_F(LessonTest, StartReplyTable)
{
    for (int result : {0, 1, 2}) {
        for (int status : {0, 1}) {
            for (bool same : {true, false}) {
                SCOPED_TRACE(QStringLiteral("result %1 status %2 same %3").arg(result).arg(status).arg(same).toStdString());
                access();
                StartLessonResponse r;
                r.set_classid(same ? klass.ClassID : klass.ClassID + 1);
                r.set_result(result);
                r.set_status(status);
                r.set_pushflowurl("rtmp://push");
                server.setScript("StartLessonRequest", DevServer::reply(one(&r)));
                const int streams = rec->streams.size();
                const int over = rec->classOver;
                session->RequestStartLesson(klass.ClassID, 7, status, status);
                ASSERT_TRUE(server.waitFor("StartLessonRequest", kEventDeadlineMs));
                server.clearReceived();
                barriers = 0;
                accessCount = 0;
                // A heartbeat reply behind it marks the end of its handling.
                HeartBeatResponse hb;
                hb.set_userid(session->id());
                hb.add_classstatuslist()->set_classid(424242);
                fillRequired(&hb);
                auto markers = [&] {
                    return std::count_if(rec->statuses.begin(), rec->statuses.end(),
                                         [](const auto &s) { return s.ClassID == 424242; });
                };
                const auto before = markers();
                server.push(hb);
                ASSERT_TRUE(waitUntil([&] { return markers() > before; }));
                int expectStatus = status; // the request's bookkeeping
                if (same && result == 0)
                    expectStatus = 100;
                else if (same && result == 1)
                    expectStatus = status == 1 ? 3 : 2;
                EXPECT_EQ(session->currentClass().ClassStatus, expectStatus);
                EXPECT_EQ(rec->streams.size() - streams, same && result == 1 && status == 1 ? 1 : 0);
                EXPECT_EQ(rec->classOver - over, same && result == 1 && status == 0 ? 1 : 0);
            }
        }
    }
}

TEST_F(LessonTest, QueueReplyListsStudentsWithFullIds)
{
    access();
    auto push = [&](int result, int students, qint64 onMic) {
        OnWheatOrderAndStatusResponse r;
        r.set_result(result);
        r.set_classid(klass.ClassID);
        r.set_onwheatstudentid(onMic);
        for (int i = 0; i < students; ++i) {
            OnWheatStudentInfo *s = r.add_onwheatstudentinfolist();
            s->set_studentid((qint64(1) << 32) + i);
            s->set_nickname("学生" + std::to_string(i));
        }
        server.push(r);
    };
    push(0, 2, 5);
    push(1, 0, 5);
    push(1, 2, 0);
    push(1, 2, (qint64(1) << 32) + 5);
    ASSERT_TRUE(waitUntil([&] { return rec->onWheat.size() == 2; }));
    QTest::qWait(50);
    ASSERT_EQ(rec->micLists.size(), 2u);
    EXPECT_EQ(rec->micLists[0].first, kBigRoom);
    ASSERT_EQ(rec->micLists[0].second.size(), 2u);
    EXPECT_EQ(rec->micLists[0].second.front().account_id, "4294967296");
    EXPECT_EQ(rec->micLists[0].second.back().nick, "学生1");
    EXPECT_EQ(rec->onWheat[0].second, "0");
    EXPECT_EQ(rec->onWheat[1].second, "4294967301");
}

TEST_F(LessonTest, LeaveConfirmationResetsCurrentClass)
{
    access();
    session->RequestEnterLessonV2(session->currentClass(), 1);
    ASSERT_TRUE(waitUntil([&] { return !rec->joined.empty(); }));
    session->RequestEnterLessonV2(session->currentClass(), 0);
    ASSERT_TRUE(waitUntil([&] { return session->currentClass().ClassID == 0; }));
    const auto cur = session->currentClass();
    EXPECT_EQ(cur.enterStatus, 100);
    EXPECT_EQ(cur.ClassStatus, 100);
    EXPECT_TRUE(cur.NodeList.isEmpty());
}

TEST_F(LessonTest, RefusalBoxesShowOnGuiThread)
{
    // The access refusal: message and OK only.
    AccessLessonResponse refused;
    refused.set_code_result(0);
    refused.set_classid(klass.ClassID);
    server.setScript("AccessLessonRequest", DevServer::reply(one(&refused)));
    session->RequestAccessClass(klass);
    ASSERT_TRUE(waitUntil([&] { return session->tipBox() && session->tipBox()->isVisible(); }));
    QPointer<BaseTipWidget> first = session->tipBox();
    EXPECT_EQ(first->thread(), QApplication::instance()->thread());
    EXPECT_EQ(first->size(), QSize(391, 210));
    EXPECT_EQ(first->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(first->findChild<QLabel *>(QStringLiteral("label_msg"))->text(), QStringLiteral("进教室失败，请重试。"));
    EXPECT_TRUE(first->findChild<QPushButton *>(QStringLiteral("pushButton_ok"))->isVisible());
    EXPECT_FALSE(first->findChild<QPushButton *>(QStringLiteral("pushButton_cancel"))->isVisible());

    // The enter refusal replaces it: "关闭" only, which closes the lesson.
    access();
    EnterLessonV2Response r;
    r.set_classid(klass.ClassID);
    r.set_result(0);
    server.setScript("EnterLessonV2Request", DevServer::reply(one(&r)));
    session->RequestEnterLessonV2(session->currentClass(), 1);
    ASSERT_TRUE(waitUntil([&] { return session->tipBox() && session->tipBox() != first.data(); }));
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }));
    BaseTipWidget *box = session->tipBox();
    EXPECT_EQ(box->findChild<QLabel *>(QStringLiteral("label_msg"))->text(), QStringLiteral("进入教室失败，请关闭后重新进入"));
    QPushButton *cancel = box->findChild<QPushButton *>(QStringLiteral("pushButton_cancel"));
    EXPECT_EQ(cancel->text(), QStringLiteral("关闭"));
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_FALSE(box->findChild<QPushButton *>(QStringLiteral("pushButton_ok"))->isVisible());
    EXPECT_EQ(session->currentClass().enterStatus, 100);
    cancel->click();
    EXPECT_EQ(rec->closeHall, 1);
    box->findChild<QPushButton *>(QStringLiteral("pushButton_close"))->click();
    EXPECT_EQ(rec->closeHall, 2);
    EXPECT_FALSE(rec->offGuiThread);
    delete session->tipBox();
}

// The lesson requests the window follows: one the session could not write
// (no link) is reported before the request returns and leaves the lesson
// record as it was; the server's answers for the current class, also a
// refusal, are reported with their result, those for another class not.
TEST_F(LessonTest, LessonRequestsReportWhatWasNotWrittenAndEachAnswer)
{
    auto note = [this](const std::string &line) { hear(line); };
    auto lines = [this] { return heardLines(); };
    // Heard where they are emitted; the connections go with the context.
    QObject context;
    QObject::connect(session.get(), &UserSelf::signal_lessonRequestNotSent, &context,
                     [&](int call, int classId) { note("not sent " + std::to_string(call) + " " + std::to_string(classId)); },
                     Qt::DirectConnection);
    QObject::connect(
        session.get(), &UserSelf::signal_lessonRequestAnswered, &context,
        [&](int call, int classId, int result) {
            note("answer " + std::to_string(call) + " " + std::to_string(classId) + " " + std::to_string(result));
        },
        Qt::DirectConnection);
    access();
    const std::string c = std::to_string(klass.ClassID);

    // Answers, in the order the server sends them.
    StartLessonResponse refused;
    refused.set_classid(klass.ClassID);
    refused.set_result(0);
    refused.set_status(1);
    StartLessonResponse ended = refused;
    ended.set_result(1);
    ended.set_status(0);
    ClassFunctionFlagV2Response switches;
    switches.set_classid(klass.ClassID);
    switches.set_result(1);
    ClassStudentOnWheatResponse otherClass;
    otherClass.set_classid(klass.ClassID + 1);
    otherClass.set_result(1);
    ClassStudentOnWheatResponse hand = otherClass;
    hand.set_classid(klass.ClassID);
    for (google::protobuf::Message *m : std::vector<google::protobuf::Message *>{&refused, &ended, &switches,
                                                                                 &otherClass, &hand}) {
        fillRequired(m);
        server.push(*m);
    }
    const std::vector<std::string> answers = {"answer 1 " + c + " 0", "answer 2 " + c + " 1", "answer 3 " + c + " 1",
                                              "answer 4 " + c + " 1"};
    ASSERT_TRUE(waitUntil([&] { return lines().size() >= answers.size(); }));
    EXPECT_EQ(lines(), answers);

    // No link: each request is reported as it is made.
    server.stopListening();
    server.closeConnection();
    ASSERT_TRUE(waitUntil([&] { return session->isReconnecting(); }));
    forgetHeard();
    const int status = session->currentClass().ClassStatus;
    session->RequestStartLesson(klass.ClassID, session->id(), 1, 1);
    EXPECT_EQ(session->currentClass().ClassStatus, status) << "a start that was not written";
    session->RequestStartLesson(klass.ClassID, session->id(), 0, 0);
    session->RequestClassFunctionFlagV2(klass.ClassID, ClientProtocol::FunctionSwitch(), StreamUrls());
    session->RequestStudentOnWheat(klass.ClassID, session->id(), 7, QStringLiteral("小李"));
    EXPECT_EQ(lines(), (std::vector<std::string>{"not sent 1 " + c, "not sent 2 " + c, "not sent 3 " + c,
                                                 "not sent 4 " + c}));
    EXPECT_EQ(session->currentClass().ClassStatus, status);
    EXPECT_TRUE(server.resumeListening());
}

// Lesson requests written on a link that is lost before their answers come
// are never answered: once the link is back each is reported lost, oldest
// first, and the answers on the new link are those of the requests made on
// it, not of the lost ones.
TEST_F(LessonTest, RequestsWrittenOnALostLinkAreReportedLostAtItsReturn)
{
    auto note = [this](const std::string &line) { hear(line); };
    auto lines = [this] { return heardLines(); };
    QObject context;
    QObject::connect(
        session.get(), &UserSelf::signal_lessonRequestLost, &context,
        [&](int call, int classId) { note("lost " + std::to_string(call) + " " + std::to_string(classId)); },
        Qt::DirectConnection);
    QObject::connect(
        session.get(), &UserSelf::signal_lessonRequestAnswered, &context,
        [&](int call, int classId, int result) {
            note("answer " + std::to_string(call) + " " + std::to_string(classId) + " " + std::to_string(result));
        },
        Qt::DirectConnection);
    access();
    const std::string c = std::to_string(klass.ClassID);

    // The server holds the switch report's answer and drops the link on the
    // start, answering neither; it refuses the link meanwhile.
    server.setScript("ClassFunctionFlagV2Request", DevServer::silence());
    session->RequestClassFunctionFlagV2(klass.ClassID, ClientProtocol::FunctionSwitch(), StreamUrls());
    ASSERT_TRUE(server.waitFor("ClassFunctionFlagV2Request", kEventDeadlineMs));
    server.stopListening();
    server.setScript("StartLessonRequest", DevServer::closing());
    session->RequestStartLesson(klass.ClassID, session->id(), 1, 1);
    ASSERT_TRUE(waitUntil([&] { return session->isReconnecting(); }));
    EXPECT_TRUE(lines().empty()) << "nothing is lost before the link is back";
    server.clearScripts();
    ASSERT_TRUE(server.resumeListening());
    ASSERT_TRUE(waitUntil([&] { return lines().size() >= 2; }));
    EXPECT_EQ(lines(), (std::vector<std::string>{"lost 3 " + c, "lost 1 " + c}));

    // A start and a switch report on the link that is back: their own answers.
    session->RequestStartLesson(klass.ClassID, session->id(), 1, 1);
    session->RequestClassFunctionFlagV2(klass.ClassID, ClientProtocol::FunctionSwitch(), StreamUrls());
    ASSERT_TRUE(waitUntil([&] { return lines().size() >= 4; }));
    EXPECT_EQ(lines(), (std::vector<std::string>{"lost 3 " + c, "lost 1 " + c, "answer 1 " + c + " 1",
                                                 "answer 3 " + c + " 1"}));
}

// The end made as a lesson window closes while the link is down is kept by
// the session: written once the link is back, and not again once answered.
// When the reconnection gives up it is logged, and a later connection (a
// session of its own) does not write it.
TEST_F(LessonTest, AnEndMadeAtACloseIsWrittenOnceTheLinkIsBackAndLoggedAtTheGiveUp)
{
    access();
    const auto endsWritten = [this] {
        int n = 0;
        for (const auto &r : server.received())
            if (r.type == "StartLessonRequest") {
                const auto &m = static_cast<const StartLessonRequest &>(*r.message);
                n += m.classid() == klass.ClassID && m.status() == 0 && m.teacherid() == session->id() ? 1 : 0;
            }
        return n;
    };
    server.stopListening();
    server.closeConnection();
    ASSERT_TRUE(waitUntil([&] { return session->isReconnecting(); }));
    session->RequestEndLessonAtClose(klass.ClassID, session->id());
    server.clearReceived();
    ASSERT_TRUE(server.resumeListening());
    ASSERT_TRUE(waitUntil([&] { return endsWritten() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !session->isReconnecting(); }));
    barrier();

    // Answered: the next return writes nothing.
    const int link = server.waitForConnection(0);
    server.closeConnection();
    ASSERT_TRUE(waitUntil([&] { return server.waitForConnection(0) != link; }));
    ASSERT_TRUE(waitUntil([&] { return !session->isReconnecting(); }));
    barrier();
    EXPECT_EQ(endsWritten(), 1);

    // Given up: logged, and not written by the next sign-in.
    LogCapture log;
    server.stopListening();
    server.closeConnection();
    ASSERT_TRUE(waitUntil([&] { return session->isReconnecting(); }));
    session->RequestEndLessonAtClose(klass.ClassID, session->id());
    ASSERT_TRUE(waitUntil([&] { return rec->syncErrors.size() == 1; }));
    EXPECT_TRUE(log.mentions(QStringLiteral("%1 关闭教室时的下课请求未能发送：重连已放弃").arg(klass.ClassID)));
    ASSERT_TRUE(server.resumeListening());
    const int lost = server.waitForConnection(0);
    ASSERT_TRUE(session->StartConnect());
    ASSERT_TRUE(waitUntil([&] { return server.waitForConnection(0) != lost; }));
    barrier();
    EXPECT_EQ(endsWritten(), 1);
}

// Any answer settles the end made at a close: one the server refused is
// logged and dropped, never written at a later return of the link (the
// lecturer may have found the lesson running meanwhile), as one it did.
class KeptEndAnswerTest : public LessonTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(KeptEndAnswerTest, SettlesTheEndMadeAtAClose)
{
    access();
    const auto endsWritten = [this] {
        int n = 0;
        for (const auto &r : server.received())
            if (r.type == "StartLessonRequest")
                n += static_cast<const StartLessonRequest &>(*r.message).status() == 0 ? 1 : 0;
        return n;
    };
    // A heartbeat reply pushed behind what the server answered marks the end
    // of its handling.
    const auto handled = [this] {
        HeartBeatResponse hb;
        hb.set_userid(session->id());
        hb.add_classstatuslist()->set_classid(424242);
        fillRequired(&hb);
        const auto markers = [this] {
            return std::count_if(rec->statuses.begin(), rec->statuses.end(),
                                 [](const auto &s) { return s.ClassID == 424242; });
        };
        const auto before = markers();
        server.push(hb);
        return waitUntil([&] { return markers() > before; });
    };
    const QString c = QString::number(klass.ClassID);
    const int result = GetParam();
    StartLessonResponse answer;
    answer.set_classid(klass.ClassID);
    answer.set_result(result);
    answer.set_status(0);
    server.setScript("StartLessonRequest", DevServer::reply(one(&answer)));
    server.clearReceived();
    LogCapture log;
    session->RequestEndLessonAtClose(klass.ClassID, session->id());
    ASSERT_TRUE(server.waitFor("StartLessonRequest", kEventDeadlineMs));
    ASSERT_TRUE(handled());
    EXPECT_EQ(log.mentions(QStringLiteral("RequestEndLessonAtClose %1 关闭教室时的下课请求被拒绝，不再发送").arg(c)),
              result == 0);

    server.clearScripts();
    ASSERT_NO_FATAL_FAILURE(shortLoss());
    EXPECT_EQ(endsWritten(), 0);
}

INSTANTIATE_TEST_SUITE_P(Answer, KeptEndAnswerTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param == 1 ? "Done" : "Refused");
                         });

// The end made at a close logs as the close's own, not as a window's end.
TEST_F(LessonTest, AnEndMadeAtACloseLogsAsTheClosesOwn)
{
    access();
    const QString c = QString::number(klass.ClassID);
    LogCapture log;
    session->RequestEndLessonAtClose(klass.ClassID, session->id());
    session->RequestStartLesson(klass.ClassID, session->id(), 0, 0);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("RequestEndLessonAtClose %1 关闭教室时请求下课").arg(c)).size(), 1);
    EXPECT_EQ(log.linesStartingWith(QStringLiteral("RequestStartLesson 550  %1请求下课").arg(c)).size(), 1);
}

// What a lecturer's window still waits for when it closes is settled by the
// session: its end on its way is kept (written again at the link's return
// until answered), a start on its way is ended after it, an end the server
// answered as done is not sent again, one it refused is made again. The
// answers of what the session took over reach no window.
TEST_F(LessonTest, WhatAWindowWaitsForAtItsCloseIsSettledByTheSession)
{
    access();
    QObject context;
    QObject::connect(
        session.get(), &UserSelf::signal_lessonRequestAnswered, &context,
        [&](int call, int, int result) { hear("answer " + std::to_string(call) + " " + std::to_string(result)); },
        Qt::DirectConnection);
    const auto written = [this] {
        std::vector<int> statuses;
        for (const auto &r : server.received())
            if (r.type == "StartLessonRequest")
                statuses.push_back(static_cast<const StartLessonRequest &>(*r.message).status());
        return statuses;
    };
    struct Case {
        const char *what;
        int status;                     // the window's request
        bool answered;                  // before the close, with result:
        int result;
        std::vector<int> atClose;       // written from the request on
        std::vector<int> atReturn;      // written at the link's return
    };
    const Case cases[] = {
        {"end on its way", 0, false, 0, {0}, {0}},
        {"start on its way", 1, false, 0, {1, 0}, {}},
        {"end done", 0, true, 1, {0}, {}},
        {"end refused", 0, true, 0, {0, 0}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.setScript("StartLessonRequest", DevServer::silence());
        if (c.answered) {
            StartLessonResponse answer;
            answer.set_classid(klass.ClassID);
            answer.set_result(c.result);
            answer.set_status(c.status);
            server.setScript("StartLessonRequest", DevServer::reply(one(&answer)));
        }
        server.clearReceived();
        barriers = 0;
        forgetHeard();
        const std::size_t streams = rec->streams.size();
        const int over = rec->classOver;
        session->RequestStartLesson(klass.ClassID, session->id(), c.status, c.status);
        ASSERT_TRUE(server.waitFor("StartLessonRequest", kEventDeadlineMs));
        if (c.answered) {
            ASSERT_TRUE(waitUntil([&] { return heardLines().size() == 1; }));
        }
        // The window closes; the server does and answers what it gets.
        server.clearScripts();
        session->SettleLessonAtClose(klass.ClassID, session->id());
        barrier();
        EXPECT_EQ(written(), c.atClose);

        ASSERT_NO_FATAL_FAILURE(shortLoss());
        EXPECT_EQ(written(), c.atReturn);
        // No window heard what the session settled.
        EXPECT_EQ(heardLines().size(), c.answered ? 1u : 0u);
        EXPECT_EQ(rec->streams.size(), streams);
        EXPECT_EQ(rec->classOver - over, c.answered && c.result == 1 ? 1 : 0);
    }
}
