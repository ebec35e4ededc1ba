// Mute all across lessons, with the IM stand-in's room rules: the lesson's
// end lifts the room's own mute with the stored switch, so the next lesson
// in the same room is open to the students' chat.

#include "ClassHallTestSupport.h"
#include "RoomMuteServices.h"

#include "CustomControls/MemberListItemModel.h"
#include "IMtool/module/IMLoginInformation.h"
#include "IMtool/module/nim_client_chatroom.h"
#include "IMtool/module/nim_client_info.h"
#include "platform/nim/NimClient.h"
#include "platform/nim/fake/ChatRoomScript.h"
#include "platform/nim/fake/NimScript.h"

#include <QListView>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

namespace {

const char kPassword[] = "im-password-1";

class ClassHallMuteAllTest : public ClassHallTest
{
protected:
    void SetUp() override
    {
        ClassHallTest::SetUp();
        LessonServices::setInstance(&roomServices);
        nim::NimScript::reset();
        IMLoginInformation::instance()->setLogin(std::string(), std::string());
        IMLoginInformation::instance()->setStatus(IMLoginInformation::kStatusInitial);
        for (const char *account : {"100001", "200001"})
            nim::NimScript::addAccount(account, kPassword);
        nim_varorudez::QXLoginManager::InitClient();
        nim_varorudez::QXChatRoomManager::Init();
        nim_chatroom::ChatRoomScript::addRoom(kRoom, "课堂", "100001");
    }
    void TearDown() override
    {
        nim_varorudez::QXChatRoomManager::Uninit("");
        nim_varorudez::QXLoginManager::UninitClient();
        nim::ShutdownService();
        ClassHallTest::TearDown();
    }

    // The program signed in as the lecturer, its window in the room.
    void enter(ClassHallForm &w)
    {
        nim_varorudez::QXLoginManager::DoLogin("100001", kPassword);
        ASSERT_TRUE(nim::NimScript::waitIdle());
        nim_varorudez::QXChatRoomManager::Enter(kRoom);
        ASSERT_TRUE(pumpUntil([&] { return !roomLog.linesOf("GetMembersOnlineAsync").empty(); }));
        ASSERT_TRUE(pumpUntil([&] { return child<QListView>(w, "listView_member")->model()->rowCount() == 2; }));
    }
    void startLesson(ClassHallForm &w)
    {
        child<QToolButton>(w, "toolClassing")->click();
        w.slot_inStreamMedia(QStringLiteral("rtmp://127.0.0.1/live/1002"));
        ASSERT_EQ(w.lessonState(), ClassHallForm::LessonState::Running);
    }
    static bool anyRowMuted(ClassHallForm &w)
    {
        QAbstractItemModel *m = child<QListView>(w, "listView_member")->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data(MemberListItemModel::MemberMutedRole).toBool())
                return true;
        return false;
    }
    static bool shows(ClassHallForm &w, const QString &text)
    {
        return child<QTextEdit>(w, "textEdit_MessageShow")->toPlainText().contains(text);
    }

    CallLog roomLog;
    RoomMuteServices roomServices{roomLog};
};

TEST_F(ClassHallMuteAllTest, TheEndOfAMutedLessonOpensTheRoomForTheNextOne)
{
    nim_chatroom::RoomPeer student(nim::NimScript::peer("200001", nim::kNIMClientTypePC));
    student.enterRoom(kRoom);
    signInAs(kTeacher);
    ClassHallForm w(record(1, true, 0));
    w.show();
    enter(w);
    startLesson(w);
    auto *muteAll = child<QPushButton>(w, "pushButton_forbidden");
    muteAll->click();
    ASSERT_TRUE(student.waitForMessage(
        [](const nim_chatroom::ChatRoomMessage &m) { return m.msg_attach == "7"; }));
    ASSERT_TRUE(anyRowMuted(w));

    // The end: the students hear "8", the room's mute goes with the switch,
    // and the button and the rows look open again.
    roomLog.clear();
    child<QToolButton>(w, "toolClassOver")->click();
    EXPECT_EQ(roomLog.linesOf("SetRoomMuteAsync"),
              std::vector<std::string>{"SetRoomMuteAsync " + std::to_string(kRoom) + " 0"});
    EXPECT_EQ(roomLog.linesOf("RequestClassFunctionFlagV2").back(), "RequestClassFunctionFlagV2 1002 0 0 0 0 0 ||");
    EXPECT_TRUE(student.waitForMessage(
        [](const nim_chatroom::ChatRoomMessage &m) { return m.msg_attach == "8"; }));
    EXPECT_EQ(muteAll->toolTip(), QStringLiteral("禁言"));
    EXPECT_FALSE(anyRowMuted(w));
    ASSERT_TRUE(nim::NimScript::waitIdle());

    // The next lesson in the same room: a student's text arrives.
    startLesson(w);
    student.sendRoomMsg(kRoom, nim_chatroom::kNIMChatRoomMsgTypeText, "下一课");
    EXPECT_TRUE(pumpUntil([&] { return shows(w, QStringLiteral("下一课")); }));
    // And the first press mutes, as the button says.
    roomLog.clear();
    muteAll->click();
    EXPECT_EQ(roomLog.linesOf("SendAllMebTempMuteMsg"),
              std::vector<std::string>{"SendAllMebTempMuteMsg " + std::to_string(kRoom) + " 7"});
}

TEST_F(ClassHallMuteAllTest, ALessonEndedUnmutedSendsNoLift)
{
    signInAs(kTeacher);
    ClassHallForm w(record(1, true, 0));
    startLesson(w);
    roomLog.clear();
    child<QToolButton>(w, "toolClassOver")->click();
    EXPECT_TRUE(roomLog.linesOf("SetRoomMuteAsync").empty());
    EXPECT_TRUE(roomLog.linesOf("SendAllMebTempMuteMsg").empty());
}

} // namespace
