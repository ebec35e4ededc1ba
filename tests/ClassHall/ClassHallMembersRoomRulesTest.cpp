// Removal and muting with the IM stand-in's room rules.

#include "ClassHallMembersSupport.h"
#include "RoomMuteServices.h"

namespace {

using namespace classhall_members;

// ---------------------------------------------------------------------------
// With the IM stand-in's room rules

// Mute-all's room calls, and the member calls too, made for real.
class RoomServices : public RoomMuteServices
{
public:
    using RoomMuteServices::RoomMuteServices;
    // Records the call through the recording base, then makes it at the chat room manager, so the
    // scripted room applies its rules to it.
    void setMuteList(qint64 roomId, const std::string &account, bool set) override
    {
        RecordingLessonServices::setMuteList(roomId, account, set);
        nim_varorudez::QXChatRoomManager::SetMuteListAsync(roomId, account, set);
    }
    void kickMember(qint64 roomId, const std::string &account, const std::string &notifyExt) override
    {
        // As with setMuteList the call is recorded first, so a removal the room refuses still
        // shows in roomLog.
        RecordingLessonServices::kickMember(roomId, account, notifyExt);
        nim_varorudez::QXChatRoomManager::KickMemberAsync(roomId, account, notifyExt);
    }
};

// Runs each test against the scripted IM service: the base setup first, then roomServices
// installed as the lesson services, the script and login state reset, the three accounts added and
// the client and chat room managers started; TearDown stops them in the reverse order before the
// base teardown.
class ClassHallRoomRulesTest : public ClassHallMembersTest
{
protected:
    void SetUp() override
    {
        ClassHallMembersTest::SetUp();
        LessonServices::setInstance(&roomServices);
        // The reset and the cleared login keep accounts, rooms and status of an earlier test out
        // of this one.
        nim::NimScript::reset();
        IMLoginInformation::instance()->setLogin(std::string(), std::string());
        IMLoginInformation::instance()->setStatus(IMLoginInformation::kStatusInitial);
        for (const char *account : {"100001", "200001", "300001"})
            nim::NimScript::addAccount(account, kPassword);
        nim_varorudez::QXLoginManager::InitClient();
        nim_varorudez::QXChatRoomManager::Init();
    }
    void TearDown() override
    {
        nim_varorudez::QXChatRoomManager::Uninit("");
        nim_varorudez::QXLoginManager::UninitClient();
        nim::ShutdownService();
        ClassHallMembersTest::TearDown();
    }

    // The program signed in as account, in the room of creator, with the
    // window joined and its member list filled.
    void enter(ClassHallForm &w, const std::string &account)
    {
        // Each step waits: the login until the script is idle, then the room entry until the
        // member query was made and the list holds all three accounts.
        nim_varorudez::QXLoginManager::DoLogin(account, kPassword);
        ASSERT_TRUE(nim::NimScript::waitIdle());
        nim_varorudez::QXChatRoomManager::Enter(kRoom);
        ASSERT_TRUE(pumpUntil([&] { return !roomLog.linesOf("GetMembersOnlineAsync").empty(); }));
        // Three rows assume the tests put exactly three accounts in the room, the window's own
        // included.
        ASSERT_TRUE(pumpUntil([&] { return rows(w).size() == 3; }));
    }

    static constexpr const char *kPassword = "im-password-1";
    CallLog roomLog;
    // Declared after roomLog, so the log it records into is built first.
    RoomServices roomServices{roomLog};
};

TEST_F(ClassHallRoomRulesTest, ACreatorRemovesTheUserWhoSeesTheNoticeThenTheWindowCloses)
{
    // The room's creator is 100001, the account the teacher peer uses.
    nim_chatroom::ChatRoomScript::addRoom(kRoom, "课堂", "100001");
    roomServices.id = kStudent;
    // Both peers are in the room before the window enters, so its member list fills to three.
    nim_chatroom::RoomPeer teacher(nim::NimScript::peer("100001", nim::kNIMClientTypePC));
    nim_chatroom::RoomPeer other(nim::NimScript::peer("300001", nim::kNIMClientTypePC));
    teacher.enterRoom(kRoom);
    other.enterRoom(kRoom);
    QPointer<ClassHallForm> w = new ClassHallForm(record(0, false, 1));
    int closes = 0;
    QObject::connect(w.data(), &ClassHallForm::signal_close, [&] {
        ++closes;
        w->deleteLater();
    });
    enter(*w, "200001");

    // The kick comes from the peer side; the window learns of it only through the room, and the
    // other peer's 313 for 200001 confirms the room reported it.
    teacher.kick(kRoom, "200001");
    ASSERT_TRUE(pumpUntil([] { return shownBoxes().size() == 1; }));
    ASSERT_TRUE(other.waitForNotification(313, "200001"));
    EXPECT_EQ(boxText(shownBoxes()[0]), QStringLiteral("您已被管理员踢出教室！"));
    EXPECT_EQ(closes, 0);
    // Cleared so the check below sees only calls made after the notice is dismissed.
    roomLog.clear();
    child<QPushButton>(*shownBoxes()[0], "pushButton_cancel")->click();
    ASSERT_TRUE(pumpUntil([&] { return w.isNull(); }));
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(roomLog.linesOf("Exit").empty()) << "the room was left already";
}

TEST_F(ClassHallRoomRulesTest, TheCreatorMutesAPeerAndAllWhileAnOrdinaryMembersKickIsRefused)
{
    // Here the signed-in teacher, 100001, is the room's creator, which the mute calls below rely
    // on.
    nim_chatroom::ChatRoomScript::addRoom(kRoom, "课堂", "100001");
    nim_chatroom::RoomPeer student(nim::NimScript::peer("200001", nim::kNIMClientTypePC));
    nim_chatroom::RoomPeer other(nim::NimScript::peer("300001", nim::kNIMClientTypePC));
    student.enterRoom(kRoom);
    other.enterRoom(kRoom);
    signInAs(kTeacher);
    ClassHallForm w(record(1, true, 1));
    w.show();
    child<QTabWidget>(w, "tabWidget_show")->setCurrentIndex(1);
    enter(w, "100001");

    // The popup's mute: the peer hears 305.
    auto *view = child<QListView>(w, "listView_member");
    QAbstractItemModel *model = view->model();
    // The row is looked up by account because the list's order depends on member type.
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data(MemberListItemModel::MemberAccidRole).toString() == QStringLiteral("300001"))
            row = r;
    ASSERT_GE(row, 0);
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->visualRect(model->index(row, 0)).center());
    ASSERT_EQ(shownTopLevels<PersonnelOperatForm>().size(), 1);
    emit shownTopLevels<PersonnelOperatForm>()[0]->signal_buttonClicked(0);
    // The student peer, not the muted one, is checked for the 305 naming 300001.
    EXPECT_TRUE(student.waitForNotification(305, "300001"));

    // Mute all: the message reaches the peers, whose chat the room refuses.
    child<QPushButton>(w, "pushButton_forbidden")->click();
    // The first click sends a message whose attachment is 7; the second sends 8, after which the
    // student's text reaches the other peer again.
    ASSERT_TRUE(student.waitForMessage(
        [](const nim_chatroom::ChatRoomMessage &m) { return m.msg_attach == "7"; }));
    // Waiting for the script to go idle lets the room finish the change before the student sends.
    ASSERT_TRUE(nim::NimScript::waitIdle());
    student.sendRoomMsg(kRoom, nim_chatroom::kNIMChatRoomMsgTypeText, "还能说话吗");
    // The refusal shows as the send callback carrying error code 13006 in the student peer's own
    // inbox.
    EXPECT_TRUE(student.peer().waitFor(
        [](const nim::NimInboxEntry &e) {
            return e.kind == "nim_chatroom_reg_send_msg_arc_cb"
                   && e.json.find("\"error_code\":13006") != std::string::npos;
        },
        kEventDeadlineMs));
    child<QPushButton>(w, "pushButton_forbidden")->click();
    ASSERT_TRUE(student.waitForMessage(
        [](const nim_chatroom::ChatRoomMessage &m) { return m.msg_attach == "8"; }));
    ASSERT_TRUE(nim::NimScript::waitIdle());
    student.sendRoomMsg(kRoom, nim_chatroom::kNIMChatRoomMsgTypeText, "能了");
    EXPECT_TRUE(other.waitForMessage(
        [](const nim_chatroom::ChatRoomMessage &m) { return m.msg_attach == "能了"; }));
}

TEST_F(ClassHallRoomRulesTest, AnOrdinaryMembersKickIsRefusedAndOnlyLogged)
{
    // Here 300001 creates the room, so the window's account, 200001, is an ordinary member.
    nim_chatroom::ChatRoomScript::addRoom(kRoom, "课堂", "300001");
    nim_chatroom::RoomPeer creator(nim::NimScript::peer("300001", nim::kNIMClientTypePC));
    nim_chatroom::RoomPeer teacher(nim::NimScript::peer("100001", nim::kNIMClientTypePC));
    creator.enterRoom(kRoom);
    teacher.enterRoom(kRoom);
    roomServices.id = kStudent;
    // A teacher view of a room whose creator is somebody else: the popup
    // offers removal, the room refuses it.
    ClassHallForm w(record(1, false, 1));
    enter(w, "200001");
    // Captures only the log lines written from here on.
    LogCapture capture;
    w.show();
    child<QTabWidget>(w, "tabWidget_show")->setCurrentIndex(1);
    auto *view = child<QListView>(w, "listView_member");
    QAbstractItemModel *model = view->model();
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data(MemberListItemModel::MemberAccidRole).toString() == QStringLiteral("100001"))
            row = r;
    ASSERT_GE(row, 0);
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->visualRect(model->index(row, 0)).center());
    ASSERT_EQ(shownTopLevels<PersonnelOperatForm>().size(), 1);
    emit shownTopLevels<PersonnelOperatForm>()[0]->signal_buttonClicked(1);
    ASSERT_EQ(shownBoxes().size(), 1);
    child<QPushButton>(*shownBoxes()[0], "pushButton_ok")->click();
    // The refused removal is only logged, with the room and error 403 in the line.
    ASSERT_TRUE(pumpUntil([&] {
        return capture.mentions(
            QStringLiteral("IM 聊天室回调模块，异步提出成员回调   Roomid =%1 errorcode=403").arg(kRoom));
    }));
    ASSERT_TRUE(nim::NimScript::waitIdle());
    // Everyone is still present, the teacher peer got no 313 as its last notification, and the
    // window keeps its three rows.
    EXPECT_EQ(nim_chatroom::ChatRoomScript::present(kRoom),
              (std::vector<std::string>{"100001", "200001", "300001"}));
    EXPECT_TRUE(teacher.notifications().empty() || teacher.notifications().back().id != 313);
    EXPECT_EQ(rows(w).size(), 3);
}

} // namespace
