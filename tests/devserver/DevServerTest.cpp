// The loopback account server, driven through the client's own transport.

#include "LinkTestSupport.h"

#include "CommunicationWithServer/Scheduler.h"

#include "DemoData.h"
#include "DevFrames.h"
#include "DevServer.h"

#include "protocolbuf/Agreement.pb.h"

#include "support/QxTestEnv.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// One client of the server: a transport and what it received.
struct Client {
    explicit Client(const char *signature)
    {
        // The receiver gets the address of this Client's own link. link is declared before
        // receiver, so it is built before the body runs and destroyed after the receiver.
        receiver = std::make_shared<RecordingReceiver>(&link);
        link.SetReceiver(receiver);
        link.SetSignature(signature);
    }
    // Succeeds only when AsyncConnect is accepted and a connect is then seen before the deadline;
    // a refused AsyncConnect skips the wait by short-circuit evaluation.
    bool connect(std::uint16_t port) { return link.AsyncConnect("127.0.0.1", port) && receiver->waitConnects(1); }

    // Returns the message at index, in arrival order, as T. It returns nullptr both when fewer
    // messages have arrived and when that message is of another type, so a wrong reply fails a
    // null check instead of a cast.
    template <typename T>
    const T *message(std::size_t index)
    {
        const auto all = receiver->messages();
        if (index >= all.size())
            return nullptr;
        // The shared pointer is stored in the Client so the returned raw pointer stays valid after
        // the local copy all goes away; the next call replaces it.
        keep = all[index];
        return dynamic_cast<const T *>(keep.get());
    }

    Scheduler link;
    std::shared_ptr<RecordingReceiver> receiver;
    std::shared_ptr<google::protobuf::Message> keep;
};

// Sends the password as its digest, not as text. The default version is one the tests expect to be
// accepted, while AnswersLogins passes v1.0.0 to reach the refused-version answer.
LoginRequestMsg loginRequest(const std::string &account, const QString &password,
                             const std::string &version = "v2.0.0")
{
    LoginRequestMsg m;
    m.set_user_unique_key("sig");
    m.set_account(account);
    m.set_pswd(passwordDigest(password).toStdString());
    m.set_login_dev_type(0);
    m.set_login_type(0);
    m.set_client_version(version);
    return m;
}

// A reply the tests push to one connection as a marker. Whatever a client receives before the
// marker, the server sent on its own, and a wait for one frame ends even when nothing else comes.
std::shared_ptr<VerifyResponseMsg> verifyReplyOf(int result)
{
    auto m = std::make_shared<VerifyResponseMsg>();
    m->set_result(result);
    return m;
}

class DevServerTest : public ::testing::Test
{
protected:
    // Each test gets a fresh server on its own port. A zero port means start failed, and the fatal
    // assertion stops the test before any client connects. The LogCapture spans only the start.
    void SetUp() override
    {
        LogCapture quiet;
        port = server.start();
        ASSERT_NE(port, 0);
    }
    DevServer server;
    std::uint16_t port = 0;
};

} // namespace

TEST(DemoDataTest, DigestIsBase64OfMd5WithoutPadding)
{
    EXPECT_EQ(passwordDigest(QString()), QStringLiteral("1B1S0K8UzyFwjPfJ3InXso"));
    // MD5 gives 16 bytes, which Base64 writes as 24 characters ending in two padding signs;
    // dropping the padding leaves 22 for any password.
    EXPECT_EQ(passwordDigest(QStringLiteral("teacher")).size(), 22);
}

TEST(DemoDataTest, BuiltInDataHasTheDemoAccounts)
{
    const DemoData data = DemoData::builtIn();
    // If either account is missing, the assertion stops the test before a pointer is dereferenced.
    const DemoAccount *teacher = data.findAccount(QStringLiteral("teacher"));
    const DemoAccount *student = data.findAccount(QStringLiteral("student"));
    ASSERT_TRUE(teacher && student);
    EXPECT_EQ(teacher->password, QStringLiteral("teacher"));
    EXPECT_EQ(student->password, QStringLiteral("student"));
    // The teacher must hold at least one class with power 1 and at least one with another power;
    // the conditional picks which flag the assignment sets.
    bool teaches = false;
    bool learns = false;
    for (const DemoClassRef &ref : teacher->classes)
        (ref.power == 1 ? teaches : learns) = true;
    EXPECT_TRUE(teaches && learns);
    // No class of the student's may have power 1.
    for (const DemoClassRef &ref : student->classes)
        EXPECT_NE(ref.power, 1);
    // Demo chat-room ids stay below 2^31, so a room the running client
    // enters is one the IM stand-in can also name with a 32-bit id.
    for (const DemoClass &c : data.classes) {
        EXPECT_GT(c.chatRoomId, 0) << c.id;
        EXPECT_LT(c.chatRoomId, qint64(1) << 31) << c.id;
    }
    for (const auto &course : data.publicCourses) {
        for (const PublicCourseClassInfo &cc : course->courseclass()) {
            EXPECT_GT(cc.chatroomid(), 0) << cc.id();
            EXPECT_LT(cc.chatroomid(), qint64(1) << 31) << cc.id();
        }
    }
    EXPECT_GE(data.publicCourses.size(), 10u);
    EXPECT_FALSE(data.refusedVersions.isEmpty());

    // The path comes from the QX_DEMO_JSON_PATH macro. The compiled-in bytes must equal the file
    // byte for byte, so an edit to the file that is not rebuilt in fails here.
    QFile file(QStringLiteral(QX_DEMO_JSON_PATH));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), DemoData::builtInJson()) << "the compiled-in copy is demo.json";
}

TEST(DemoDataTest, ABrokenFileNamesItsFault)
{
    // Each row pairs a JSON text that fromJson must refuse with a fragment its error must contain.
    // For example, a reference to class 5 when the class list is empty must name
    // accounts[0].classes[0].
    const struct {
        const char *json;
        const char *fault;
    } table[] = {
        {"{", "not JSON"},
        {"[]", "top level"},
        {R"({"classes": [], "accounts": [], "publicCourses": []})", "\"refusedVersions\" is missing"},
        {R"({"refusedVersions": [], "classes": [], "publicCourses": [], "accounts": [{"account": "a", "password": "a", "userid": 1, "classes": [{"classId": 5, "power": 0}]}]})",
         "accounts[0].classes[0]: class 5"},
        {R"({"refusedVersions": [], "classes": [], "publicCourses": [], "accounts": [{"account": "a", "userid": 1, "classes": []}]})",
         "accounts[0]: \"password\" is missing"},
        {R"({"refusedVersions": [], "classes": [{"id": 1, "className": "x", "courseName": "y", "chatRoomId": "many", "teacher": 1}], "accounts": [], "publicCourses": []})",
         "classes[0]: \"chatRoomId\" is not an integer"},
        {R"({"refusedVersions": [], "classes": [], "accounts": [], "publicCourses": [{"id": 1}]})", "publicCourses[0]"},
    };
    for (const auto &row : table) {
        DemoData data;
        QString error;
        // Failure must show in the return value and be explained in error; a fresh DemoData per
        // row keeps one row's partial result from reaching the next.
        EXPECT_FALSE(DemoData::fromJson(QByteArray(row.json), &data, &error)) << row.json;
        EXPECT_TRUE(error.contains(QString::fromUtf8(row.fault))) << error.toStdString();
    }
}

TEST_F(DevServerTest, AnswersLogins)
{
    // A wrong password and an unknown account both expect error_des 10013. The old version v1.0.0
    // with the right password expects 10001. Accepted rows expect result 1 and no error check.
    const struct {
        std::string account;
        QString password;
        std::string version;
        int result;
        int errorDes;
    } table[] = {
        {"teacher", QStringLiteral("teacher"), "v2.0.0", 1, 0},
        {"student", QStringLiteral("student"), "v2.0.0", 1, 0},
        {"teacher", QStringLiteral("student"), "v2.0.0", 0, 10013},
        {"nobody", QStringLiteral("nobody"), "v2.0.0", 0, 10013},
        {"teacher", QStringLiteral("teacher"), "v1.0.0", 0, 10001},
    };
    for (const auto &row : table) {
        // A new client per row, so one row's login state cannot carry into the next.
        Client client("login-client");
        ASSERT_TRUE(client.connect(port));
        ASSERT_TRUE(client.link.SendMessage(loginRequest(row.account, row.password, row.version)));
        ASSERT_TRUE(client.receiver->waitMessages(1)) << row.account;
        const auto *verify = client.message<VerifyResponseMsg>(0);
        ASSERT_NE(verify, nullptr);
        EXPECT_EQ(verify->result(), row.result) << row.account;
        // An accepted login is followed by a second frame, the user data, whose chat-room ids must
        // lie between 0 and 2^31.
        if (row.result == 1) {
            ASSERT_TRUE(client.receiver->waitMessages(2));
            const auto *data = client.message<UserDataResponseMsg>(1);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data->code_result(), 1);
            EXPECT_GT(data->class_info_list_size(), 0);
            for (const ClassInfomationMsg &c : data->class_info_list()) {
                EXPECT_GT(c.chatroomid(), 0);
                EXPECT_LT(c.chatroomid(), qint64(1) << 31);
            }
            EXPECT_FALSE(verify->nickname().empty());
        } else {
            EXPECT_EQ(verify->error_des(), row.errorDes) << row.account;
            // A refused login must get nothing after the verify reply; the 100 ms pause gives any
            // stray frame time to arrive before the count is checked.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(client.receiver->messages().size(), 1u);
        }
    }
}

TEST_F(DevServerTest, ASecondLoginSendsTheFirstTheOfflineNotice)
{
    // Two clients with different signatures log in as the same account. The earlier one gets the
    // offline notice as its third frame. The later one, checked after a 100 ms pause, has nothing
    // beyond its verify reply and user data.
    Client first("first-client");
    Client second("second-client");
    ASSERT_TRUE(first.connect(port));
    ASSERT_TRUE(first.link.SendMessage(loginRequest("student", QStringLiteral("student"))));
    ASSERT_TRUE(first.receiver->waitMessages(2));
    ASSERT_TRUE(second.connect(port));
    ASSERT_TRUE(second.link.SendMessage(loginRequest("student", QStringLiteral("student"))));
    ASSERT_TRUE(second.receiver->waitMessages(2));
    ASSERT_TRUE(first.receiver->waitMessages(3));
    EXPECT_NE(first.message<LoginOfflineNotifyResponseMsg>(2), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(second.receiver->messages().size(), 2u);
}

// A connection that starts with a signature the server knows is that
// session again, with its account: a login of that account on another
// machine is told to it, whether it came after the session came back or
// while the session had no connection. Of two connections of one session,
// the newest is told.
TEST_F(DevServerTest, ASessionThatComesBackByItsSignatureIsToldOfALoginElsewhere)
{
    // Cases index names, so the enum and the array must stay in the same order.
    enum Case { AfterItCameBack, WhileItWasAway, OldConnectionStillOpen };
    const char *const names[] = {"after it came back", "while it was away", "its old connection still open"};
    // The connection just made, once the server has its signature: every
    // connection of the test signs, one at a time.
    int connections = 0;
    // The server outlives the loop, so connections counts every connection of the test across all
    // cases. The nth call waits for the nth connection to sign and returns its id, and the
    // assertions treat 0 as a miss.
    const auto signedNewest = [&] { return server.waitForConnection(kEventDeadlineMs, ++connections); };
    // A login counts as done once both the verify reply and the user data have arrived.
    const auto login = [](Client &client) {
        return client.link.SendMessage(loginRequest("student", QStringLiteral("student")))
               && client.receiver->waitMessages(2);
    };
    for (Case c : {AfterItCameBack, WhileItWasAway, OldConnectionStillOpen}) {
        SCOPED_TRACE(names[c]);
        // The case number is appended as one digit, for example returning-session-2 for
        // OldConnectionStillOpen. No case then reuses a signature the server already knows from an
        // earlier case.
        const std::string sig = std::string("returning-session-") + char('0' + c);
        auto first = std::make_unique<Client>(sig.c_str());
        ASSERT_TRUE(first->connect(port));
        const int firstConnection = signedNewest();
        ASSERT_NE(firstConnection, 0);
        ASSERT_TRUE(login(*first));
        if (c != OldConnectionStillOpen) {
            // Destroying the first client closes its connection; waiting until the server holds
            // none makes sure the session is away before the other client connects.
            first.reset();
            ASSERT_TRUE(eventually([&] { return server.openConnections() == 0; }));
        }
        Client other((sig + "-other").c_str());
        ASSERT_TRUE(other.connect(port));
        ASSERT_NE(signedNewest(), 0);
        // Only in WhileItWasAway does the other login happen before the session's new connection
        // exists; in the other two cases it happens after that connection signs.
        if (c == WhileItWasAway) {
            ASSERT_TRUE(login(other));
        }
        Client again(sig.c_str());
        ASSERT_TRUE(again.connect(port));
        const int againConnection = signedNewest();
        ASSERT_NE(againConnection, 0);
        if (c != WhileItWasAway) {
            ASSERT_TRUE(login(other));
        }
        // Frames behind what the login elsewhere sent.
        server.push(*verifyReplyOf(5), againConnection);
        // The wait cannot hang. again's first frame is the notice if it was told and the pushed
        // marker if not, which the next check tells apart.
        ASSERT_TRUE(again.receiver->waitMessages(1));
        EXPECT_NE(again.message<LoginOfflineNotifyResponseMsg>(0), nullptr);
        EXPECT_NE(other.message<VerifyResponseMsg>(0), nullptr);
        // first is still set only in OldConnectionStillOpen. Its third frame being the marker, not
        // a notice, shows that only the newest connection of the session was told.
        if (first) {
            server.push(*verifyReplyOf(5), firstConnection);
            ASSERT_TRUE(first->receiver->waitMessages(3));
            EXPECT_NE(first->message<VerifyResponseMsg>(2), nullptr);
        }
        // Closing every connection and waiting for the server to hold none lets the next case
        // start with no open connection.
        again.link.CloseConnect();
        other.link.CloseConnect();
        first.reset();
        ASSERT_TRUE(eventually([&] { return server.openConnections() == 0; }));
    }
}

// A connection the server still holds may be one its client has lost (its
// network dropped, and the server has not timed the connection out): a
// notice written there counts as told only once a frame is read there after
// it. Until then the session's next connection is told again; once heard
// from, it is not.
TEST_F(DevServerTest, ALoginElsewhereToldToAConnectionNotHeardFromSinceIsToldAgainOnTheNext)
{
    int connections = 0;
    const auto signedNewest = [&] { return server.waitForConnection(kEventDeadlineMs, ++connections); };
    const auto login = [](Client &client) {
        return client.link.SendMessage(loginRequest("student", QStringLiteral("student")))
               && client.receiver->waitMessages(2);
    };
    // A frame read on the connection, and its answer back.
    const auto heartbeat = [](Client &client) {
        // Waits for one frame more than the client already had, so the answer to this beat, not an
        // earlier frame, ends the wait.
        const std::size_t before = client.receiver->messages().size();
        HeartBeatRequest beat;
        beat.set_userid(100002);
        beat.set_dbkey(-1);
        return client.link.SendMessage(beat) && client.receiver->waitMessages(before + 1);
    };
    // The first frame a connection of the session gets, with one pushed
    // behind whatever the server sent it on its own.
    const auto firstFrameOfNew = [&](Client &client) -> const google::protobuf::Message * {
        // Connects, waits for the connection to sign, then pushes the marker to that id. Frame 0
        // is then either a notice the server sent on its own or the marker. Any failed step
        // returns nullptr, which the caller asserts against.
        if (!client.connect(port))
            return nullptr;
        const int id = signedNewest();
        if (id == 0)
            return nullptr;
        server.push(*verifyReplyOf(5), id);
        if (!client.receiver->waitMessages(1))
            return nullptr;
        return client.message<google::protobuf::Message>(0);
    };
    for (bool heardFrom : {false, true}) {
        SCOPED_TRACE(heardFrom ? "heard from after the notice" : "not heard from since");
        // A distinct signature per pass keeps the second pass from finding the first pass's
        // session.
        const std::string sig = std::string("lost-connection-") + (heardFrom ? "1" : "0");
        // The first connection stays open on the server's side: its client
        // reads nothing more from it unless heardFrom.
        Client first(sig.c_str());
        ASSERT_TRUE(first.connect(port));
        ASSERT_NE(signedNewest(), 0);
        ASSERT_TRUE(login(first));
        Client other((sig + "-other").c_str());
        ASSERT_TRUE(other.connect(port));
        ASSERT_NE(signedNewest(), 0);
        ASSERT_TRUE(login(other));
        // The other login has told first, as its third frame. In the false pass first sends
        // nothing after this, so the server reads no frame there after the notice.
        ASSERT_TRUE(first.receiver->waitMessages(3));
        ASSERT_NE(first.message<LoginOfflineNotifyResponseMsg>(2), nullptr);
        if (heardFrom) {
            ASSERT_TRUE(heartbeat(first));
        }

        Client again(sig.c_str());
        const google::protobuf::Message *m = firstFrameOfNew(again);
        ASSERT_NE(m, nullptr);
        // After a heartbeat on first, the notice counts as told, so again's first frame is the
        // marker. continue ends the pass, destroying its clients.
        if (heardFrom) {
            EXPECT_NE(dynamic_cast<const VerifyResponseMsg *>(m), nullptr) << m->GetTypeName();
            continue;
        }
        // With nothing read on first since the notice, the new connection is told again.
        EXPECT_NE(dynamic_cast<const LoginOfflineNotifyResponseMsg *>(m), nullptr) << m->GetTypeName();
        // Heard from where it was told this time: told once.
        ASSERT_TRUE(heartbeat(again));
        // A third connection of the same session, opened after again was heard from, gets the
        // marker first: told once more, not twice.
        Client third(sig.c_str());
        m = firstFrameOfNew(third);
        ASSERT_NE(m, nullptr);
        EXPECT_NE(dynamic_cast<const VerifyResponseMsg *>(m), nullptr) << m->GetTypeName();
    }
}

TEST_F(DevServerTest, AnswersTheLessonRoad)
{
    Client c("lesson-client");
    ASSERT_TRUE(c.connect(port));
    ASSERT_TRUE(c.link.SendMessage(loginRequest("teacher", QStringLiteral("teacher"))));
    ASSERT_TRUE(c.receiver->waitMessages(2));
    // The verify reply and the user data are already in. next waits for one frame more and returns
    // it, or nullptr at the deadline, so replies are read in the order the requests went out.
    std::size_t n = 2;
    const auto next = [&]() -> std::shared_ptr<google::protobuf::Message> {
        if (!c.receiver->waitMessages(++n))
            return nullptr;
        return c.receiver->messages()[n - 1];
    };

    HeartBeatRequest beat;
    beat.set_userid(100001);
    beat.set_dbkey(-1);
    // Three class ids are asked, one of them 99999, and the reply carries one status per id: 3.
    beat.add_classid(1001);
    beat.add_classid(1002);
    beat.add_classid(99999);
    c.link.SendMessage(beat);
    auto m = next();
    ASSERT_TRUE(m);
    EXPECT_EQ(static_cast<HeartBeatResponse &>(*m).classstatuslist_size(), 3);

    // With page size 8, page 0 holds 8 courses and page 1 holds 3. Page 2 lies past the end and is
    // answered with result 0 and errcode 1.
    const int pages[] = {8, 3};
    for (int page = 0; page < 3; ++page) {
        PublicCourseClassRequest req;
        req.set_userid(100001);
        req.set_page(page);
        req.set_pagesize(8);
        c.link.SendMessage(req);
        m = next();
        ASSERT_TRUE(m);
        const auto &r = static_cast<PublicCourseClassResponse &>(*m);
        if (page < 2) {
            EXPECT_EQ(r.result(), 1);
            EXPECT_EQ(r.pubcourseclass_size(), pages[page]);
        } else {
            EXPECT_EQ(r.result(), 0);
            EXPECT_EQ(r.errcode(), 1);
        }
    }

    // Classes 1001 and 2001 answer code 1 with nodes and a flow URL. 4242 answers code 0 but still
    // echoes its class id.
    for (int classId : {1001, 2001, 4242}) {
        AccessLessonRequest access;
        access.set_classid(classId);
        access.set_userid(100001);
        access.set_dbkey(-1);
        c.link.SendMessage(access);
        m = next();
        ASSERT_TRUE(m);
        const auto &r = static_cast<AccessLessonResponse &>(*m);
        EXPECT_EQ(r.classid(), classId);
        EXPECT_EQ(r.code_result(), classId == 4242 ? 0 : 1) << classId;
        if (classId != 4242) {
            EXPECT_GT(r.nodelist_size(), 0);
            EXPECT_FALSE(r.getflowurl().empty());
        }
    }

    // Entering 1002 with handle_status 1 returns 1 for result, class status, function status and
    // classrowofwheat, and 100001 as teacher.
    EnterLessonV2Request enter;
    enter.set_classid(1002);
    enter.set_userid(100001);
    enter.set_dbkey(-1);
    enter.set_handle_status(1);
    c.link.SendMessage(enter);
    m = next();
    ASSERT_TRUE(m);
    const auto &entered = static_cast<EnterLessonV2Response &>(*m);
    EXPECT_EQ(entered.result(), 1);
    EXPECT_EQ(entered.classstatus(), 1);
    EXPECT_EQ(entered.classfuncstatus(), 1);
    EXPECT_EQ(entered.classrowofwheat(), 1);
    EXPECT_EQ(entered.teacherid(), 100001);

    // Start, flags, both students and the off request all target class 1001; the queue and the
    // second enter below read back the state these left.
    StartLessonRequest start;
    start.set_classid(1001);
    start.set_status(1);
    start.set_cdn_type(0);
    start.set_teacherid(100001);
    c.link.SendMessage(start);
    m = next();
    ASSERT_TRUE(m);
    EXPECT_EQ(static_cast<StartLessonResponse &>(*m).result(), 1);
    EXPECT_EQ(static_cast<StartLessonResponse &>(*m).status(), 1);

    ClassFunctionFlagV2Request flags;
    flags.set_classid(1001);
    flags.set_classfuncstatus(3);
    flags.set_classgagstatus(1);
    c.link.SendMessage(flags);
    m = next();
    ASSERT_TRUE(m);
    EXPECT_EQ(static_cast<ClassFunctionFlagV2Response &>(*m).result(), 1);

    // Both students ask on, and 100002 is then taken off, so the queue must hold only 100003.
    for (qint64 student : {qint64(100002), qint64(100003)}) {
        ClassStudentOnWheatRequest ask;
        ask.set_classid(1001);
        ask.set_userid(student);
        ask.set_teacherid(100001);
        ask.set_nickname("s" + std::to_string(student));
        c.link.SendMessage(ask);
        m = next();
        ASSERT_TRUE(m);
        EXPECT_EQ(static_cast<ClassStudentOnWheatResponse &>(*m).result(), 1);
    }
    OffWheatRequest off;
    off.set_teacherid(100001);
    off.set_offwheatstudentid(100002);
    off.set_classid(1001);
    c.link.SendMessage(off);
    m = next();
    ASSERT_TRUE(m);
    EXPECT_EQ(static_cast<OffWheatResponse &>(*m).result(), 1);

    OnWheatOrderAndStatusRequest queue;
    queue.set_classid(1001);
    queue.set_teacherid(100001);
    c.link.SendMessage(queue);
    m = next();
    ASSERT_TRUE(m);
    const auto &q = static_cast<OnWheatOrderAndStatusResponse &>(*m);
    EXPECT_EQ(q.result(), 1);
    ASSERT_EQ(q.onwheatstudentinfolist_size(), 1);
    EXPECT_EQ(q.onwheatstudentinfolist(0).studentid(), 100003);

    // The entered state shows in a new enter reply.
    enter.set_classid(1001);
    // Re-entering 1001 reports the function status 3 and gag status 1 set by the flags request and
    // the status 1 set by start.
    c.link.SendMessage(enter);
    m = next();
    ASSERT_TRUE(m);
    EXPECT_EQ(static_cast<EnterLessonV2Response &>(*m).classfuncstatus(), 3);
    EXPECT_EQ(static_cast<EnterLessonV2Response &>(*m).classgagstatus(), 1);
    EXPECT_EQ(static_cast<EnterLessonV2Response &>(*m).classstatus(), 1);

    RegistNeteaseRequest regist;
    regist.set_userid(100001);
    regist.set_nickname("n");
    c.link.SendMessage(regist);
    m = next();
    ASSERT_TRUE(m);
    EXPECT_EQ(static_cast<RegistNeteaseResponse &>(*m).result(), 1);
    // No transport error may be reported over the whole exchange.
    EXPECT_TRUE(c.receiver->errors().empty());
}

TEST_F(DevServerTest, GarbageClosesOnlyThatConnection)
{
    // The good client's connection is the first to sign, so waitForConnection must return 1.
    Client good("good-client");
    ASSERT_TRUE(good.connect(port));
    ASSERT_EQ(server.waitForConnection(kEventDeadlineMs, 1), 1);

    // Four streams the server must refuse. The first names an unknown type. The second follows the
    // signature with the big-endian value 0x7fffffff. The third does not start with a signature
    // packet. The fourth sends a frame whose type name is a single NUL.
    const std::string garbageStreams[] = {
        DevFrames::signaturePacket("bad") + DevFrames::rawFrame("bad", "NoSuchType" + std::string(1, '\0'), "x"),
        DevFrames::signaturePacket("bad") + DevFrames::be32(0x7fffffff),
        DevFrames::be32(7) + std::string(100, '\xff'),
        DevFrames::signaturePacket("bad") + DevFrames::rawFrame("bad", std::string(1, '\0'), "xx"),
    };
    for (const std::string &garbage : garbageStreams) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        // MSG_NOSIGNAL keeps a write to a socket the server already closed from raising SIGPIPE;
        // the whole stream must go out in one call.
        ASSERT_EQ(::send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL), ssize_t(garbage.size()));
        char byte;
        // recv returning 0 is end of stream: the server closed this connection instead of waiting
        // for more bytes.
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "the server closes the garbage connection";
        ::close(fd);
    }
    // Only the good client's connection remains, and it still serves a full login with no errors.
    EXPECT_EQ(server.openConnections(), 1);
    ASSERT_TRUE(good.link.SendMessage(loginRequest("student", QStringLiteral("student"))));
    EXPECT_TRUE(good.receiver->waitMessages(2));
    EXPECT_TRUE(good.receiver->errors().empty());
}

TEST_F(DevServerTest, ListensOnLoopbackOnly)
{
    // 127.0.0.2 is another address of this machine: nothing listens there.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(0x7f000002);
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ::close(fd);
    Client c("loopback");
    EXPECT_TRUE(c.connect(port));
}

TEST(DevServerProgram, ServesTheDemoDataUntilTerminated)
{
    // Runs the built program with port 0 so the system picks a free port, which the program must
    // print in its first stdout line.
    QProcess server;
    server.setProgram(builtProgram(QStringLiteral("tools/devserver/qxdevserver")));
    server.setArguments({QStringLiteral("--data"), QStringLiteral(QX_DEMO_JSON_PATH), QStringLiteral("--port"),
                         QStringLiteral("0")});
    server.start();
    ASSERT_TRUE(server.waitForStarted(kEventDeadlineMs));
    QByteArray out;
    // Reads until a newline arrives or a read wait times out; the regex then takes the port from
    // that first line.
    while (!out.contains('\n') && server.waitForReadyRead(kEventDeadlineMs))
        out += server.readAllStandardOutput();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^qxdevserver listening on 127\\.0\\.0\\.1:(\\d+)\n")).match(QString::fromUtf8(out));
    ASSERT_TRUE(match.hasMatch()) << out.toStdString();
    const int port = match.captured(1).toInt();
    ASSERT_GT(port, 0);

    {
        // The client lives in its own block, so its connection is closed before the program is
        // terminated.
        Client c("program-client");
        ASSERT_TRUE(c.connect(std::uint16_t(port)));
        ASSERT_TRUE(c.link.SendMessage(loginRequest("teacher", QStringLiteral("teacher"))));
        ASSERT_TRUE(c.receiver->waitMessages(2));
        EXPECT_EQ(c.message<VerifyResponseMsg>(0)->result(), 1);
        EXPECT_NE(c.message<UserDataResponseMsg>(1), nullptr);
        // A second login on the same connection with a wrong password yields a third frame: a
        // verify reply with error_des 10013.
        ASSERT_TRUE(c.link.SendMessage(loginRequest("teacher", QStringLiteral("wrong"))));
        ASSERT_TRUE(c.receiver->waitMessages(3));
        EXPECT_EQ(c.message<VerifyResponseMsg>(2)->error_des(), 10013);
    }

    // SIGTERM must end the program as a normal stop: normal exit status and code 0.
    server.terminate(); // SIGTERM
    ASSERT_TRUE(server.waitForFinished(kEventDeadlineMs));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
}

TEST(DevServerProgram, ABadDataFileEndsItWithTheFault)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The only account has no password, which the program must refuse with the message checked
    // below.
    f.write(R"({"refusedVersions": [], "classes": [], "publicCourses": [], "accounts": [{"account": "x"}]})");
    f.close();
    const ChildResult r = runChild(builtProgram(QStringLiteral("tools/devserver/qxdevserver")),
                                   {QStringLiteral("--data"), path, QStringLiteral("--port"), QStringLiteral("0")},
                                   dir.path());
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("accounts[0]: \"password\" is missing")) << r.err.toStdString();
    // 99999 does not fit a 16-bit port, so the program must exit with a non-zero code.
    const ChildResult usage = runChild(builtProgram(QStringLiteral("tools/devserver/qxdevserver")),
                                       {QStringLiteral("--port"), QStringLiteral("99999")}, dir.path());
    EXPECT_NE(usage.exitCode, 0);
}
