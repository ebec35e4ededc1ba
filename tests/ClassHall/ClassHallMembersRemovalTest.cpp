// The lesson window's removal of the user.

#include "ClassHallMembersSupport.h"

namespace {

using namespace classhall_members;

// ---------------------------------------------------------------------------
// Removal

TEST_F(ClassHallMembersTest, RemovalShowsOneNoticeAndClosesOnceAfterItIsDismissed)
{
    signInAs(kStudent);
    // Both triggers remove the signed-in student: the exit callback for kRoom with its third
    // argument 2, and a 313 that names 200001.
    const auto exitCb = [] { emit relay()->signal_ChatRoomExitCallBack(kRoom, 200, 2); };
    const auto kicked = [] { notify(notification(313, {"200001"}, {"我"})); };
    struct Case {
        const char *what;
        std::vector<std::function<void()>> triggers;
        bool byExit;
        bool byCloseButton;
    };
    // byExit marks the cases where the exit callback ran, so the room was left already;
    // byCloseButton picks the box's close slot instead of its cancel button.
    const std::vector<Case> cases{
        {"exit", {exitCb}, true, false},
        {"313", {kicked}, false, true},
        {"exit then 313", {exitCb, kicked}, true, false},
        {"313 then exit", {kicked, exitCb}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Owned as the main window owns it: deleted later on its close.
        QPointer<ClassHallForm> w = new ClassHallForm(record(0, false, 1));
        int closes = 0;
        // Counts closes and deletes the window the way its owner would, so w turns null only after
        // the deferred delete runs.
        QObject::connect(w.data(), &ClassHallForm::signal_close, [&] {
            ++closes;
            w->deleteLater();
        });
        joinRoom(kRoom);
        for (const auto &t : c.triggers)
            t();
        QList<BaseTipWidget *> boxes = shownBoxes();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxText(boxes[0]), QStringLiteral("您已被管理员踢出教室！"));
        EXPECT_EQ(boxes[0]->size(), QSize(389, 208));
        EXPECT_EQ(boxes[0]->windowModality(), Qt::ApplicationModal);
        EXPECT_FALSE(child<QPushButton>(*boxes[0], "pushButton_ok")->isVisible());
        auto *cancel = child<QPushButton>(*boxes[0], "pushButton_cancel");
        EXPECT_EQ(cancel->text(), QStringLiteral("确定"));
        // Events are processed first, so a close queued by either trigger would already be
        // counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(closes, 0) << "open until dismissed";

        log.clear();
        if (c.byCloseButton)
            boxes[0]->slot_close();
        else
            cancel->click();
        QCoreApplication::processEvents();
        // Runs the handler's deleteLater.
        flushDeletes();
        EXPECT_EQ(closes, 1);
        ASSERT_TRUE(w.isNull());
        // Left by the exit callback: no member-leave message, no second leave.
        EXPECT_EQ(log.linesOf("Exit").size(), c.byExit ? 0u : 1u);
        EXPECT_EQ(log.linesOf("SendChatRoomMembEnterMsg").size(), c.byExit ? 0u : 1u);
        EXPECT_TRUE(shownBoxes().isEmpty());
        // Removes the hidden box so the next case counts only its own.
        deleteBoxes();
    }

    // Another room, another reason, 313 naming others: nothing.
    ClassHallForm w(record(0, false, 1));
    // The window is neither shown nor joined here; each signal below differs from the triggers
    // above in room, exit argument or named account.
    emit relay()->signal_ChatRoomExitCallBack(kRoom + 1, 200, 2);
    emit relay()->signal_ChatRoomExitCallBack(kRoom, 200, 0);
    emit relay()->signal_ChatRoomExitCallBack(kRoom, 200, 1);
    notify(notification(313, {"300001"}, {"甲"}));
    notify(notification(313, {"200001"}, {"我"}), kRoom + 1);
    EXPECT_TRUE(shownBoxes().isEmpty());
}

} // namespace
