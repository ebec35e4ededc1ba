// The class session object: live getters and senders on a link that never
// opens, and its tables of senders and handlers.

#include "CommunicationWithServer/ClassSever.h"
#include "CommunicationWithServer/UserSelf.h"
#include "LinkTestSupport.h"
#include "protocolbuf/Agreement.pb.h"
#include "protocolbuf/class_service.pb.h"
#include "CommunicationWithServer/FrameCodec.h"
#include "support/FakeClassSever.h"
#include "support/QxTestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <climits>

#include <gtest/gtest.h>

// A receiver with one slot taking the two disable-list types, so the text-form connect at the end
// of the first test has a slot of matching signature to resolve against.
class ClassSeverSlots : public QObject
{
    Q_OBJECT
public slots:
    void takeDisabled(DisableIDUserList, DisableIPUserList) {}
};

// A session that never called StartConnect: the getters return their defaults, and each report
// fails, logs an error and returns false.
TEST(ClassSeverTest, LiveOperationsOnAnUnopenedLink)
{
    ClientProtocol::registerMetaTypes();
    auto s = std::make_shared<ClassSever>();
    // Before any server message the setting is all zero or false except giveup_mic_duration, which
    // starts at 600.
    const ClientProtocol::LessonSetting d = s->lessonSetting();
    EXPECT_FALSE(d.is_disable_message);
    EXPECT_EQ(d.interval_duration, 0);
    EXPECT_EQ(d.enable_message_time, 0);
    EXPECT_FALSE(d.is_disable_flower);
    EXPECT_EQ(d.giveup_mic_duration, 600);
    EXPECT_EQ(s->lecturerId(), -1);
    EXPECT_FALSE(s->isMicOpen());
    EXPECT_EQ(s->micMode(), 0);
    EXPECT_EQ(s->userRole(12345), 0);
    EXPECT_TRUE(s->notice().isEmpty());

    {
        // Each LogCapture block collects only the lines written while it lives, so the counts
        // below never include another block's lines.
        LogCapture log;
        // A notice on the unopened link returns false and is not stored. The log shows the sending
        // line, the error value line and exactly one line of error text.
        EXPECT_FALSE(s->ReportSendNotice(QStringLiteral("明天停课")));
        EXPECT_TRUE(s->notice().isEmpty());
        EXPECT_TRUE(log.lines().contains(QStringLiteral("OperateError  error.value：10009")));
        EXPECT_EQ(log.linesStartingWith(QStringLiteral("OperateError  错误信息：")).size(), 1);
        EXPECT_TRUE(log.lines().contains(QStringLiteral("************************正在发送通告")));
    }
    {
        LogCapture log;
        // A failed write is reported; the setting is stored all the same.
        EXPECT_FALSE(s->ReportChangeLessonSetting(true, 5, 30, true, 120));
        EXPECT_FALSE(s->ReportDisableEnter(77, false));
        // Each of the two failed reports logs the error value once, so the count is 2.
        EXPECT_EQ(log.lines().count(QStringLiteral("OperateError  error.value：10009")), 2);
    }
    // The stored setting holds the arguments of the failed ReportChangeLessonSetting in order:
    // disable message true, interval 5, enable time 30, disable flower true, giveup 120.
    const ClientProtocol::LessonSetting stored = s->lessonSetting();
    EXPECT_TRUE(stored.is_disable_message);
    EXPECT_EQ(stored.interval_duration, 5);
    EXPECT_EQ(stored.enable_message_time, 30);
    EXPECT_TRUE(stored.is_disable_flower);
    EXPECT_EQ(stored.giveup_mic_duration, 120);
    {
        LogCapture log;
        // Closing a link that never opened writes nothing to the log.
        s->CloseConnect();
        EXPECT_TRUE(log.lines().isEmpty());
    }
    ClassSeverSlots receiver;
    // The text-form connect succeeds only if Signal_DisIDIP exists with these two argument types.
    EXPECT_TRUE(QObject::connect(s.get(), SIGNAL(Signal_DisIDIP(DisableIDUserList, DisableIPUserList)), &receiver,
                                 SLOT(takeDisabled(DisableIDUserList, DisableIPUserList))));
}

// The settings report names the signed-in user, whatever the session's own
// id was when its link opened; written to a real listening socket.
TEST(ClassSeverTest, SettingReportCarriesTheSignedInId)
{
    ClientProtocol::registerMetaTypes();
    QTcpServer listener;
    // Port 0 lets the system pick a free port, which serverPort() then reports to StartConnect.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    UserSelfGuard before(std::make_shared<TestUserSelf>(1));
    auto s = std::make_shared<ClassSever>();
    ASSERT_TRUE(s->StartConnect(QStringLiteral("127.0.0.1"), listener.serverPort()));
    ASSERT_TRUE(listener.waitForNewConnection(kEventDeadlineMs));
    std::unique_ptr<QTcpSocket> peer(listener.nextPendingConnection());
    ASSERT_TRUE(peer);

    UserSelfGuard signedIn(std::make_shared<TestUserSelf>(4242));
    bool sent = false;
    {
        // Until the link has seen its connect complete, a write fails.
        LogCapture log;
        QElapsedTimer waited;
        waited.start();
        // StartConnect returning true does not mean the connect has completed. The report is
        // retried every 10 ms until kEventDeadlineMs, and the failed tries log into the capture
        // above.
        while (!sent && waited.elapsed() < kEventDeadlineMs) {
            // The out-of-range values pass through unchanged: -15 and 125 arrive as given, and
            // INT_MIN comes back as qint64(INT_MIN).
            sent = s->ReportChangeLessonSetting(true, -15, 125, false, INT_MIN);
            if (!sent)
                QThread::msleep(10);
        }
    }
    ASSERT_TRUE(sent);
    QByteArray bytes;
    // A frame is a 4-byte big-endian length L followed by L body bytes. The reads first gather the
    // length word, then keep reading until exactly 4 + L bytes have arrived.
    while (bytes.size() < 4 && peer->waitForReadyRead(kEventDeadlineMs))
        bytes += peer->readAll();
    ASSERT_GE(bytes.size(), 4);
    const std::uint32_t length = FrameCodec::readBigEndian32(reinterpret_cast<const unsigned char *>(bytes.constData()));
    while (std::uint32_t(bytes.size()) < 4 + length && peer->waitForReadyRead(kEventDeadlineMs))
        bytes += peer->readAll();
    ASSERT_EQ(std::uint32_t(bytes.size()), 4 + length);
    // The body is parsed without its length word, against a default-constructed Signature, and the
    // parse must report no error.
    const FrameCodec::ParseResult parsed =
        FrameCodec::parseFrameBody(bytes.constData() + 4, length, FrameCodec::Signature{});
    ASSERT_EQ(parsed.error, FrameCodec::ParseError::None) << FrameCodec::parseErrorText(parsed.error);
    // The parsed message must be a ChangeLessonSettingReport; on failure the test prints the type
    // name the parser read.
    const auto *report = dynamic_cast<const protocol::ChangeLessonSettingReport *>(parsed.message.get());
    ASSERT_TRUE(report) << parsed.typeName;
    EXPECT_EQ(report->user_id(), 4242);
    EXPECT_TRUE(report->lesson_setting().is_disable_message());
    EXPECT_EQ(report->lesson_setting().interval_duration(), -15);
    EXPECT_EQ(report->lesson_setting().enable_message_time(), 125);
    EXPECT_EQ(report->lesson_setting().giveup_mic_duration(), qint64(INT_MIN));
    s->CloseConnect();
}

// The session is never connected, yet sendReport returns the message it built, so each row checks
// which message a kind with its flag and number produces.
TEST(ClassSeverTest, ReportTable)
{
    auto s = std::make_shared<ClassSever>();
    using R = ClassSever;
    // A row maps a kind, flag and number to a UserActionReport action. With action -1 it maps to
    // the full name of another message type. For example, ReportLessonStart gives LESSON_START
    // when flag is true and LESSON_STOP when it is false, and ReportFunction with number 8 and
    // flag false gives CLOSE_WHITE_BOARD_SHARED.
    const struct {
        ClassSever::Report kind;
        bool flag;
        int number;
        int action; // -1: not a UserActionReport
        const char *type;
    } cases[] = {
        {R::ReportLessonStart, true, 0, protocol::LESSON_START, nullptr},
        {R::ReportLessonStart, false, 0, protocol::LESSON_STOP, nullptr},
        {R::ReportSendFlower, false, 0, protocol::SEND_FLOWER, nullptr},
        {R::ReportSendText, false, 0, protocol::SEND_TEXT, nullptr},
        {R::ReportSendRichText, false, 0, protocol::SEND_TEXT, nullptr},
        {R::ReportLeaveLesson, false, 0, protocol::LEAVE_LESSON, nullptr},
        {R::ReportRaiseHand, false, 0, protocol::RAISE_HAND, nullptr},
        {R::ReportFallHand, false, 0, protocol::FALL_HAND, nullptr},
        {R::ReportOpenMicro, false, 0, protocol::CLOSE_MICRO, nullptr},
        {R::ReportRaiseHandFor, false, 0, protocol::RAISE_HAND, nullptr},
        {R::ReportDisableMessage, true, 0, protocol::DISABLE_MESSAGE, nullptr},
        {R::ReportDisableIp, false, 0, protocol::ENABLE_IP, nullptr},
        {R::ReportAlterTopic, false, 0, -1, "protocol.AlterLessonTopicReport"},
        {R::ReportMicMode, false, 2, protocol::CHANGE_MIC_MODE, nullptr},
        {R::ReportGetTop, false, 0, protocol::GET_TOP, nullptr},
        {R::ReportFunction, true, 1, protocol::OPEN_SCREEN_SHARED, nullptr},
        {R::ReportFunction, false, 8, protocol::CLOSE_WHITE_BOARD_SHARED, nullptr},
        {R::ReportDisableEnterList, false, 0, -1, "protocol.DisableEnterUserInfoRequest"},
        {R::ReportAction, false, 29, protocol::SET_NICK, nullptr},
        {R::ReportCollectCourse, true, 0, protocol::COLLECT_COURSE, nullptr},
    };
    for (const auto &c : cases) {
        // Every row gets the same userId, text and single image, so only kind, flag and number
        // vary between rows.
        ClassSever::ReportArgs a;
        a.flag = c.flag;
        a.number = c.number;
        a.userId = 42;
        a.text = QStringLiteral("文字");
        a.images.insert(1, QStringLiteral("pic"));
        const auto m = s->sendReport(c.kind, a);
        ASSERT_TRUE(m) << int(c.kind);
        if (c.action < 0) {
            EXPECT_EQ(m->GetDescriptor()->full_name(), c.type);
            continue;
        }
        const auto *r = dynamic_cast<const protocol::UserActionReport *>(m.get());
        ASSERT_TRUE(r);
        EXPECT_EQ(int(r->action_type()), c.action) << int(c.kind);
    }
    // ReportFunction with number 3 builds nothing and returns null.
    ClassSever::ReportArgs bad;
    bad.number = 3; // no such function flag
    EXPECT_FALSE(s->sendReport(R::ReportFunction, bad));
}

// The handlers are called directly with hand-built messages; no link is involved.
TEST(ClassSeverTest, HandlerTables)
{
    ClientProtocol::registerMetaTypes();
    auto s = std::make_shared<ClassSever>();
    QSignalSpy functions(s.get(), &ClassSever::signal_openFunction);
    QSignalSpy mico(s.get(), &ClassSever::Signal_StatusMico);
    QSignalSpy warm(s.get(), &ClassSever::Signal_ErrorWarm);
    QSignalSpy notice(s.get(), &ClassSever::Signal_Notice);
    QSignalSpy quit(s.get(), &ClassSever::Signal_UserQuit);
    QSignalSpy media(s.get(), &ClassSever::signal_MediaResours);
    QSignalSpy setting(s.get(), &ClassSever::signal_updateLessonSetting);

    // Each row names the spy that must gain exactly one emission for that action. SET_SIGNATURE is
    // handled with no signal checked.
    const struct {
        int action;
        QSignalSpy *spy;
    } rows[] = {{protocol::OPEN_CAMERA, &functions},      {protocol::CLOSE_WHITE_BOARD_SHARED, &functions},
                {protocol::OPEN_MICRO, &mico},            {protocol::ELSEWHERE_LOGIN, &warm},
                {protocol::SEND_NOTICE, &notice},         {protocol::LEAVE_LESSON, &quit},
                {protocol::SET_SIGNATURE, nullptr}};
    for (const auto &row : rows) {
        protocol::UserActionReport r;
        r.set_action_type(protocol::UserActionType(row.action));
        r.set_user_id(9);
        r.set_text_content("通知");
        const int before = row.spy ? row.spy->count() : 0;
        s->OnUserActionReport(r);
        if (row.spy) {
            EXPECT_EQ(row.spy->count(), before + 1) << row.action;
        }
    }
    // signal_openFunction carries a function number and an open flag: OPEN_CAMERA gives (2, true)
    // and CLOSE_WHITE_BOARD_SHARED gives (8, false).
    EXPECT_EQ(functions.at(0), (QList<QVariant>{2, true}));
    EXPECT_EQ(functions.at(1), (QList<QVariant>{8, false}));
    EXPECT_EQ(warm.at(0).at(0).value<ClientProtocol::ERRORCODE>(), ClientProtocol::LoginElsewhere);
    // SEND_NOTICE stores the report's text_content as the session's notice.
    EXPECT_EQ(s->notice(), QStringLiteral("通知"));

    // Media info that does not parse as JSON emits nothing. JSON with status true emits its info
    // string, so exactly one emission is seen.
    protocol::MediaResponse bad;
    bad.set_media_con_str("{not json");
    s->OnMediaResponse(bad);
    protocol::MediaResponse good;
    good.set_media_con_str(R"({"status":true,"info":"rtmp://m"})");
    s->OnMediaResponse(good);
    ASSERT_EQ(media.count(), 1);
    EXPECT_EQ(media.at(0).at(0).toString(), QStringLiteral("rtmp://m"));

    ::EnterLessonResponse enter;
    enter.set_classid(5);
    enter.set_userid(6);
    enter.set_result(1);
    enter.set_whiteboardstatus(0);
    enter.set_scrrenstaredstatus(0);
    enter.set_camerastatus(0);
    enter.set_classstatus(0);
    enter.set_teacherid(0);
    // The enter response sets userid 6 and classid 5, which become id() and classroom().ClassID.
    // The announced setting carries interval 2, enable time 10, flower disabled and giveup 5.
    s->OnEnterLessonResponse(enter);
    ASSERT_EQ(setting.count(), 1);
    const auto announced = setting.at(0).at(0).value<ClientProtocol::LessonSetting>();
    EXPECT_EQ(announced.interval_duration, 2);
    EXPECT_EQ(announced.enable_message_time, 10);
    EXPECT_TRUE(announced.is_disable_flower);
    EXPECT_EQ(announced.giveup_mic_duration, 5);
    EXPECT_EQ(s->id(), 6);
    EXPECT_EQ(s->classroom().ClassID, 5);
    // Still nothing the live getters show changes.
    EXPECT_EQ(s->lessonSetting().giveup_mic_duration, 600);
}

// Run in a child: builds the two sessions as the start-up does and returns
// from main with both network threads running.
TEST(ClassSeverTest, ChildBuildsBothSessions)
{
    // Runs only in the child started by the next test, which sets QX_SESSION_CHILD to 1; in an
    // ordinary run it is skipped.
    if (qgetenv("QX_SESSION_CHILD") != "1")
        GTEST_SKIP();
    // Installs both session instances, with the user session's callbacks registered, and returns
    // while they are still live, so the child's exit has to deal with them.
    ClassSever::setInstance(std::make_shared<ClassSever>());
    auto session = std::make_shared<UserSelf>();
    session->RegisterCallbacks();
    UserSelf::setInstance(session);
}

TEST(ClassSeverTest, ProcessWithBothSessionsExitsCleanly)
{
    // Starts this test binary again, filtered to the child test, in the temp directory with the
    // variable set. It must start, finish within its time, not crash and exit with 0; on failure
    // its stderr is printed.
    const ChildResult r = runChild(QCoreApplication::applicationFilePath(),
                                   {QStringLiteral("--gtest_filter=ClassSeverTest.ChildBuildsBothSessions")},
                                   QDir::tempPath(), {{QStringLiteral("QX_SESSION_CHILD"), QStringLiteral("1")}});
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

#include "ClassSeverTest.moc"
