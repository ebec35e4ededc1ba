// The lesson window's grey notice lines and members entering and leaving.

#include "ClassHallMembersSupport.h"

namespace {

using namespace classhall_members;

// ---------------------------------------------------------------------------
// Notifications and members entering and leaving

TEST_F(ClassHallMembersTest, EachNotificationOfTheOwnRoomAddsItsLinesWithNamesShownAsText)
{
    signInAs(kStudent);
    const std::vector<std::string> ids{"300001", "300002"};
    // A nickname holding markup shows that names appear in the lines as literal text.
    const std::vector<std::string> nicks{"<b>x</b>", "乙"};
    struct Case {
        int id;
        QStringList lines;
    };
    const QString op = QStringLiteral("王老师");
    // Ids 301, 316 and 0 add no line. 311 and 312 add a single line whatever the lists hold. Every
    // other id adds one line per nickname, with the operator's name in it.
    const QList<Case> cases{
        {301, {}},
        {303, {"<b>x</b> 被 王老师拉黑", "乙 被 王老师拉黑"}},
        {304, {"<b>x</b> 被 王老师 解除拉黑", "乙 被 王老师 解除拉黑"}},
        {305, {"<b>x</b> 被 王老师 禁言", "乙 被 王老师 禁言"}},
        {306, {"<b>x</b> 被 王老师 解除禁言", "乙 被 王老师 解除禁言"}},
        {307, {"<b>x</b> 被 王老师 设置为管理员", "乙 被 王老师 设置为管理员"}},
        {308, {"<b>x</b> 被 王老师 取消管理员", "乙 被 王老师 取消管理员"}},
        {309, {"<b>x</b> 被 王老师 设置为固定成员", "乙 被 王老师 设置为固定成员"}},
        {310, {"<b>x</b> 被 王老师 取消固定成员", "乙 被 王老师 取消固定成员"}},
        {311, {"王老师 关闭了聊天室"}},
        {312, {"聊天室信息更新了"}},
        {313, {"<b>x</b> 被 王老师 踢出了聊天室", "乙 被 王老师 踢出了聊天室"}},
        {314, {"<b>x</b> 被 王老师 临时禁言", "乙 被 王老师 临时禁言"}},
        {315, {"<b>x</b> 被 王老师 取消禁言", "乙 被 王老师 取消禁言"}},
        {316, {}},
        {0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // A fresh window for each case keeps lines from earlier cases out of the comparison.
        ClassHallForm w(record(0, false, 1));
        // The notice is sent to kRoom + 1 first, to show that other rooms are filtered out.
        notify(notification(c.id, ids, nicks), kRoom + 1);
        EXPECT_TRUE(chatLines(w).isEmpty()) << "another room";
        notify(notification(c.id, ids, nicks));
        EXPECT_EQ(chatLines(w), c.lines);
        if (!c.lines.isEmpty()) {
            // Any notice that adds lines is drawn in the grey #a0a0a0.
            EXPECT_TRUE(child<QTextEdit>(w, "textEdit_MessageShow")->toHtml().contains(QStringLiteral("#a0a0a0")));
        }
    }

    // Lists of different lengths, no operator: lines for the nicknames only
    // (the display folds the two blanks around the missing name).
    ClassHallForm w(record(0, false, 1));
    // Lines follow the nickname list, not the id list: 305 with one id and two nicknames gives two
    // lines, and 303 with two ids and no nicknames gives none.
    notify(notification(305, {"300001"}, {"甲", "乙"}, "", ""));
    notify(notification(303, {"300001", "300002"}, {}, "", ""));
    EXPECT_EQ(chatLines(w), (QStringList{"甲 被 禁言", "乙 被 禁言"}));
}

TEST_F(ClassHallMembersTest, MuteNotificationsFlagRowsAndShutOrOpenTheOwnInput)
{
    signInAs(kStudent);
    ClassHallForm w(record(0, false, 1));
    members({member("200001", "我"), member("300001", "甲"), member("300002", "乙")});
    // The draft shows that muting replaces it with the notice and that unmuting leaves the input
    // empty, not restored.
    child<QTextEdit>(w, "textEdit_information")->setPlainText(QStringLiteral("草稿"));

    notify(notification(305, {"300001"}, {"甲"}));
    EXPECT_EQ(rows(w), (QStringList{"200001", "300001*", "300002"}));
    EXPECT_TRUE(inputOpen(w));
    // Once the list contains the window's own id 200001, its input shuts.
    notify(notification(305, {"200001", "300002"}, {"我", "乙"}));
    EXPECT_EQ(rows(w), (QStringList{"200001*", "300001*", "300002*"}));
    EXPECT_FALSE(inputOpen(w));
    EXPECT_EQ(inputText(w), QStringLiteral("您已被管理员禁言！"));
    // Notification 306 unflags only the ids it names; 300001 and 300002 stay muted.
    notify(notification(306, {"200001"}, {"我"}));
    EXPECT_EQ(rows(w), (QStringList{"200001", "300001*", "300002*"}));
    EXPECT_TRUE(inputOpen(w));
    EXPECT_TRUE(inputText(w).isEmpty());
}

TEST_F(ClassHallMembersTest, StaffSeeMembersEnterAndLeaveAndALeaverLeavesNoStream)
{
    struct Case {
        int power;
        bool entered;
        QString line;
    };
    const QList<Case> cases{
        {0, true, {}},
        {0, false, {}},
        {1, true, QStringLiteral("<i>甲</i>进入教室")},
        {1, false, QStringLiteral("<i>甲</i>退出教室")},
        {2, true, QStringLiteral("<i>甲</i>进入教室")},
        {2, false, QStringLiteral("<i>甲</i>退出教室")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("role %1 entered %2").arg(c.power).arg(c.entered).toStdString());
        ClassHallForm w(record(c.power, false, 1));
        log.clear();
        // The kRoom + 1 event checks that other rooms never produce a line.
        emit relay()->signal_ChatRoomMembEnterCallBack(kRoom + 1, c.entered, "300001", "<i>甲</i>", "300001");
        EXPECT_TRUE(chatLines(w).isEmpty());
        emit relay()->signal_ChatRoomMembEnterCallBack(kRoom, c.entered, "300001", "<i>甲</i>", "300001");
        // Role 0 sees nothing. Roles 1 and 2 see an enter or leave line with the nickname kept as
        // literal text.
        EXPECT_EQ(chatLines(w), c.line.isEmpty() ? QStringList() : QStringList{c.line});
        // Not the on-mic member, and an id that is no number: no stream stopped.
        emit relay()->signal_ChatRoomMembEnterCallBack(kRoom, false, "abc", "", "abc");
        EXPECT_TRUE(log.linesOf("StopLessonStream").empty());
    }
}

} // namespace
