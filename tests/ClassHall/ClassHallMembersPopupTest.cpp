// The lesson window's member popup.

#include "ClassHallMembersSupport.h"

namespace {

using namespace classhall_members;

// ---------------------------------------------------------------------------
// The member popup

TEST_F(ClassHallMembersTest, ARightPressOffersThePopupTheViewersRoleAllows)
{
    // The viewer is the student account throughout; only the record's first argument, the row's
    // type and whether the row is the viewer's own account vary, 18 combinations in all, each
    // clicked with both buttons.
    signInAs(kStudent);
    struct Case {
        int power;
        int type;
        bool self;
        int height; // 0: no popup
    };
    QList<Case> cases;
    for (int power : {0, 1, 2})
        for (int type : {0, 1, 2})
            for (bool self : {false, true}) {
                // The expected popup height is worked out per case: an own row gives 0, power 0 or
                // type 2 gives 40, otherwise power 1 gives 84 and power 2 gives 0; for example
                // power 2 with type 1 opens nothing, while power 2 with type 2 opens the 40 high
                // popup.
                int height = 0;
                if (!self) {
                    if (power == 0 || type == 2)
                        height = 40;
                    else if (power == 1)
                        height = 84;
                }
                cases << Case{power, type, self, height};
            }
    for (const Case &c : cases) {
        for (Qt::MouseButton button : {Qt::RightButton, Qt::LeftButton}) {
            SCOPED_TRACE(QStringLiteral("role %1 type %2 self %3 button %4")
                             .arg(c.power)
                             .arg(c.type)
                             .arg(c.self)
                             .arg(int(button))
                             .toStdString());
            // A new window per case and button, so no row or popup from an earlier round is
            // counted.
            ClassHallForm w(record(c.power, false, 1));
            w.show();
            child<QTabWidget>(w, "tabWidget_show")->setCurrentIndex(1);
            // 200001 is taken as the signed-in student's own account, for which the window must
            // offer no popup.
            const std::string account = c.self ? "200001" : "300001";
            // The member comes in muted, so an offered mute button must carry the unmute wording
            // checked below.
            members({member(account, "<b>x</b>", c.type, 1, true)});
            auto *view = child<QListView>(w, "listView_member");
            QTest::mouseClick(view->viewport(), button, {}, view->visualRect(view->model()->index(0, 0)).center());
            const QList<PersonnelOperatForm *> popups = shownTopLevels<PersonnelOperatForm>();
            // A left click never opens the popup.
            const int expected = button == Qt::RightButton ? c.height : 0;
            ASSERT_EQ(popups.size(), expected ? 1 : 0);
            if (expected) {
                EXPECT_EQ(popups[0]->height(), expected);
                auto *mute = child<QToolButton>(*popups[0], "toolButton_Banned");
                // Only the 84 high popup shows the mute button; the 40 high one hides it.
                EXPECT_EQ(mute->isVisibleTo(popups[0]), expected == 84);
                if (expected == 84) {
                    EXPECT_EQ(mute->text(), QStringLiteral("      解除禁言"));
                }
            }
            deleteTopLevels<PersonnelOperatForm>();
        }
    }
}

TEST_F(ClassHallMembersTest, ThePopupsChoicesMuteRemoveAndBefriend)
{
    signInAs(kTeacher);
    nim::FriendProfile profile("300002");
    profile.setAlias("老乙");
    services.friends["300002"] = profile;
    ClassHallForm w(record(1, true, 1));
    w.show();
    child<QTabWidget>(w, "tabWidget_show")->setCurrentIndex(1);
    members({member("300001", "<b>x</b>"), member("300002", "乙", 0, 1, true)});
    auto *view = child<QListView>(w, "listView_member");
    const std::string room = std::to_string(kRoom);
    // Right-clicks a row and emits the popup's choice directly; ids 0, 1 and 2 are mute, removal
    // and friend request, and the popup must hide after any of them.
    const auto choose = [&](int row, int id) {
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->visualRect(view->model()->index(row, 0)).center());
        const QList<PersonnelOperatForm *> popups = shownTopLevels<PersonnelOperatForm>();
        ASSERT_EQ(popups.size(), 1);
        emit popups[0]->signal_buttonClicked(id);
        EXPECT_FALSE(popups[0]->isVisible());
    };

    // 0: the flag flips and the room is asked.
    log.clear();
    choose(0, 0);
    choose(1, 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"SetMuteListAsync " + room + " 300001 1",
                                                     "SetMuteListAsync " + room + " 300002 0"}));
    // 300001 began unmuted and 300002 muted, so each request carries the flipped flag and the rows
    // show it: 1 and a star for the first, 0 and no star for the second.
    EXPECT_EQ(rows(w), (QStringList{"300001*", "300002"}));

    // 1: the question with the name as text; OK removes him.
    log.clear();
    choose(0, 1);
    QList<BaseTipWidget *> boxes = shownBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxText(boxes[0]), QStringLiteral("确定要把<b>x</b>的踢出教室吗？"));
    EXPECT_EQ(boxes[0]->size(), QSize(389, 208));
    EXPECT_EQ(boxes[0]->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(child<QPushButton>(*boxes[0], "pushButton_cancel")->text(), QStringLiteral("再忍忍"));
    // Nothing reaches the room until the question is accepted.
    EXPECT_TRUE(log.lines().empty());
    child<QPushButton>(*boxes[0], "pushButton_ok")->click();
    // The last field is empty, so the line ends in a space.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KickMemberAsync " + room + " 300001 "});

    // 2: the add-friend window, told when he is a friend already.
    choose(0, 2);
    QList<AddFriend *> windows = shownTopLevels<AddFriend>();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0]->account(), QStringLiteral("300001"));
    // Only 300002 has a friend profile in services.friends, so only its window reports a friend.
    EXPECT_FALSE(windows[0]->isFriend());
    EXPECT_FALSE(windows[0]->isModal());
    EXPECT_TRUE(windows[0]->windowFlags() & Qt::WindowStaysOnTopHint);
    choose(1, 2);
    // Deferred deletions run first, so a window already scheduled for deletion is not counted
    // beside the new one.
    flushDeletes();
    windows = shownTopLevels<AddFriend>();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0]->account(), QStringLiteral("300002"));
    EXPECT_TRUE(windows[0]->isFriend());
}

} // namespace
