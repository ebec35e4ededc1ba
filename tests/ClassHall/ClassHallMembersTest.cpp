// The lesson window's member list: rows and their count, the controllers,
// head pictures and the teacher's card. The other member tests are in
// ClassHallMembers*Test.cpp; ClassHallMembersSupport.h holds their fixture.

#include "ClassHallMembersSupport.h"
#include "support/QxTestEnv.h"

namespace {

using namespace classhall_members;

// ---------------------------------------------------------------------------
// Member list

TEST_F(ClassHallMembersTest, OnlineMembersBecomeRowsCountedOnTheTabAndLeaveByNotification)
{
    // The log is cleared and the capture starts here, so only this test's requests and log lines
    // are counted.
    signInAs(kTeacher);
    ClassHallForm w(record(1, true, 0));
    log.clear();
    LogCapture capture;

    // 300003 has state 0 and 300004 state 2, so only two rows remain, and 300002's type 2 places
    // it above 300001's type 0; the tab therefore reads 2.
    members({member("300001", "甲"), member("300002", "乙", 2), member("300003", "丙", 0, 0),
             member("300004", "丁", 1, 2)});
    EXPECT_EQ(rows(w), (QStringList{"300002", "300001"})) << "greater type first, online ones only";
    EXPECT_EQ(tabText(w), QStringLiteral("成员(2)"));
    // One card request per shown member, in the order the list named them.
    EXPECT_EQ(log.linesOf("GetChatRoomUserCard"),
              (std::vector<std::string>{"GetChatRoomUserCard 300001", "GetChatRoomUserCard 300002"}));
    // Each of the two log lines appears once for the one list handled so far.
    EXPECT_EQ(capture.linesStartingWith(QStringLiteral("slot_GetChatRoomMemberCallBack 获取课程在线用户列表")).size(), 1);
    EXPECT_EQ(capture.linesStartingWith(QStringLiteral("slot_GetChatRoomMemberCallBack  显示课程在线用户")).size(), 1);

    // A repeat updates its row; an empty list and another room's change nothing.
    members({member("300001", "甲2", 1)});
    members({});
    members({member("300009", "别处")}, kRoom + 1);
    EXPECT_EQ(rows(w), (QStringList{"300002", "300001"}));
    // Row 1 is still 300001: its new type 1 stays below 300002's 2, and only its name changed.
    EXPECT_EQ(child<QListView>(w, "listView_member")->model()->index(1, 0).data(MemberListItemModel::MemberNameRole),
              QStringLiteral("甲2"));
    EXPECT_EQ(tabText(w), QStringLiteral("成员(2)"));

    // 302 removes by the operator's account; 313 each target.
    notify(notification(302, {"300001"}, {"甲2"}, "300001", "甲2"));
    EXPECT_EQ(rows(w), QStringList{"300002"});
    EXPECT_EQ(tabText(w), QStringLiteral("成员(1)"));
    // Both new members are removed again by the one 313 naming them both.
    members({member("300005", "戊"), member("300006", "己")});
    notify(notification(313, {"300005", "300006"}, {"戊", "己"}));
    EXPECT_EQ(rows(w), QStringList{"300002"});
    notify(notification(302, {"300002"}, {"乙"}, "300002", "乙"));
    EXPECT_EQ(tabText(w), QStringLiteral("成员(0)"));

    // A picture for a member who left changes no row.
    QPixmap red(50, 50);
    red.fill(Qt::red);
    // 300002 left by the 302 above, so the picture has no row to land on and shows no box.
    w.slot_finishedIcon(QStringLiteral("300002"), red);
    EXPECT_TRUE(rows(w).isEmpty());
    EXPECT_TRUE(shownBoxes().isEmpty());
}

TEST_F(ClassHallMembersTest, RoomAdministratorsSteerTheLessonUntilTheyLoseTheRightOrLeave)
{
    signInAs(kStudent);
    ClientProtocol::ClassroomIdentify r = record(0, false, 1);
    r.TeacherId = QString::number(kTeacher);
    ClassHallForm w(r);
    // A mute-all signal for the room with the given sender and state; only a sender the window
    // counts as an administrator changes the input.
    const auto allMute = [](const std::string &sender, bool on) {
        emit relay()->signal_RecivceRoomAllMebTempMuteCallBack(kRoom, "x", on, sender);
    };

    allMute("300002", true);
    EXPECT_TRUE(inputOpen(w)) << "not an administrator yet";
    // Type 2 makes 300002 count, so its next mute-all closes the input.
    members({member("300002", "赵助教", 2)});
    allMute("300002", true);
    EXPECT_FALSE(inputOpen(w));
    notify(notification(308, {"300002"}, {"赵助教"}));
    allMute("300002", false);
    EXPECT_FALSE(inputOpen(w)) << "no longer an administrator";

    members({member("300003", "钱")});
    // The 307 naming the type 0 member 300003 makes his unmute count; the 302 with him as operator
    // removes him, so his later mute changes nothing.
    notify(notification(307, {"300003"}, {"钱"}));
    allMute("300003", false);
    EXPECT_TRUE(inputOpen(w));
    notify(notification(302, {}, {}, "300003", "钱"));
    allMute("300003", true);
    EXPECT_TRUE(inputOpen(w)) << "gone from the room";
}

TEST_F(ClassHallMembersTest, HeadPicturesFillTheirRowsAndAStalledDownloadEndsWithTheWindow)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    server.serve(QStringLiteral("/a.png"), pngBytes(QSize(8, 8), Qt::blue));
    server.stall(QStringLiteral("/slow.png"));
    // The loader's own deadline far beyond the waits below: only the window's
    // closing can end the stalled download in time.
    struct Deadline {
        // The old timeout is saved on construction and restored on destruction, so even a failed
        // assertion that returns early leaves the cache's timeout as it was.
        int old = HeadImageCache::instance()->timeoutMs();
        Deadline() { HeadImageCache::instance()->setTimeoutMs(10 * kEventDeadlineMs); }
        ~Deadline() { HeadImageCache::instance()->setTimeoutMs(old); }
    } deadline;
    auto card = [&](const std::string &accid, const QString &path) {
        nim::UserNameCard c(accid);
        c.setIcon(server.url(path).toStdString());
        return c;
    };

    auto *w = new ClassHallForm(record(0, false, 0));
    members({member("300001", "甲"), member("300002", "乙")});
    QAbstractItemModel *model = child<QListView>(*w, "listView_member")->model();
    // The cache key of the placeholder head, compared below to see the row's pixmap replaced.
    const qint64 before = model->index(0, 0).data(MemberListItemModel::MemberHeadRole).value<QPixmap>().cacheKey();

    // One card points at the served picture, the other at the stalled one that never answers.
    emit nim_varorudez::UserCallback::GetInstance()->signal_GetChatRoomUserNameCardCallBack(
        {card("300001", QStringLiteral("/a.png")), card("300002", QStringLiteral("/slow.png"))});
    QSignalSpy seen(&server, &LoopbackHttpServer::requestSeen);
    const auto headOf = [&](const QString &accid) {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data(MemberListItemModel::MemberAccidRole).toString() == accid)
                return model->index(r, 0).data(MemberListItemModel::MemberHeadRole).value<QPixmap>();
        return QPixmap();
    };
    // The served picture replaces 300001's head, and its centre pixel is the served blue.
    ASSERT_TRUE(eventually([&] { return headOf(QStringLiteral("300001")).cacheKey() != before; }));
    const QImage head = headOf(QStringLiteral("300001")).toImage();
    EXPECT_EQ(head.pixelColor(head.width() / 2, head.height() / 2), QColor(Qt::blue));
    // The stalled request has reached the server before the window is deleted.
    ASSERT_TRUE(eventuallyEquals([&] { return server.requestCount(QStringLiteral("/slow.png")); }, 1));

    // Closed during the stalled download: the loader gives it up.
    delete w;
    ASSERT_TRUE(eventuallyEquals([&] { return HeadImageCache::instance()->pendingCount(); }, 0));
}

TEST_F(ClassHallMembersTest, TheTeachersCardFillsTheInformationPanelAsPlainText)
{
    // The card's name carries markup; the label must show it as literal text.
    ClassHallForm w(record(0, false, 1));
    nim::UserNameCard card("100008");
    card.setName("<b>王</b>老师");
    emit nim_varorudez::UserCallback::GetInstance()->signal_GetChatRoomTeacherUserNameCardCallBack({card});
    auto *name = child<QLabel>(w, "label_teacherName");
    EXPECT_EQ(name->text(), QStringLiteral("<b>王</b>老师"));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
}

} // namespace
