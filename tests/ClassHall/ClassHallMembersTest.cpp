// The lesson window's members, notifications, member control and side
// panels: the member list and its count, the controllers, the grey notice
// lines, removal, mute all, the member popup, head pictures, the class head,
// the notice bar and the device test dialog.

#include "ClassHallTestSupport.h"

#include "ClassroomDialog/AudioVideoSettingTest.h"
#include "ClassroomDialog/PersonnelOperatForm.h"
#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/HeadImageCache.h"
#include "CustomControls/MemberListItemModel.h"
#include "Form/AddFriend.h"
#include "Form/EditNocticeFrom.h"
#include "Form/NoticeForm.h"
#include "UiShared/SystemSettingAudio.h"
#include "IMtool/callback/chatroom_callback.h"
#include "IMtool/callback/user_callback.h"
#include "IMtool/module/IMLoginInformation.h"
#include "IMtool/module/nim_client_chatroom.h"
#include "IMtool/module/nim_client_info.h"
#include "platform/nim/NimClient.h"
#include "platform/nim/NimResCode.h"
#include "platform/nim/fake/ChatRoomScript.h"
#include "platform/nim/fake/NimScript.h"
#include "support/LogCapture.h"
#include "support/LoopbackHttpServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <functional>

namespace {

using nim_chatroom::ChatRoomMemberInfo;
using nim_chatroom::ChatRoomNotification;
using nim_varorudez::ChatRoomCallback;

ChatRoomCallback *relay()
{
    return ChatRoomCallback::GetInstance();
}

ChatRoomMemberInfo member(const std::string &account, const std::string &nick, int type = 0, int state = 1,
                          bool muted = false)
{
    ChatRoomMemberInfo m;
    m.room_id = kRoom;
    m.account_id = account;
    m.nick = nick;
    m.type = type;
    m.state = state;
    m.is_muted = muted;
    return m;
}

ChatRoomNotification notification(int id, const std::vector<std::string> &ids, const std::vector<std::string> &nicks,
                                  const std::string &op = "100001", const std::string &opNick = "王老师")
{
    ChatRoomNotification n;
    n.id = id;
    n.operator_id = op;
    n.operator_nick = opNick;
    n.target_ids = ids;
    n.target_nicks = nicks;
    return n;
}

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

template <typename T>
QList<T *> shownTopLevels()
{
    QList<T *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w))
            if (t->isVisible())
                out << t;
    return out;
}

template <typename T>
void deleteTopLevels()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<T *>(w))
            delete w;
}

class ClassHallMembersTest : public ClassHallTest
{
protected:
    void TearDown() override
    {
        deleteTopLevels<PersonnelOperatForm>();
        deleteTopLevels<AddFriend>();
        flushDeletes();
        ClassHallTest::TearDown();
    }

    static void members(std::list<ChatRoomMemberInfo> list, int64_t room = kRoom)
    {
        emit relay()->signal_ChatRoomMembersCallBack(room, list);
    }
    static void notify(const ChatRoomNotification &n, int64_t room = kRoom)
    {
        emit relay()->signal_ChatRoomNotifyCallBack(n, room);
    }
    static QString tabText(ClassHallForm &w) { return child<QTabWidget>(w, "tabWidget_show")->tabText(1); }
    // Accounts in the list's order, with "*" after a muted one.
    static QStringList rows(ClassHallForm &w)
    {
        QStringList out;
        QAbstractItemModel *m = child<QListView>(w, "listView_member")->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex i = m->index(r, 0);
            out << i.data(MemberListItemModel::MemberAccidRole).toString()
                       + (i.data(MemberListItemModel::MemberMutedRole).toBool() ? QStringLiteral("*") : QString());
        }
        return out;
    }
    static QStringList chatLines(ClassHallForm &w)
    {
        const QString text = child<QTextEdit>(w, "textEdit_MessageShow")->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    static bool inputOpen(ClassHallForm &w)
    {
        return child<QWidget>(w, "textEdit_information")->isEnabled() && child<QWidget>(w, "pushButton_send")->isEnabled();
    }
    static QString inputText(ClassHallForm &w) { return child<QTextEdit>(w, "textEdit_information")->toPlainText(); }
};

// ---------------------------------------------------------------------------
// Member list

TEST_F(ClassHallMembersTest, OnlineMembersBecomeRowsCountedOnTheTabAndLeaveByNotification)
{
    signInAs(kTeacher);
    ClassHallForm w(record(1, true, 0));
    log.clear();
    LogCapture capture;

    members({member("300001", "甲"), member("300002", "乙", 2), member("300003", "丙", 0, 0),
             member("300004", "丁", 1, 2)});
    EXPECT_EQ(rows(w), (QStringList{"300002", "300001"})) << "greater type first, online ones only";
    EXPECT_EQ(tabText(w), QStringLiteral("成员(2)"));
    EXPECT_EQ(log.linesOf("GetChatRoomUserCard"),
              (std::vector<std::string>{"GetChatRoomUserCard 300001", "GetChatRoomUserCard 300002"}));
    EXPECT_EQ(capture.linesStartingWith(QStringLiteral("slot_GetChatRoomMemberCallBack 获取课程在线用户列表")).size(), 1);
    EXPECT_EQ(capture.linesStartingWith(QStringLiteral("slot_GetChatRoomMemberCallBack  显示课程在线用户")).size(), 1);

    // A repeat updates its row; an empty list and another room's change nothing.
    members({member("300001", "甲2", 1)});
    members({});
    members({member("300009", "别处")}, kRoom + 1);
    EXPECT_EQ(rows(w), (QStringList{"300002", "300001"}));
    EXPECT_EQ(child<QListView>(w, "listView_member")->model()->index(1, 0).data(MemberListItemModel::MemberNameRole),
              QStringLiteral("甲2"));
    EXPECT_EQ(tabText(w), QStringLiteral("成员(2)"));

    // 302 removes by the operator's account; 313 each target.
    notify(notification(302, {"300001"}, {"甲2"}, "300001", "甲2"));
    EXPECT_EQ(rows(w), QStringList{"300002"});
    EXPECT_EQ(tabText(w), QStringLiteral("成员(1)"));
    members({member("300005", "戊"), member("300006", "己")});
    notify(notification(313, {"300005", "300006"}, {"戊", "己"}));
    EXPECT_EQ(rows(w), QStringList{"300002"});
    notify(notification(302, {"300002"}, {"乙"}, "300002", "乙"));
    EXPECT_EQ(tabText(w), QStringLiteral("成员(0)"));

    // A picture for a member who left changes no row.
    QPixmap red(50, 50);
    red.fill(Qt::red);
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
    const auto allMute = [](const std::string &sender, bool on) {
        emit relay()->signal_RecivceRoomAllMebTempMuteCallBack(kRoom, "x", on, sender);
    };

    allMute("300002", true);
    EXPECT_TRUE(inputOpen(w)) << "not an administrator yet";
    members({member("300002", "赵助教", 2)});
    allMute("300002", true);
    EXPECT_FALSE(inputOpen(w));
    notify(notification(308, {"300002"}, {"赵助教"}));
    allMute("300002", false);
    EXPECT_FALSE(inputOpen(w)) << "no longer an administrator";

    members({member("300003", "钱")});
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
    auto card = [&](const std::string &accid, const QString &path) {
        nim::UserNameCard c(accid);
        c.setIcon(server.url(path).toStdString());
        return c;
    };

    auto *w = new ClassHallForm(record(0, false, 0));
    members({member("300001", "甲"), member("300002", "乙")});
    QAbstractItemModel *model = child<QListView>(*w, "listView_member")->model();
    const qint64 before = model->index(0, 0).data(MemberListItemModel::MemberHeadRole).value<QPixmap>().cacheKey();

    emit nim_varorudez::UserCallback::GetInstance()->signal_GetChatRoomUserNameCardCallBack(
        {card("300001", QStringLiteral("/a.png")), card("300002", QStringLiteral("/slow.png"))});
    QSignalSpy seen(&server, &LoopbackHttpServer::requestSeen);
    const auto headOf = [&](const QString &accid) {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data(MemberListItemModel::MemberAccidRole).toString() == accid)
                return model->index(r, 0).data(MemberListItemModel::MemberHeadRole).value<QPixmap>();
        return QPixmap();
    };
    QTRY_VERIFY_WITH_TIMEOUT(headOf(QStringLiteral("300001")).cacheKey() != before, 5000);
    const QImage head = headOf(QStringLiteral("300001")).toImage();
    EXPECT_EQ(head.pixelColor(head.width() / 2, head.height() / 2), QColor(Qt::blue));
    QTRY_VERIFY_WITH_TIMEOUT(server.requestCount(QStringLiteral("/slow.png")) == 1, 5000);

    // Closed during the stalled download: the loader gives it up.
    delete w;
    QTRY_COMPARE_WITH_TIMEOUT(HeadImageCache::instance()->pendingCount(), 0, 5000);
}

TEST_F(ClassHallMembersTest, TheTeachersCardFillsTheInformationPanelAsPlainText)
{
    ClassHallForm w(record(0, false, 1));
    nim::UserNameCard card("100008");
    card.setName("<b>王</b>老师");
    emit nim_varorudez::UserCallback::GetInstance()->signal_GetChatRoomTeacherUserNameCardCallBack({card});
    auto *name = child<QLabel>(w, "label_teacherName");
    EXPECT_EQ(name->text(), QStringLiteral("<b>王</b>老师"));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
}

// ---------------------------------------------------------------------------
// Notifications and members entering and leaving

TEST_F(ClassHallMembersTest, EachNotificationOfTheOwnRoomAddsItsLinesWithNamesShownAsText)
{
    signInAs(kStudent);
    const std::vector<std::string> ids{"300001", "300002"};
    const std::vector<std::string> nicks{"<b>x</b>", "乙"};
    struct Case {
        int id;
        QStringList lines;
    };
    const QString op = QStringLiteral("王老师");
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
        ClassHallForm w(record(0, false, 1));
        notify(notification(c.id, ids, nicks), kRoom + 1);
        EXPECT_TRUE(chatLines(w).isEmpty()) << "another room";
        notify(notification(c.id, ids, nicks));
        EXPECT_EQ(chatLines(w), c.lines);
        if (!c.lines.isEmpty()) {
            EXPECT_TRUE(child<QTextEdit>(w, "textEdit_MessageShow")->toHtml().contains(QStringLiteral("#a0a0a0")));
        }
    }

    // Lists of different lengths, no operator: lines for the nicknames only
    // (the display folds the two blanks around the missing name).
    ClassHallForm w(record(0, false, 1));
    notify(notification(305, {"300001"}, {"甲", "乙"}, "", ""));
    notify(notification(303, {"300001", "300002"}, {}, "", ""));
    EXPECT_EQ(chatLines(w), (QStringList{"甲 被 禁言", "乙 被 禁言"}));
}

TEST_F(ClassHallMembersTest, MuteNotificationsFlagRowsAndShutOrOpenTheOwnInput)
{
    signInAs(kStudent);
    ClassHallForm w(record(0, false, 1));
    members({member("200001", "我"), member("300001", "甲"), member("300002", "乙")});
    child<QTextEdit>(w, "textEdit_information")->setPlainText(QStringLiteral("草稿"));

    notify(notification(305, {"300001"}, {"甲"}));
    EXPECT_EQ(rows(w), (QStringList{"200001", "300001*", "300002"}));
    EXPECT_TRUE(inputOpen(w));
    notify(notification(305, {"200001", "300002"}, {"我", "乙"}));
    EXPECT_EQ(rows(w), (QStringList{"200001*", "300001*", "300002*"}));
    EXPECT_FALSE(inputOpen(w));
    EXPECT_EQ(inputText(w), QStringLiteral("您已被管理员禁言！"));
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
        emit relay()->signal_ChatRoomMembEnterCallBack(kRoom + 1, c.entered, "300001", "<i>甲</i>", "300001");
        EXPECT_TRUE(chatLines(w).isEmpty());
        emit relay()->signal_ChatRoomMembEnterCallBack(kRoom, c.entered, "300001", "<i>甲</i>", "300001");
        EXPECT_EQ(chatLines(w), c.line.isEmpty() ? QStringList() : QStringList{c.line});
        // Not the on-mic member, and an id that is no number: no stream stopped.
        emit relay()->signal_ChatRoomMembEnterCallBack(kRoom, false, "abc", "", "abc");
        EXPECT_TRUE(log.linesOf("StopLessonStream").empty());
    }
}

// ---------------------------------------------------------------------------
// Removal

TEST_F(ClassHallMembersTest, RemovalShowsOneNoticeAndClosesOnceAfterItIsDismissed)
{
    signInAs(kStudent);
    const auto exitCb = [] { emit relay()->signal_ChatRoomExitCallBack(kRoom, 200, 2); };
    const auto kicked = [] { notify(notification(313, {"200001"}, {"我"})); };
    struct Case {
        const char *what;
        std::vector<std::function<void()>> triggers;
        bool byExit;
        bool byCloseButton;
    };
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
        QCoreApplication::processEvents();
        EXPECT_EQ(closes, 0) << "open until dismissed";

        log.clear();
        if (c.byCloseButton)
            boxes[0]->slot_close();
        else
            cancel->click();
        QCoreApplication::processEvents();
        flushDeletes();
        EXPECT_EQ(closes, 1);
        ASSERT_TRUE(w.isNull());
        // Left by the exit callback: no member-leave message, no second leave.
        EXPECT_EQ(log.linesOf("Exit").size(), c.byExit ? 0u : 1u);
        EXPECT_EQ(log.linesOf("SendChatRoomMembEnterMsg").size(), c.byExit ? 0u : 1u);
        EXPECT_TRUE(shownBoxes().isEmpty());
        deleteBoxes();
    }

    // Another room, another reason, 313 naming others: nothing.
    ClassHallForm w(record(0, false, 1));
    emit relay()->signal_ChatRoomExitCallBack(kRoom + 1, 200, 2);
    emit relay()->signal_ChatRoomExitCallBack(kRoom, 200, 0);
    emit relay()->signal_ChatRoomExitCallBack(kRoom, 200, 1);
    notify(notification(313, {"300001"}, {"甲"}));
    notify(notification(313, {"200001"}, {"我"}), kRoom + 1);
    EXPECT_TRUE(shownBoxes().isEmpty());
}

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
    log.clear();

    button->click();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"SendAllMebTempMuteMsg " + room + " 7",
                                                     "SetRoomMuteAsync " + room + " 1",
                                                     "RequestClassFunctionFlagV2 1002 0 0 0 1 1 ||"}));
    EXPECT_EQ(rows(w), (QStringList{"100001", "300001*", "300002*"}));
    EXPECT_EQ(chatLines(w), QStringList{"教室 被 我 禁言"});
    EXPECT_EQ(button->toolTip(), QStringLiteral("解除禁言"));
    EXPECT_TRUE(button->styleSheet().contains(QStringLiteral("permission_to _speak.png")));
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
    emit relay()->signal_RecivceRoomAllMebTempMuteCallBack(kRoom, "赵助教", true, "300009");
    EXPECT_FALSE(inputOpen(w));
    log.clear();
    button->click();
    EXPECT_EQ(log.linesOf("SendAllMebTempMuteMsg"), std::vector<std::string>{"SendAllMebTempMuteMsg " + room + " 8"});
    EXPECT_TRUE(inputOpen(w));
}

TEST_F(ClassHallMembersTest, AReceivedMuteAllCountsFromAControllerAndKeepsAnOwnMute)
{
    signInAs(kStudent);
    ClientProtocol::ClassroomIdentify r = record(0, false, 1);
    r.TeacherId = QString::number(kTeacher);
    ClassHallForm w(r);
    members({member("100001", "王老师", 1), member("200001", "我"), member("300001", "王老师")});
    const auto allMute = [](const std::string &sender, bool on) {
        emit relay()->signal_RecivceRoomAllMebTempMuteCallBack(kRoom, "王老师", on, sender);
    };

    allMute("300001", true); // an ordinary member
    EXPECT_TRUE(inputOpen(w));
    EXPECT_TRUE(chatLines(w).isEmpty());

    allMute("100001", true);
    EXPECT_FALSE(inputOpen(w));
    EXPECT_EQ(inputText(w), QStringLiteral("您已被管理员禁言！"));
    EXPECT_EQ(rows(w), (QStringList{"100001", "200001*", "300001*"})) << "by account, not by nickname";
    allMute("100001", false);
    EXPECT_TRUE(inputOpen(w));
    EXPECT_EQ(rows(w), (QStringList{"100001", "200001", "300001"}));
    // "教室 被  解除禁言": the display folds its two blanks.
    EXPECT_EQ(chatLines(w), (QStringList{"教室 被 禁言", "教室 被 解除禁言"}));

    // Muted on his own, he stays so when the class is freed.
    notify(notification(305, {"200001"}, {"我"}));
    allMute("100001", true);
    allMute("100001", false);
    EXPECT_FALSE(inputOpen(w));

    // The stored switches: every row.
    w.slot_SendAllMebTempMute(kRoom, "", true, "");
    EXPECT_EQ(rows(w), (QStringList{"100001*", "200001*", "300001*"}));
}

// ---------------------------------------------------------------------------
// The member popup

TEST_F(ClassHallMembersTest, ARightPressOffersThePopupTheViewersRoleAllows)
{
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
            ClassHallForm w(record(c.power, false, 1));
            w.show();
            child<QTabWidget>(w, "tabWidget_show")->setCurrentIndex(1);
            const std::string account = c.self ? "200001" : "300001";
            members({member(account, "<b>x</b>", c.type, 1, true)});
            auto *view = child<QListView>(w, "listView_member");
            QTest::mouseClick(view->viewport(), button, {}, view->visualRect(view->model()->index(0, 0)).center());
            const QList<PersonnelOperatForm *> popups = shownTopLevels<PersonnelOperatForm>();
            const int expected = button == Qt::RightButton ? c.height : 0;
            ASSERT_EQ(popups.size(), expected ? 1 : 0);
            if (expected) {
                EXPECT_EQ(popups[0]->height(), expected);
                auto *mute = child<QToolButton>(*popups[0], "toolButton_Banned");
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
    EXPECT_TRUE(log.lines().empty());
    child<QPushButton>(*boxes[0], "pushButton_ok")->click();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KickMemberAsync " + room + " 300001 "});

    // 2: the add-friend window, told when he is a friend already.
    choose(0, 2);
    QList<AddFriend *> windows = shownTopLevels<AddFriend>();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0]->account(), QStringLiteral("300001"));
    EXPECT_FALSE(windows[0]->isFriend());
    EXPECT_FALSE(windows[0]->isModal());
    EXPECT_TRUE(windows[0]->windowFlags() & Qt::WindowStaysOnTopHint);
    choose(1, 2);
    flushDeletes();
    windows = shownTopLevels<AddFriend>();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0]->account(), QStringLiteral("300002"));
    EXPECT_TRUE(windows[0]->isFriend());
}

// ---------------------------------------------------------------------------
// Side panels

TEST_F(ClassHallMembersTest, TheClassHeadShowsTheCutTitleAndTodaysLessonTime)
{
    struct Title {
        QString course;
        QString shown;
        bool tooltip;
    };
    const QString nineteen = QStringLiteral("一二三四五六七八九十一二三四五六七八"); // 18 + "班"
    const QString emoji = QStringLiteral("一二三四五六七八九十一二三四五六七") + QString::fromUtf8("😀") + QStringLiteral("八");
    for (const Title &t : QList<Title>{{nineteen, nineteen + QStringLiteral("班"), false},
                                       {nineteen + QStringLiteral("九"), nineteen + QStringLiteral("…"), true},
                                       {emoji, emoji.left(19) + QStringLiteral("…"), true},
                                       {QStringLiteral("<b>数学</b>"), QStringLiteral("<b>数学</b>班"), false}}) {
        SCOPED_TRACE(t.course.toStdString());
        ClientProtocol::ClassroomIdentify r = record(0, false, 0);
        r.CourseName = t.course;
        r.ClassName.clear();
        ClassHallForm w(r);
        auto *label = child<QLabel>(w, "label_className");
        EXPECT_EQ(label->text(), t.shown);
        EXPECT_EQ(label->toolTip(), t.tooltip ? t.course + QStringLiteral("班") : QString());
    }

    const auto node = [](const char *start, const char *end) {
        ClientProtocol::LessonPropertyInfo n;
        n.startTime = QString::fromLatin1(start);
        n.endTime = QString::fromLatin1(end);
        return n;
    };
    struct Time {
        const char *what;
        int freetype;
        QString start;
        QList<ClientProtocol::LessonPropertyInfo> nodes;
        QDateTime clock;
        QString shown; // "form": the form's own text
    };
    const QDateTime today(QDate(2026, 1, 5), QTime(9, 0));
    const QList<ClientProtocol::LessonPropertyInfo> two{node("2026-01-05 08:00:00", "2026-01-05 09:00:00"),
                                                        node("2026-01-06 08:00:00", "2026-01-06 09:00:00"),
                                                        node("2026-01-05 10:00:00", "2026-01-05 11:30:00")};
    const QList<Time> times{
        {"0", 0, "2026-01-05 08:00:00", {}, today, "2026-01-05 08:00:00-12:00:00"},
        {"0, short texts", 0, "8:00", {}, today, "8:00-12:00:00"},
        {"1, last node of today", 1, "", two, today, "2026-01-05 10:00:00-11:30:00"},
        {"1, first of two", 1, "", {two[0], two[1]}, today, "2026-01-05 08:00:00-09:00:00"},
        {"1, none today", 1, "", {two[1]}, today, ""},
        {"1, no nodes", 1, "", {}, today, ""},
        {"1, no date", 1, "", two, QDateTime(), ""},
        {"1, a short node", 1, "", {node("", "x")}, today, ""},
        {"2, no start", 2, "", two, today, "2026-01-05 10:00:00-11:30:00"},
        {"2, a start", 2, "2026-01-05 08:00:00", two, today, "2026-01-05 08:00:00-12:00:00"},
        {"5", 5, "2026-01-05 08:00:00", two, today, "form"},
    };
    for (const Time &t : times) {
        SCOPED_TRACE(t.what);
        ClientProtocol::ClassroomIdentify r = record(0, false, 0);
        r.freetype = t.freetype;
        r.startTime = t.start;
        r.endTime = QStringLiteral("2026-01-05 12:00:00");
        r.NodeList = t.nodes;
        services.clock = t.clock;
        ClassHallForm w(r);
        const QString text = child<QLabel>(w, "label_classTime")->text();
        if (t.shown == QLatin1String("form"))
            EXPECT_EQ(text, QStringLiteral("2016.09.20 14:00-15:00 "));
        else
            EXPECT_EQ(text, t.shown);
    }
}

TEST_F(ClassHallMembersTest, TheNoticeButtonOpensOneBarWhosePublishedNoticeIsReported)
{
    ClassHallForm w(record(1, true, 1));
    w.show();
    auto *button = child<QPushButton>(w, "pushButton_notice");
    button->click();
    button->click();
    const QList<NoticeForm *> bars = w.findChildren<NoticeForm *>();
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0]->parentWidget(), child<QWidget>(w, "tab_MsgScreen"));
    EXPECT_EQ(bars[0]->pos(), QPoint(0, 0));
    EXPECT_TRUE(bars[0]->isVisible());

    log.clear();
    bars[0]->slot_edit();
    EditNocticeFrom *editor = bars[0]->editor();
    ASSERT_NE(editor, nullptr);
    child<QTextEdit>(*editor, "textEdit")->setPlainText(QStringLiteral("明天交作业"));
    child<QPushButton>(*editor, "pushButton_notice")->click();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ReportSendNotice 明天交作业"});
}

// A sound engine without devices, for the device test dialog.
class SilentAudio : public SystemSettingAudio
{
public:
    int micVolume() override { return 0; }
    int micVolumeAsSet() override { return 0; }
    void setMicVolume(int) override {}
    int speakerVolume() override { return 0; }
    void setSpeakerVolume(int) override {}
    void micTestStart(int) override {}
    void micTestStop() override {}
    void speakerTestStart(int) override {}
    void speakerTestStop() override {}
    QStringList captureDeviceNames() override { return {}; }
    QStringList renderDeviceNames() override { return {}; }
    QStringList videoDeviceNames() override { return {}; }
    void setSystemSoundCapture(bool) override {}
    bool isSystemSoundCapture() override { return false; }
};

TEST_F(ClassHallMembersTest, TheDeviceTestUnpinsThePinnedWindowAndGoesWithIt)
{
    SilentAudio audio;
    SystemSettingAudio::install(&audio);
    for (bool pinned : {true, false}) {
        SCOPED_TRACE(pinned);
        auto *w = new ClassHallForm(record(0, false, 1));
        w->show();
        if (pinned) {
            child<QCheckBox>(*w, "checkBox_Sticky")->setChecked(true);
            w->on_checkBox_Sticky_clicked(true);
        }
        const Qt::WindowFlags before = w->windowFlags();
        child<QToolButton>(*w, "toolButton_soundTest")->click();
        EXPECT_EQ(bool(w->windowFlags() & Qt::WindowStaysOnTopHint), false);
        if (!pinned) {
            EXPECT_EQ(w->windowFlags(), before);
        }
        EXPECT_TRUE(w->isVisible());
        const QList<AudioVideoSettingTest *> dialogs = shownTopLevels<AudioVideoSettingTest>();
        ASSERT_EQ(dialogs.size(), 1);
        QPointer<AudioVideoSettingTest> dialog = dialogs[0];
        EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
        // A second press replaces it.
        child<QToolButton>(*w, "toolButton_soundTest")->click();
        flushDeletes();
        EXPECT_TRUE(dialog.isNull());
        ASSERT_EQ(shownTopLevels<AudioVideoSettingTest>().size(), 1);
        dialog = shownTopLevels<AudioVideoSettingTest>()[0];
        delete w;
        EXPECT_TRUE(dialog.isNull()) << "the dialog goes with the window";
    }
    SystemSettingAudio::install(nullptr);
}

// ---------------------------------------------------------------------------
// With the IM stand-in's room rules

// The recording services, with the chat-room calls also made for real.
class RoomServices : public RecordingLessonServices
{
public:
    using RecordingLessonServices::RecordingLessonServices;
    void getMembersOnline(qint64 roomId) override
    {
        RecordingLessonServices::getMembersOnline(roomId);
        nim_varorudez::QXChatRoomManager::GetMembersOnlineAsync(roomId);
    }
    void sendAllMebTempMuteMsg(qint64 roomId, const std::string &attach) override
    {
        RecordingLessonServices::sendAllMebTempMuteMsg(roomId, attach);
        nim_varorudez::QXChatRoomManager::SendAllMebTempMuteMsg(roomId, attach);
    }
    void setRoomMute(qint64 roomId, bool muted) override
    {
        RecordingLessonServices::setRoomMute(roomId, muted);
        nim_varorudez::QXChatRoomManager::SetRoomMuteAsync(roomId, muted);
    }
    void setMuteList(qint64 roomId, const std::string &account, bool set) override
    {
        RecordingLessonServices::setMuteList(roomId, account, set);
        nim_varorudez::QXChatRoomManager::SetMuteListAsync(roomId, account, set);
    }
    void kickMember(qint64 roomId, const std::string &account, const std::string &notifyExt) override
    {
        RecordingLessonServices::kickMember(roomId, account, notifyExt);
        nim_varorudez::QXChatRoomManager::KickMemberAsync(roomId, account, notifyExt);
    }
};

class ClassHallRoomRulesTest : public ClassHallMembersTest
{
protected:
    void SetUp() override
    {
        ClassHallMembersTest::SetUp();
        LessonServices::setInstance(&roomServices);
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
        nim_varorudez::QXLoginManager::DoLogin(account, kPassword);
        ASSERT_TRUE(nim::NimScript::waitIdle());
        nim_varorudez::QXChatRoomManager::Enter(kRoom);
        ASSERT_TRUE(pumpUntil([&] { return !roomLog.linesOf("GetMembersOnlineAsync").empty(); }));
        ASSERT_TRUE(pumpUntil([&] { return rows(w).size() == 3; }));
    }

    static constexpr const char *kPassword = "im-password-1";
    CallLog roomLog;
    RoomServices roomServices{roomLog};
};

TEST_F(ClassHallRoomRulesTest, ACreatorRemovesTheUserWhoSeesTheNoticeThenTheWindowCloses)
{
    nim_chatroom::ChatRoomScript::addRoom(kRoom, "课堂", "100001");
    roomServices.id = kStudent;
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

    teacher.kick(kRoom, "200001");
    ASSERT_TRUE(pumpUntil([] { return shownBoxes().size() == 1; }));
    ASSERT_TRUE(other.waitForNotification(313, "200001"));
    EXPECT_EQ(boxText(shownBoxes()[0]), QStringLiteral("您已被管理员踢出教室！"));
    EXPECT_EQ(closes, 0);
    roomLog.clear();
    child<QPushButton>(*shownBoxes()[0], "pushButton_cancel")->click();
    ASSERT_TRUE(pumpUntil([&] { return w.isNull(); }));
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(roomLog.linesOf("Exit").empty()) << "the room was left already";
}

TEST_F(ClassHallRoomRulesTest, TheCreatorMutesAPeerAndAllWhileAnOrdinaryMembersKickIsRefused)
{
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
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data(MemberListItemModel::MemberAccidRole).toString() == QStringLiteral("300001"))
            row = r;
    ASSERT_GE(row, 0);
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->visualRect(model->index(row, 0)).center());
    ASSERT_EQ(shownTopLevels<PersonnelOperatForm>().size(), 1);
    emit shownTopLevels<PersonnelOperatForm>()[0]->signal_buttonClicked(0);
    EXPECT_TRUE(student.waitForNotification(305, "300001"));

    // Mute all: the message reaches the peers, whose chat the room refuses.
    child<QPushButton>(w, "pushButton_forbidden")->click();
    ASSERT_TRUE(student.waitForMessage([](const nim_chatroom::ChatRoomMessage &m) { return m.msg_attach == "7"; }));
    ASSERT_TRUE(nim::NimScript::waitIdle());
    student.sendRoomMsg(kRoom, nim_chatroom::kNIMChatRoomMsgTypeText, "还能说话吗");
    EXPECT_TRUE(student.peer().waitFor([](const nim::NimInboxEntry &e) {
        return e.kind == "nim_chatroom_reg_send_msg_arc_cb" && e.json.find("\"error_code\":13006") != std::string::npos;
    }));
    child<QPushButton>(w, "pushButton_forbidden")->click();
    ASSERT_TRUE(student.waitForMessage([](const nim_chatroom::ChatRoomMessage &m) { return m.msg_attach == "8"; }));
    ASSERT_TRUE(nim::NimScript::waitIdle());
    student.sendRoomMsg(kRoom, nim_chatroom::kNIMChatRoomMsgTypeText, "能了");
    EXPECT_TRUE(other.waitForMessage([](const nim_chatroom::ChatRoomMessage &m) { return m.msg_attach == "能了"; }));
}

TEST_F(ClassHallRoomRulesTest, AnOrdinaryMembersKickIsRefusedAndOnlyLogged)
{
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
    ASSERT_TRUE(pumpUntil([&] {
        return capture.mentions(
            QStringLiteral("IM 聊天室回调模块，异步提出成员回调   Roomid =%1 errorcode=403").arg(kRoom));
    }));
    ASSERT_TRUE(nim::NimScript::waitIdle());
    EXPECT_EQ(nim_chatroom::ChatRoomScript::present(kRoom),
              (std::vector<std::string>{"100001", "200001", "300001"}));
    EXPECT_TRUE(teacher.notifications().empty() || teacher.notifications().back().id != 313);
    EXPECT_EQ(rows(w).size(), 3);
}

} // namespace
