// The main panel's friend tab, chat windows, system messages and the IM
// windows it opens (see MainForm.cpp for the list of the class's files).

#include "Form/MainForm.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QScrollBar>
#include <QTimer>

#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/myTreeItem.h"
#include "CustomControls/myTreeWidget.h"
#include "Form/ChatForm.h"
#include "Form/FindForm.h"
#include "UiShared/FormSession.h"
#include "Form/FriendsItem.h"
#include "Form/MainFormIm.h"
#include "Form/MsgVeirfy.h"
#include "Form/PersonalDataForm.h"
#include "IMtool/callback/friend_callback.h"
#include "IMtool/callback/login_callback.h"
#include "IMtool/callback/sysmsg_callback.h"
#include "IMtool/callback/talk_callback.h"
#include "IMtool/callback/team_callback.h"
#include "IMtool/callback/user_callback.h"
#include "platform/nim/NimClientDef.h"
#include "platform/nim/NimSysMsgDef.h"
#include "platform/nim/NimTalkDef.h"
#include "platform/nim/NimUserDef.h"
#include "platform/nim/NimFriendDef.h"
#include "ui_MainForm.h"

// ---------------------------------------------------------------------------
// Friends, search, messages: the IM windows fill these in.

void MainForm::slot_GetFriendListCallBack(const nim::NIMResCode code, std::list<std::string> &accids)
{
    // A retired panel asks the IM layer (now the next session's) nothing.
    if (code != nim::kNIMResSuccess || imStopped)
        return;
    // A new list replaces the old one once its name cards come (a second
    // list after a re-login of the IM service duplicates nothing); until
    // then the friends known stay known, so that a message meanwhile finds
    // its friend.
    friendListComing.clear();
    for (const std::string &accid : accids)
        friendListComing.insert(QString::fromStdString(accid));
    if (friendListComing.isEmpty())
        replaceFriendRecords();

    const std::size_t kBatch = 150;
    std::list<std::string> batch;
    for (const std::string &accid : accids) {
        batch.push_back(accid);
        if (batch.size() == kBatch) {
            MainFormIm::instance()->getUserNameCardOnline(batch);
            batch.clear();
        }
    }
    if (!batch.empty())
        MainFormIm::instance()->getUserNameCardOnline(batch);
}

void MainForm::replaceFriendRecords()
{
    friendListComing.clear();
    if (friendGroup)
        friendGroup->clearWidgets();
    for (FriendsItem *row : qAsConst(friendItems))
        row->deleteLater();
    friendItems.clear();
    friendInfos.clear();
    friendRowInfos.clear();
    friendAccounts.clear();
    friendRowsWanted = 0;
    friendSearchKeys.clear();
    friendSearchKeysStale = false;
}

void MainForm::slot_GetUserNameCardCallBack(const std::list<nim::UserNameCard> &cards)
{
    // Late cards of a retired panel would reach the next account's record.
    if (imStopped)
        return;
    // The first cards of a new list replace the friends of the last one.
    for (const nim::UserNameCard &card : cards) {
        if (friendListComing.contains(QString::fromStdString(card.accid()))) {
            replaceFriendRecords();
            break;
        }
    }
    const int before = friendRowInfos.size();
    bool unread = false;
    for (const nim::UserNameCard &card : cards) {
        const QString accid = QString::fromStdString(card.accid());
        // One row per account, also when a card comes twice.
        if (accid.isEmpty() || friendAccounts.contains(accid))
            continue;
        friendAccounts.insert(accid);
        ClientProtocol::Friendinfo info;
        info.accid = accid;
        info.icon = QString::fromStdString(card.icon());
        info.nickname = QString::fromStdString(card.name());
        info.signature = QString::fromStdString(card.sign());
        // The remark before the record is kept, so that the session's list
        // (the group builder's source) carries it too.
        const std::optional<nim::FriendProfile> profile = MainFormIm::instance()->findFriendProfile(card.accid());
        if (profile && !profile->alias().empty())
            info.remark = QString::fromStdString(profile->alias());
        friendInfos.append(info);
        friendRowInfos.append(info);
        // A message that came before its friend's record is unread now; its
        // row shows the dot when it is made.
        if (messagesWithoutRow.remove(accid)) {
            unreadFriends.insert(accid);
            unread = true;
        }
    }
    fillFriendRows();
    if (unread && !msgTipTimer->isActive())
        msgTipTimer->start(300);
    // The search's texts grow with the list, so that the first keystroke
    // after the sign-in has nothing to build.
    if (!friendSearchKeysStale && friendSearchKeys.size() == before) {
        for (int i = before; i < friendRowInfos.size(); ++i)
            friendSearchKeys << friendSearchKey(friendRowInfos.at(i));
    } else {
        friendSearchKeysStale = true;
    }
    formSession()->setFriendList(friendInfos);
}

int MainForm::friendPageRows() const
{
    // Rows the tab shows at once; before the panel is laid out, its
    // designed height.
    const int height = qMax(ui->listWidget_friendList->viewport()->height(), 446);
    return (height + 59) / 60;
}

void MainForm::fillFriendRows()
{
    if (fillingFriends || !friendGroup)
        return;
    // What the tab shows (nothing while the group is closed) and a page.
    const int page = friendPageRows();
    const int wanted = qMax(friendRowsWanted, friendGroup->isOpen() ? 2 * page : page);
    const int target = qMin(friendRowInfos.size(), wanted);
    if (target <= friendItems.size())
        return;
    fillingFriends = true;
    friendGroup->beginFill();
    while (friendItems.size() < target) {
        const ClientProtocol::Friendinfo &info = friendRowInfos.at(friendItems.size());
        auto *row = new FriendsItem(info, friendGroup->body());
        row->installEventFilter(this);
        connect(row, &FriendsItem::signal_chatForm, this, &MainForm::slot_chatForm);
        connect(row, &FriendsItem::signal_deleteFriendItem, this, &MainForm::slot_deletechatFrom);
        // A message that came before the row was made still shows its dot.
        if (unreadFriends.count(info.accid) || unreadUntilShown.contains(info.accid))
            row->slot_receivedMsgRemind();
        friendItems.append(row);
        friendGroup->addWidget(row);
    }
    friendGroup->endFill();
    fillingFriends = false;
}

void MainForm::onFriendListScrolled()
{
    if (friendItems.size() >= friendRowInfos.size())
        return;
    const QScrollBar *bar = ui->listWidget_friendList->verticalScrollBar();
    if (bar->value() + bar->pageStep() < bar->maximum())
        return;
    friendRowsWanted = qMax(friendRowsWanted, friendItems.size()) + friendPageRows();
    fillFriendRows();
}

void MainForm::removeFriendRows(const QString &accid)
{
    for (int i = friendRowInfos.size() - 1; i >= 0; --i) {
        if (friendRowInfos.at(i).accid != accid)
            continue;
        friendRowInfos.removeAt(i);
        friendSearchKeysStale = true;
        unreadFriends.erase(accid);
        unreadUntilShown.remove(accid);
        if (i >= friendItems.size())
            continue;
        FriendsItem *row = friendItems.takeAt(i);
        if (friendGroup)
            friendGroup->removeWidget(row);
        // The row may be the sender of the signal that got here.
        row->hide();
        row->deleteLater();
    }
    friendAccounts.remove(accid);
}
FriendsItem *MainForm::friendRow(const QString &accid) const
{
    for (FriendsItem *row : friendItems)
        if (row->friendInfo().accid == accid)
            return row;
    return nullptr;
}

ChatForm *MainForm::chatWindow(const QString &accid) const
{
    return chatForms.value(accid).data();
}

QStringList MainForm::unreadAccounts() const
{
    QStringList out;
    for (const QString &accid : unreadFriends)
        out << accid;
    return out;
}

bool MainForm::isBlinking() const
{
    return msgTipTimer && msgTipTimer->isActive();
}

void MainForm::activateFirstUnread()
{
    if (unreadFriends.empty())
        return;
    const QString accid = *unreadFriends.begin();
    activatingUnread = true;
    if (FriendsItem *row = friendRow(accid)) {
        row->activate(); // comes back to slot_chatForm with the friend
    } else {
        // A friend whose row is not made yet: the same road, by its record.
        for (const ClientProtocol::Friendinfo &info : qAsConst(friendRowInfos)) {
            if (info.accid == accid) {
                slot_chatForm(info);
                break;
            }
        }
    }
    activatingUnread = false;
    // Taken out afterwards, so that the opening knew it was unread.
    unreadFriends.erase(accid);
}

void MainForm::stopBlinkIfDone()
{
    if (!sysMsgPending && unreadFriends.empty() && msgTipTimer && msgTipTimer->isActive()) {
        msgTipTimer->stop();
        if (trayIcon)
            trayIcon->setIcon(logoIcon);
    }
}

void MainForm::slot_chatForm(ClientProtocol::Friendinfo friendInfo)
{
    const QString accid = friendInfo.accid;
    // The friend being opened is read, once the window shows his messages:
    // until then his dot stays (the row's own click cleared it).
    const bool unread = unreadFriends.erase(accid) > 0 || unreadUntilShown.contains(accid);
    auto keepMark = [&](ChatForm *chat) {
        if (!unread || chat->conversationShown())
            return;
        unreadUntilShown.insert(accid);
        if (FriendsItem *row = friendRow(accid))
            row->slot_receivedMsgRemind();
    };
    if (ChatForm *chat = chatWindow(accid)) {
        chat->slot_ReshowMaximized();
        chat->hide();
        chat->show();
        keepMark(chat);
        return;
    }
    chatForms.remove(accid);
    auto *chat = new ChatForm(friendInfo, nullptr);
    chatForms.insert(accid, chat);
    chat->show();
    connect(chat, &ChatForm::signal_close, this, &MainForm::slot_closeChatFrom);
    connect(chat, &ChatForm::signal_changeItemRemark, this, &MainForm::slot_changeItemRemark);
    connect(chat, &ChatForm::signal_conversationShown, this, [this](QString shown) { onConversationShown(shown); });
    keepMark(chat);

    if (!activatingUnread)
        activateFirstUnread();
    stopBlinkIfDone();
}

void MainForm::onConversationShown(const QString &accid)
{
    if (!unreadUntilShown.remove(accid))
        return;
    if (FriendsItem *row = friendRow(accid))
        row->clearMsgRemind();
}

void MainForm::slot_closeChatFrom(QString accid)
{
    // Reported by the window itself: out of the map now, deleted later.
    QPointer<ChatForm> chat = chatForms.take(accid);
    // Messages that came while its read was on its way go with the window
    // unseen; they are in the store its next opening reads.
    const bool waiting = chat && chat->hasWaitingMessages();
    if (chat)
        chat->deleteLater();
    // Closed before it showed the messages of its unread mark, or those
    // that came meanwhile: still unread.
    if (unreadUntilShown.remove(accid) || waiting)
        markUnread(accid);
}
void MainForm::slot_changeItemRemark(ClientProtocol::Friendinfo friendInfo, QString remark)
{
    for (FriendsItem *row : qAsConst(friendItems))
        if (row->friendInfo().accid == friendInfo.accid)
            row->slot_changeRemrk(friendInfo, remark);
    for (ClientProtocol::Friendinfo &info : friendRowInfos)
        if (info.accid == friendInfo.accid)
            info.remark = remark;
    friendSearchKeysStale = true;
}

void MainForm::slot_deletechatFrom(ClientProtocol::Friendinfo friendInfo)
{
    removeFriendRows(friendInfo.accid);
    if (!imStopped)
        MainFormIm::instance()->friendDelete(friendInfo.accid.toUtf8().toStdString());
}
void MainForm::slot_ReceiveMsgAckCallBack(const nim::IMMessage &msg)
{
    // A retired panel belongs to no session: the next panel takes it.
    if (imStopped)
        return;
    const QString accid = QString::fromStdString(msg.from_id);
    if (ChatForm *chat = chatWindow(accid)) {
        chat->showReceived(msg);
        return;
    }
    // Not (yet) a friend of the list: kept until a record for the account
    // comes (the message itself is in the local store his window reads).
    if (!friendAccounts.contains(accid)) {
        messagesWithoutRow.insert(accid);
        return;
    }
    markUnread(accid);
}

void MainForm::markUnread(const QString &accid)
{
    if (FriendsItem *row = friendRow(accid))
        row->slot_receivedMsgRemind();
    unreadFriends.insert(accid);
    if (!msgTipTimer->isActive())
        msgTipTimer->start(300);
}
void MainForm::slot_RecviceSysMsgCallBack(const nim::SysMessage &msg)
{
    if (imStopped)
        return;
    if (msgVeirfy && msgVeirfy->addMsgItem(msg)) {
        sysMsgPending = true;
        if (!msgTipTimer->isActive())
            msgTipTimer->start(300);
        return;
    }
    // A friend-deleted message: the friend's rows go (the IM side already
    // knows).
    removeFriendRows(QString::fromStdString(msg.from_account));
}

void MainForm::slot_QueryMsgCallBack(int unreadCount, const std::list<nim::SysMessage> &msgs)
{
    if (imStopped)
        return;
    if (msgVeirfy)
        msgVeirfy->setMsgList(unreadCount, msgs);
}

void MainForm::slot_showMsgVeirfy()
{
    sysMsgPending = false;
    if (!msgVeirfy || msgVeirfy->isVisible() || imStopped)
        return;
    MainFormIm *im = MainFormIm::instance();
    im->sysMsgReadAll();
    im->sysMsgQuery(20, sysMsgQueryTime);
    msgVeirfy->show();
    stopBlinkIfDone();
}
void MainForm::slot_RecviceSysmsgAddFriendCallBack(const nim::SysMessage &msg)
{
    // Only a friend request that asks for an answer (type 5, "vt" 2) goes to
    // the box; anything else, a broken attachment included, is dropped.
    if (msg.msg_type != nim::kNIMSysMsgTypeFriendAdd || !msgVeirfy || imStopped)
        return;
    QJsonParseError error;
    const QJsonDocument attach = QJsonDocument::fromJson(QByteArray::fromStdString(msg.attach), &error);
    if (error.error != QJsonParseError::NoError || !attach.isObject())
        return;
    const QJsonValue vt = attach.object().value(QStringLiteral("vt"));
    if (!vt.isDouble() || vt.toDouble() != nim::kNIMVerifyTypeAsk)
        return;
    msgVeirfy->addMsgItem(msg);
}
void MainForm::slot_showPersonalDataForm()
{
    if (personalDataForm) {
        personalDataForm->hide();
        personalDataForm->deleteLater();
    }
    auto *form = new PersonalDataForm(formSession()->idText(), nullptr);
    personalDataForm = form;
    form->move(x() - form->width() + 18, y());
    // Modal without a nested event loop: this panel's slots are also reached
    // through blocking deliveries from the link and IM threads, which must
    // not wait on a loop the user keeps open.
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
}

void MainForm::slot_showFindForm()
{
    if (findForm) {
        findForm->hide();
        findForm->deleteLater();
    }
    findForm = new FindForm(nullptr);
    findForm->show();
}

PersonalDataForm *MainForm::personalDataWindow() const
{
    return personalDataForm;
}

FindForm *MainForm::findWindow() const
{
    return findForm;
}
void MainForm::slot_msgTip()
{
    // The count goes on across blinks: a new blink starts where the last left.
    if (trayIcon)
        trayIcon->setIcon(msgTipCount % 2 == 0 ? logoIcon : blankIcon);
    ++msgTipCount;
}

MsgVeirfy *MainForm::msgBox() const
{
    return msgVeirfy;
}
