// What a member announces of himself (Msg_type 10: his on-mic stream is up
// or failed; 11: he entered or left the lesson) counts only from that
// member: nobody else can stop the on-mic student, drop his row, put him on
// or announce his leaving.

#include "ClassHallTestSupport.h"

#include "Form/MicSequenceItem.h"
#include "IMtool/callback/chatroom_callback.h"
#include "support/LogCapture.h"

#include <QListWidget>
#include <QTextEdit>

namespace {

using nim_varorudez::ChatRoomCallback;

ChatRoomCallback *relay()
{
    return ChatRoomCallback::GetInstance();
}

TEST_F(ClassHallTest, MemberAnnouncementsCountOnlyFromTheMemberTheyName)
{
    // Another teacher's window: it shows who enters and leaves and plays
    // the on-mic stream. The lecturer opens hands-up, queues two students
    // and calls the first.
    ClassHallForm w(record(1, false, 1));
    const std::string lecturer = std::to_string(kTeacher + 7);
    std::list<nim_chatroom::ChatRoomMemberInfo> queue(2);
    queue.front().account_id = "300001";
    queue.front().nick = "甲";
    queue.back().account_id = "300002";
    queue.back().nick = "乙";
    emit relay()->signal_ChatRoomMicStatusCallBack(kRoom, true, lecturer);
    emit relay()->signal_ChatRoomMicListCallBack(kRoom, queue, lecturer);
    emit relay()->signal_ChatRoomHandsMicStatusCallBack(kRoom, true, "300001", "甲", lecturer);
    auto *list = child<QListWidget>(w, "listWidget_raiseHandList");
    auto *chat = child<QTextEdit>(w, "textEdit_MessageShow");
    ASSERT_EQ(list->count(), 2);
    auto *called = qobject_cast<MicSequenceItem *>(list->itemWidget(list->item(0)));
    ASSERT_TRUE(called && called->isConnecting());

    struct Case {
        const char *what;
        std::string sender;
    };
    for (const Case &c : {Case{"another student", "300002"}, Case{"the lecturer", lecturer}, Case{"no sender", ""}}) {
        SCOPED_TRACE(c.what);
        log.clear();
        LogCapture logs;
        emit relay()->signal_ChatRoomHandsMicSuccStatusCallBack(kRoom, true, "300001", c.sender);
        emit relay()->signal_ChatRoomHandsMicSuccStatusCallBack(kRoom, false, "300001", c.sender);
        emit relay()->signal_ChatRoomMembEnterCallBack(kRoom, false, "300001", "甲", c.sender);
        emit relay()->signal_ChatRoomMembEnterCallBack(kRoom, true, "300003", "丙", c.sender);
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
        EXPECT_EQ(list->count(), 2);
        EXPECT_TRUE(called->isConnecting());
        EXPECT_TRUE(chat->toPlainText().isEmpty()) << chat->toPlainText().toStdString();
        EXPECT_TRUE(logs.mentions(QStringLiteral("忽略替他人发出的成员消息 10")));
        EXPECT_TRUE(logs.mentions(QStringLiteral("忽略替他人发出的成员消息 11")));
    }

    // From the member himself: his stream plays; his leaving is shown,
    // stops it and takes his row.
    log.clear();
    emit relay()->signal_ChatRoomHandsMicSuccStatusCallBack(kRoom, true, "300001", "300001");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"PlayOnWheatStream 300001"});
    emit relay()->signal_ChatRoomMembEnterCallBack(kRoom, false, "300001", "甲", "300001");
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(chat->toPlainText(), QStringLiteral("甲退出教室"));
    EXPECT_EQ(log.linesOf("StopLessonStream"), std::vector<std::string>{"StopLessonStream 300001"});
}

} // namespace
