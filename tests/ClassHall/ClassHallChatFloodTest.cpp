// The lesson window's flowers, the flood pause and refused messages.

#include "ClassHallChatSupport.h"

#include <QElapsedTimer>

namespace {

using namespace classhall_chat;

// ---------------------------------------------------------------------------
// Flowers and the flood pause

TEST_F(ClassHallChatTest, FlowersCoolDownAndNamesAreEscaped)
{
    // A short cool-down keeps the waits below brief.
    services.flowerMs = 300;
    ClassHallForm w(record(0, false, 1));
    auto *flower = child<QPushButton>(w, "pushButton_flower");
    ASSERT_TRUE(flower->isEnabled());
    QElapsedTimer sinceClick;
    sinceClick.start();
    // The click disables the button at once, logs one SendFlowerMsg for this room and writes a
    // notice line with the flower image.
    w.on_pushButton_flower_clicked();
    EXPECT_FALSE(flower->isEnabled());
    EXPECT_EQ(log.linesOf("SendFlowerMsg"), std::vector<std::string>{"SendFlowerMsg " + std::to_string(kRoom)});
    EXPECT_TRUE(display(w)->toPlainText().contains(QStringLiteral("teacher 送给老师")));
    EXPECT_EQ(imageNames(display(w)->document()),
              QStringList{QStringLiteral(":/ClassRight/Resources/ClassHall/ClassRight/send_flower.png")});
    settle(50);
    // A slow machine may have spent the whole cool-down already (a coarse
    // timer may end it up to 5% early, and Qt's timers and this clock each
    // count whole milliseconds).
    const bool coolingDown = !flower->isEnabled();
    // With flowerMs 300 the bound is 300*95/100-1 = 284 ms: an already enabled button passes only
    // if that much time went by.
    EXPECT_TRUE(coolingDown || sinceClick.elapsed() >= services.flowerMs * 95 / 100 - 1);
    // The cool-down must also end within waitUntil's deadline.
    EXPECT_TRUE(waitUntil([&] { return flower->isEnabled(); }));

    // Markup in a sender's name appears as literal text, not as an image; a flower for another
    // room writes nothing.
    w.slot_SendFlower(kRoom, "<img src=\"file:///etc/passwd\">小明");
    EXPECT_TRUE(display(w)->toPlainText().contains(QStringLiteral("<img src=\"file:///etc/passwd\">小明 送给老师")));
    w.slot_SendFlower(kRoom + 1, "elsewhere");
    EXPECT_FALSE(display(w)->toPlainText().contains(QStringLiteral("elsewhere")));
}

TEST_F(ClassHallChatTest, FloodClearsAndAsksForTheLastTwenty)
{
    ClassHallForm w(record(0, false, 1));
    w.slot_ReceiveMsgCallBackTextCallBack(kRoom, kSentMs, "张三", "old");
    // A flood notice for another room leaves this chat alone.
    w.slot_MsgTooMuchCallBack(kRoom + 1);
    EXPECT_FALSE(display(w)->toPlainText().isEmpty());
    w.slot_MsgTooMuchCallBack(kRoom);
    EXPECT_TRUE(display(w)->toPlainText().isEmpty());
    // Clearing for this room is followed by one history request for 20 messages.
    EXPECT_EQ(log.linesOf("GetMsgHistoryOnlineAsync"),
              std::vector<std::string>{"GetMsgHistoryOnlineAsync " + std::to_string(kRoom) + " -1 20"});

    // The history comes back through the relay: chat is written again, old
    // controls are not run.
    std::list<nim_chatroom::ChatRoomMessage> history;
    // Each message has the same room, sender id and time; only type, attachment and nick vary.
    auto msg = [](int type, const std::string &attach, const std::string &nick) {
        nim_chatroom::ChatRoomMessage m;
        m.room_id = kRoom;
        m.msg_type = nim_chatroom::NIMChatRoomMsgType(type);
        m.msg_attach = attach;
        m.from_nick = nick;
        m.from_id = "peer";
        m.timetag = kSentMs;
        return m;
    };
    history.push_back(msg(nim_chatroom::kNIMChatRoomMsgTypeText, "第一条", "张三"));
    // A custom message with attachment "1" is written as a flower line from its sender.
    history.push_back(msg(nim_chatroom::kNIMChatRoomMsgTypeCustom, "1", "李四"));
    history.push_back(msg(nim_chatroom::kNIMChatRoomMsgTypeCustom, "3", "王五"));
    history.push_back(msg(nim_chatroom::kNIMChatRoomMsgTypeText, "第二条", "张三"));
    // The reply goes through the relay's static handler with the ask recorded in services, as if
    // the server answered.
    ChatRoomCallback::OnGetMsgHistoryCallBack(kRoom, 200, history, services.lastHistoryAsk);
    const QString shown = display(w)->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("第一条")));
    EXPECT_TRUE(shown.contains(QStringLiteral("李四 送给老师")));
    EXPECT_TRUE(shown.contains(QStringLiteral("第二条")));
    // The history is written in the order it came.
    EXPECT_LT(shown.indexOf(QStringLiteral("第一条")), shown.indexOf(QStringLiteral("第二条")));
}

// ---------------------------------------------------------------------------
// Refused messages

TEST_F(ClassHallChatTest, ARefusedMessageGetsOneNoticeLine)
{
    ClassHallForm w(record(0, false, 1));
    input(w)->setPlainText(QStringLiteral("hi"));
    // A text and a flower give the window two sends of its own, acknowledged by id below.
    w.on_pushButton_send_clicked();
    w.on_pushButton_flower_clicked();
    ChatRoomCallback *relay = ChatRoomCallback::GetInstance();
    // Another window's message, then this window's text delivered and its
    // flower refused (once only).
    emit relay->signal_ChatRoomSendAckCallBack(kRoom, 403, "someone-else");
    // An ack for an id this window did not send is ignored, a 200 writes no notice, and a repeated
    // 403 for one id writes one line only.
    emit relay->signal_ChatRoomSendAckCallBack(kRoom, 200, "text-1");
    emit relay->signal_ChatRoomSendAckCallBack(kRoom, 403, "flower-2");
    emit relay->signal_ChatRoomSendAckCallBack(kRoom, 403, "flower-2");
    EXPECT_EQ(display(w)->toPlainText().count(QStringLiteral("消息发送失败")), 1);
    const QTextBlock grey = blockWith(display(w)->document(), QStringLiteral("消息发送失败"));
    ASSERT_TRUE(grey.isValid());
    // The grey may be set on the block, on its characters or found by colourOf; any one of them
    // counts.
    EXPECT_EQ(grey.blockFormat().foreground().color().name() == QStringLiteral("#a0a0a0")
                  || grey.charFormat().foreground().color().name() == QStringLiteral("#a0a0a0")
                  || colourOf(grey) == QStringLiteral("#a0a0a0"),
              true);
}

} // namespace
