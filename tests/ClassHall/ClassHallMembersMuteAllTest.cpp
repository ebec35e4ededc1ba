// The lesson window's mute-all button and received mute-all.

#include "ClassHallMembersSupport.h"

namespace {

using namespace classhall_members;

// ---------------------------------------------------------------------------
// Mute all

TEST_F(ClassHallMembersTest, TheMuteAllButtonMutesOthersTellsTheRoomAndReports)
{
    signInAs(kTeacher);
    ClassHallForm w(record(1, true, 1));
    members({member("100001", "王老师", 1), member("300001", "甲"), member("300002", "乙")});
    auto *button = child<QPushButton>(w, "pushButton_forbidden");
    EXPECT_EQ(button->toolTip(), QStringLiteral("禁言"));
    const std::string room = std::to_string(kRoom);
    // The log is cleared after setup so that only the calls made by the click are compared.
    log.clear();

    button->click();
    // Turning mute-all on must make exactly these three calls, in this order: the room message
    // carrying 7, room mute set to 1, and the function flag 1002 with 1 in its fifth field.
    // Turning it off below uses 8, 0 and 0 in the same places.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"SendAllMebTempMuteMsg " + room + " 7",
                                                     "SetRoomMuteAsync " + room + " 1",
                                                     "RequestClassFunctionFlagV2 1002 0 0 0 1 1 ||"}));
    // The teacher's own row 100001 stays unflagged while every other row gets the "*".
    EXPECT_EQ(rows(w), (QStringList{"100001", "300001*", "300002*"}));
    EXPECT_EQ(chatLines(w), QStringList{"教室 被 我 禁言"});
    EXPECT_EQ(button->toolTip(), QStringLiteral("解除禁言"));
    EXPECT_TRUE(button->styleSheet().contains(QStringLiteral("permission_to _speak.png")));
    // The sender's own input stays open even after he mutes the whole room.
    EXPECT_TRUE(inputOpen(w)) << "the sender keeps his input";

    log.clear();
    button->click();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"SendAllMebTempMuteMsg " + room + " 8",
                                                     "SetRoomMuteAsync " + room + " 0",
                                                     "RequestClassFunctionFlagV2 1002 0 0 0 0 1 ||"}));
    EXPECT_EQ(rows(w), (QStringList{"100001", "300001", "300002"}));
    EXPECT_EQ(chatLines(w), (QStringList{"教室 被 我 禁言", "教室 被 我 解除禁言"}));
    EXPECT_EQ(button->toolTip(), QStringLiteral("禁言"));
    EXPECT_TRUE(button->styleSheet().contains(QStringLiteral("forbidden_to _speak.png")));
    EXPECT_TRUE(inputOpen(w));

    // Muted by another administrator, he frees the class and himself.
    members({member("300009", "赵助教", 2)});
    // Member 300009 is registered just before with role 2. Its received mute-all shuts this
    // window's input and also flips the button, so the next press sends the off value 8 and
    // reopens the input.
    emit relay()->signal_RecivceRoomAllMebTempMuteCallBack(kRoom, "赵助教", true, "300009");
    EXPECT_FALSE(inputOpen(w));
    log.clear();
    button->click();
    // linesOf keeps only the room-message calls, so the other calls from this press are not
    // checked here.
    EXPECT_EQ(log.linesOf("SendAllMebTempMuteMsg"), std::vector<std::string>{"SendAllMebTempMuteMsg " + room + " 8"});
    EXPECT_TRUE(inputOpen(w));
}

// The room's acknowledgement of the mute-all's own message decides it: those
// of other messages in the room (another window's, an earlier one's) leave it.
TEST_F(ClassHallMembersTest, OnlyTheMuteAllsOwnAcknowledgementTakesItBack)
{
    signInAs(kTeacher);
    ClassHallForm w(record(1, true, 1));
    members({member("100001", "王老师", 1), member("300001", "甲")});
    auto *button = child<QPushButton>(w, "pushButton_forbidden");
    button->click();
    // lastControlId holds the id of the message that the click sent. Only an acknowledgement with
    // that id may roll the mute back.
    const std::string sent = services.lastControlId;
    ASSERT_FALSE(sent.empty());
    // Acknowledgements with the same code 415 but a different id, including an empty one, leave
    // the button and the rows as they are.
    for (const char *other : {"someone-else", "an-earlier-window", ""})
        emit relay()->signal_ChatRoomSendAckCallBack(kRoom, 415, other);
    EXPECT_EQ(button->toolTip(), QStringLiteral("解除禁言"));
    EXPECT_EQ(rows(w), (QStringList{"100001", "300001*"}));

    // The matching acknowledgement undoes everything: the tooltip returns, the star goes and one
    // failure line appears.
    emit relay()->signal_ChatRoomSendAckCallBack(kRoom, 415, sent);
    EXPECT_EQ(button->toolTip(), QStringLiteral("禁言"));
    EXPECT_EQ(rows(w), (QStringList{"100001", "300001"}));
    EXPECT_EQ(chatLines(w).count(QStringLiteral("禁言失败，请重试")), 1);
    // Heard once: a second acknowledgement of it changes nothing.
    emit relay()->signal_ChatRoomSendAckCallBack(kRoom, 415, sent);
    // The first acknowledgement consumes the id, so repeating it adds no second failure line.
    EXPECT_EQ(chatLines(w).count(QStringLiteral("禁言失败，请重试")), 1);
}

TEST_F(ClassHallMembersTest, AReceivedMuteAllCountsFromAControllerAndKeepsAnOwnMute)
{
    signInAs(kStudent);
    ClientProtocol::ClassroomIdentify r = record(0, false, 1);
    // The record names kTeacher as TeacherId, and member 100001 is listed with role 1. A mute-all
    // from 100001 therefore counts, while one from 300001 does not.
    r.TeacherId = QString::number(kTeacher);
    ClassHallForm w(r);
    members({member("100001", "王老师", 1), member("200001", "我"), member("300001", "王老师")});
    const auto allMute = [](const std::string &sender, bool on) {
        emit relay()->signal_RecivceRoomAllMebTempMuteCallBack(kRoom, "王老师", on, sender);
    };

    // Member 300001 has the same nickname as the teacher but no role, so the window ignores it:
    // the input stays open and no line is added.
    allMute("300001", true); // an ordinary member
    EXPECT_TRUE(inputOpen(w));
    EXPECT_TRUE(chatLines(w).isEmpty());

    allMute("100001", true);
    EXPECT_FALSE(inputOpen(w));
    EXPECT_EQ(inputText(w), QStringLiteral("您已被管理员禁言！"));
    // Rows are flagged by account id. Both 200001 and 300001 get a star; the sender 100001 does
    // not, even though 300001 shares its nickname.
    EXPECT_EQ(rows(w), (QStringList{"100001", "200001*", "300001*"})) << "by account, not by nickname";
    allMute("100001", false);
    EXPECT_TRUE(inputOpen(w));
    EXPECT_EQ(rows(w), (QStringList{"100001", "200001", "300001"}));
    // "教室 被  解除禁言": the display folds its two blanks.
    EXPECT_EQ(chatLines(w), (QStringList{"教室 被 禁言", "教室 被 解除禁言"}));

    // Muted on his own, he stays so when the class is freed.
    notify(notification(305, {"200001"}, {"我"}));
    // Notification 305 has already flagged 200001 on its own, so switching mute-all on and then
    // off leaves his input shut.
    allMute("100001", true);
    allMute("100001", false);
    EXPECT_FALSE(inputOpen(w));

    // The stored switches: every row.
    w.slot_SendAllMebTempMute(kRoom, "", true, "");
    // Calling the slot directly with an empty sender excludes no one, so every row is flagged,
    // 100001 included.
    EXPECT_EQ(rows(w), (QStringList{"100001*", "200001*", "300001*"}));
}

} // namespace
