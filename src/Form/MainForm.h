#pragma once

#include <QIcon>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QSet>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <list>
#include <set>
#include <string>

#include "CommunicationWithServer/ClientProtocol.h"
#include "CustomControls/BaseDialog.h"
#include "platform/nim/NimResCode.h"

namespace Ui {
class MainForm;
}
class BaseTipWidget;
class BuildGroup;
class ChatForm;
class ClassHallForm;
class ClassItem;
class FindForm;
class FriendsItem;
class MenuList;
class MsgVeirfy;
class PersonalDataForm;
class QNetworkReply;
class QTimer;
class TrayMenuWidget;
class myTreeItem;
class myTreeWidget;
namespace nim {
struct IMMessage;
struct KickoutRes;
struct SysMessage;
struct TeamInfo;
class UserNameCard;
} // namespace nim

// The main panel after a login: the user's head image, nick and signature,
// the search box, the class groups ("我的课程", "我的授课", "公开课"), the
// friend tab, the bottom bar and the tray icon. It owns the 60-second
// heartbeat, starts the IM layer and logs in to it, and opens the lesson
// window once the account session has confirmed an entry.
//
// The IM layer lives exactly as long as the panel's IM session: started in
// the constructor, logged out and shut down once, by the destructor or by
// the first road that ends the program (close button with "IsExit" on, tray
// exit, closeEvent, QCoreApplication::aboutToQuit).
class MainForm : public BaseDialog
{
    Q_OBJECT
public:
    explicit MainForm(QDialog *parent = nullptr);
    ~MainForm() override;

    // The panel is going (its owner deletes it later): logs out of the IM
    // service and shuts the IM layer down now, and stops the heartbeat and a
    // class-entry retry, so that nothing of this session reaches the link
    // or the IM layer of the next one.
    void retire();

    // The nickname the panel shows (before any shortening).
    QString nickname() const;

    // Whether the desktop has a tray; tests replace the check. Without a
    // tray, hiding would leave no way back: the panel minimises instead.
    static void setTrayAvailableCheck(std::function<bool()> check);
    static bool trayAvailable();

    // Where the edge hide puts a panel at topLeft of the given size on a
    // screen whose available area is available; topLeft itself when no
    // edge is touched (*hidden false).
    static QPoint edgeHidePosition(const QPoint &topLeft, const QSize &size, const QRect &available, bool *hidden);

    // What the nick and signature labels show for a text already elided to
    // their width: the first 8 (15) characters and "..." once it has 8 (15)
    // or more; the tool tip is then the elided text.
    static QString shortenedNick(const QString &elided, bool *cut);
    static QString shortenedSignature(const QString &elided, bool *cut);

    void changeThemeColor(const QString &color);
    void hideAtScreenEdge();

    // State, for the owner and tests.
    ClassHallForm *classHallWindow() const;
    QList<ClassItem *> classCards() const { return classItems; }
    myTreeItem *learningClassGroup() const { return learningGroup; }
    myTreeItem *teachingClassGroup() const { return teachingGroup; }
    myTreeItem *publicClassGroup() const { return publicGroup; }
    myTreeItem *friendListGroup() const { return friendGroup; }
    bool isEntryRetrying() const;
    int entryRetryTicks() const { return retryTicks; }
    BaseTipWidget *switchAccountBox() const;
    BaseTipWidget *entryFailedBox() const;
    QSystemTrayIcon *tray() const;
    bool isHiddenAtEdge() const { return hiddenAtEdge; }
    MsgVeirfy *msgBox() const;
    // The tray's popup menu (one from the start, a fresh one at every right
    // click) and the main menu of the last click on the settings button.
    TrayMenuWidget *trayMenuWidget() const;
    MenuList *mainMenu() const;
    // The friend rows made so far, in list order: the tab makes rows for
    // what it shows plus a page, and more as it scrolls or the group opens.
    QList<FriendsItem *> friendRows() const { return friendItems; }
    // Every friend of the tab, made or not, as its row shows it.
    FriendinfoList friendRowRecords() const { return friendRowInfos; }
    FriendinfoList friendRecords() const { return friendInfos; }
    ChatForm *chatWindow(const QString &accid) const;
    // The accounts with unread messages, in ascending order.
    QStringList unreadAccounts() const;
    bool isBlinking() const;
    // The profile window and the find window of the last opening.
    PersonalDataForm *personalDataWindow() const;
    FindForm *findWindow() const;
    BuildGroup *buildGroupWindow() const;

    // The contact groups "我的好友", "我的老师" and "我的同学", each with its
    // empty-state panel, added to the friend tab. Nothing in the program calls
    // it; it is built and tested on its own.
    void loadContactGroups();

    static const QString kSearchHint; // "搜索：课程、教室"

    // The matches of the last search and its two groups (null when that
    // group is not shown). Rows are made as the list shows them: the
    // number made so far per group is searchRowsBuilt().
    FriendinfoList searchFriendMatches() const { return searchFriends; }
    ClassroomList searchClassMatches() const { return searchClasses; }
    ClassroomList searchPublicMatches() const { return searchPublicCourses; }
    myTreeItem *searchFriendGroupItem() const { return searchFriendGroup; }
    myTreeItem *searchClassGroupItem() const { return searchClassGroup; }
    int searchRowsBuilt(const myTreeItem *group) const;

signals:
    void signal_switchAccount();
    void signal_close();

public slots:
    // Construction, IM and heartbeat.
    void slot_reportHeartBeat();
    void slot_LoginCallback(const nim::NIMResCode code);
    void slot_switchAccountWarinning();
    void slot_KickoutCallback(const nim::KickoutRes &res);
    void slot_GetAllTeamInfoCallBack(int teamCount, const std::list<nim::TeamInfo> &teams);
    void slot_reLoginIM();
    void slot_reportOnLineNum(int num, QString text);
    void slot_onLineStatus();
    void slot_onlineStatusSet(int status);
    void slot_popFrom();

    // Class groups, public courses and the road into a lesson.
    void slot_classHall(ClientProtocol::ClassroomIdentify classroom);
    void slot_RepostClassReq();
    void slot_JoinClass(ClientProtocol::ClassroomIdentify classroom);
    void slot_classHallClose();
    void slot_AddPublicClass(ClientProtocol::ClassroomIdentify &classroom);
    void slot_classStatusChange(ClientProtocol::ClassRoomStatus status);
    void slot_reportclassstatus(int classId, bool on);
    void slot_apply();
    void slot_cancelCollectiom();
    void slot_requestNextPublicPage();

    // Friends, search, messages and chat windows: filled by the IM windows.
    void slot_GetFriendListCallBack(const nim::NIMResCode code, std::list<std::string> &accids);
    void slot_GetUserNameCardCallBack(const std::list<nim::UserNameCard> &cards);
    void slot_chatForm(ClientProtocol::Friendinfo friendInfo);
    void slot_closeChatFrom(QString accid);
    void slot_changeItemRemark(ClientProtocol::Friendinfo friendInfo, QString remark);
    void slot_deletechatFrom(ClientProtocol::Friendinfo friendInfo);
    void slot_ReceiveMsgAckCallBack(const nim::IMMessage &msg);
    void slot_RecviceSysMsgCallBack(const nim::SysMessage &msg);
    void slot_QueryMsgCallBack(int unreadCount, const std::list<nim::SysMessage> &msgs);
    void slot_showMsgVeirfy();
    void slot_RecviceSysmsgAddFriendCallBack(const nim::SysMessage &msg);
    void slot_textChanged();
    void slot_showPersonalDataForm();
    void slot_showFindForm();
    void slot_msgTip();
    // Nothing in the program connects these two: the group builder, and a
    // downloaded own picture stored as "./FriendIcon/my.png". Both are built
    // and tested on their own.
    void slot_showBuildGroupFrom();
    void replyFinished(QNetworkReply *reply);

    // Panel behaviour.
    void slot_close();
    void slot_min();
    void slot_mainTop(bool onTop);
    void slot_showMenuList();
    void slot_closeSearchWidget();
    void onSystemTrayIconClicked(QSystemTrayIcon::ActivationReason reason);
    // 0 opens the panel, 1 ends the program; the tray menu's actions.
    void slot_trayAction(int action);
    void slot_iconTrayStatus(bool online);
    void slot_MsgChanged();
    void slot_changeNick();
    void slot_changeSignature();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void loadClassGroups();
    // The IM relay objects' signals to this panel's slots.
    void connectImRelays();
    myTreeItem *addGroup(myTreeWidget *list, const QString &title);
    ClassItem *addCard(myTreeItem *group, const ClientProtocol::ClassroomIdentify &classroom, bool filtered);
    void showUserTexts();
    void resetSearchBox();
    void stopEntryRetry();
    void giveUpEntryRetry();
    void closeLessonWindow();
    void dropTrayIcon();
    // Takes the rows of the account out of the friend group and lets them go.
    void removeFriendRows(const QString &accid);
    FriendsItem *friendRow(const QString &accid) const;
    // Makes the friend rows the tab can show now, plus a page below.
    void fillFriendRows();
    void onFriendListScrolled();
    int friendPageRows() const;
    // Opens the chat of the first unread account (its row handled as if
    // double-clicked) and takes the account out.
    void activateFirstUnread();
    // A message of the account waits to be read: its dot, the blink.
    void markUnread(const QString &accid);
    // The friends of the last list are replaced by the new list's name cards.
    void replaceFriendRecords();
    // A chat window has shown its conversation, or is closed: the unread
    // mark its opening kept goes, or waits again.
    void onConversationShown(const QString &accid);
    // Stops the tray blink once nothing is unread or pending.
    void stopBlinkIfDone();
    // Logs out and shuts the IM layer down, once.
    void stopIm();
    // The end of the program by the panel: IM first, then the event loop.
    void quitProgram();
    // Makes the rows of the search groups that the list can show now, plus
    // a page below; the rest follow as the list scrolls.
    void fillSearchRows();
    // The text the search matches one friend on.
    static QString friendSearchKey(const ClientProtocol::Friendinfo &f);
    // Empties listWidget_search and forgets its groups.
    void clearSearchList();
    void onSearchScrolled();
    int searchPageRows() const;
    Qt::WindowFlags panelFlags() const;
    static Qt::WindowFlags taskbarFlags();

    Ui::MainForm *ui;
    QTimer *heartbeatTimer = nullptr;
    QPointer<QTimer> entryRetryTimer;
    QTimer *msgTipTimer = nullptr;
    int msgTipCount = 0;
    QPointer<QSystemTrayIcon> trayIcon;
    QIcon logoIcon;
    QIcon offlineIcon;
    QIcon blankIcon;
    // The session's learning and teaching lists, copied at construction.
    ClassroomList learningClasses;
    ClassroomList teachingClasses;
    QList<ClassItem *> classItems;
    myTreeItem *learningGroup = nullptr;
    myTreeItem *teachingGroup = nullptr;
    myTreeItem *publicGroup = nullptr;
    myTreeItem *friendGroup = nullptr;
    ClientProtocol::ClassroomIdentify pendingClass;
    QPointer<ClassHallForm> classHallForm;
    QPointer<BaseTipWidget> switchAccountTip;
    QPointer<BaseTipWidget> entryFailedTip;
    QPointer<MsgVeirfy> msgVeirfy;
    QPointer<TrayMenuWidget> trayMenu;
    QPointer<MenuList> menuList;
    QPointer<PersonalDataForm> personalDataForm;
    QPointer<FindForm> findForm;
    QPointer<BuildGroup> buildGroup;
    // The friend rows of friendGroup in name-card order, and one record per
    // name card of the current friend list.
    QList<FriendsItem *> friendItems;
    FriendinfoList friendInfos;
    // One record per friend row, made or not (the made rows are its first
    // friendItems.size() entries), and their accounts.
    FriendinfoList friendRowInfos;
    QSet<QString> friendAccounts;
    int friendRowsWanted = 0;
    bool fillingFriends = false;
    // One chat window per IM account.
    QMap<QString, QPointer<ChatForm>> chatForms;
    // Accounts whose messages arrived while their window was closed. Keyed
    // by account, never by row: a row deleted meanwhile is looked up, not
    // touched.
    std::set<QString> unreadFriends;
    bool activatingUnread = false; // one unread friend per activation
    // Opened from an unread mark whose window has not shown its conversation
    // yet: the dot stays until it has, and comes back as unread if the
    // window closes first.
    QSet<QString> unreadUntilShown;
    // Accounts with messages but no friend record (not, or not yet, in the
    // list): unread once their record comes.
    QSet<QString> messagesWithoutRow;
    // The accounts of a friend list whose name cards have not come yet: the
    // friends known so far stay until the first of them comes.
    QSet<QString> friendListComing;
    bool sysMsgPending = false;
    qint64 sysMsgQueryTime = 0;
    // What the search matches friends on, one text per row of friendItems
    // (account, nickname and remark joined); rebuilt when stale.
    QStringList friendSearchKeys;
    bool friendSearchKeysStale = true;
    // Search results, and how far their rows are made.
    FriendinfoList searchFriends;
    ClassroomList searchClasses;
    ClassroomList searchPublicCourses;
    ClassroomList publicCourses;
    // Owned by listWidget_search; cleared with it (clearSearchList).
    myTreeItem *searchFriendGroup = nullptr;
    myTreeItem *searchClassGroup = nullptr;
    int searchFriendRowsBuilt = 0;
    int searchClassRowsBuilt = 0;
    int searchRowsWanted = 0; // rows (headers included) to have made
    bool fillingSearch = false;
    bool hiddenAtEdge = false;
    QPoint positionBeforeHide;
    int retryTicks = 0;
    bool imStopped = false;
    QString fullNickname;
};
