/*
 * Builds chat room member records and notifications with fixed defaults and delivers them through
 * the chat room callback singleton's signals, the way the IM layer reports room events to the
 * lesson window. The fixture then reads the window back: member rows from the list model's account
 * and muted roles, the member tab's count, the chat text and whether input is open. Top-level
 * search helpers find visible windows by type. TearDown deletes the popup and add-friend windows
 * and flushes deferred deletions before the base teardown, so no such window outlives its test.
 */
#pragma once

// The fixture of the lesson window's member tests (ClassHallMembers*Test.cpp):
// chat-room member records and notifications, the member list's rows and the
// window's popups.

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

namespace classhall_members {

using nim_chatroom::ChatRoomMemberInfo;
using nim_chatroom::ChatRoomNotification;
using nim_varorudez::ChatRoomCallback;

// The chat room callback singleton whose signals the tests emit as the IM layer would.
inline ChatRoomCallback *relay()
{
    return ChatRoomCallback::GetInstance();
}

// Every record belongs to kRoom; the defaults describe an unmuted member with type 0 and state 1,
// the state the list tests keep as online.
inline ChatRoomMemberInfo member(const std::string &account, const std::string &nick, int type = 0, int state = 1,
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

// The operator defaults to account 100001.
inline ChatRoomNotification notification(int id, const std::vector<std::string> &ids,
                                         const std::vector<std::string> &nicks, const std::string &op = "100001",
                                         const std::string &opNick = "王老师")
{
    ChatRoomNotification n;
    n.id = id;
    n.operator_id = op;
    n.operator_nick = opNick;
    n.target_ids = ids;
    n.target_nicks = nicks;
    return n;
}

inline void flushDeletes()
{
    // Delivers only the pending DeferredDelete events of every object, so widgets given to
    // deleteLater are gone without running the whole event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Hidden windows of the type are left out, so a popup that hid itself is not counted.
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
    // Deletes each window of the type, hidden or shown; topLevelWidgets returns a list by value,
    // so deleting inside the loop does not disturb the iteration.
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

    // The room argument lets a test send a list for another room, which the window must ignore.
    static void members(std::list<ChatRoomMemberInfo> list, int64_t room = kRoom)
    {
        emit relay()->signal_ChatRoomMembersCallBack(room, list);
    }
    static void notify(const ChatRoomNotification &n, int64_t room = kRoom)
    {
        emit relay()->signal_ChatRoomNotifyCallBack(n, room);
    }
    // Tab 1 is the member tab, whose text carries the row count.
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
        // An empty text gives an empty list rather than one empty line.
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    static bool inputOpen(ClassHallForm &w)
    {
        // Open means both the input box and the send button are enabled.
        return child<QWidget>(w, "textEdit_information")->isEnabled() && child<QWidget>(w, "pushButton_send")->isEnabled();
    }
    static QString inputText(ClassHallForm &w) { return child<QTextEdit>(w, "textEdit_information")->toPlainText(); }
};

} // namespace classhall_members
