#pragma once

#include <QPointer>
#include <QWidget>

#include "CommunicationWithServer/ClientProtocol.h"

class QCheckBox;
class QLabel;
class QMenu;
class RecPicToRound;
class RemarkHint;

// One row of the friend tab (304×60): the head image, the remark or else the
// nickname, the signature and a red unread dot. A right click offers "发送消息",
// "修改备注", "删除好友" and "举报"; a double click opens the chat.
//
// The rows carry no style sheets of their own: whoever holds them gives their
// parent sharedStyleSheet() once, so that thousands of rows share one parsed sheet.
// Peer texts are plain text.
class FriendsItem : public QWidget
{
    Q_OBJECT
public:
    explicit FriendsItem(const ClientProtocol::Friendinfo &info, QWidget *parent = nullptr);
    ~FriendsItem() override;

    // The look of every row, for the widget that holds them.
    static QString sharedStyleSheet();

    const ClientProtocol::Friendinfo &friendInfo() const { return m_info; }

    // What a double click does: clears the dot, asks for the chat.
    void activate();
    // Clears the dot alone (its messages have been shown).
    void clearMsgRemind();

    // The row's context menu, without parent; the caller runs and deletes it.
    QMenu *createContextMenu();
    RemarkHint *remarkPopup() const;

    // Downloads the head image into "./FriendIcon/" and shows it. Nothing in
    // the program calls it: rows take their pictures from the shared cache.
    void downloadFriendIcon(const QString &url);

signals:
    void signal_chatForm(ClientProtocol::Friendinfo info);
    void signal_deleteFriendItem(ClientProtocol::Friendinfo info);

public slots:
    void slot_sendMsg();
    void slot_changeRemarkPopFrom();
    void slot_deleteFriend();
    void slot_report();
    void slot_receivedMsgRemind();
    // The record argument is not used: callers pick the row by account.
    void slot_changeRemrk(ClientProtocol::Friendinfo info, QString remark);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void showName(const QString &name);

    ClientProtocol::Friendinfo m_info;
    QAction *m_sendAction;
    QAction *m_deleteAction;
    QAction *m_remarkAction;
    QAction *m_reportAction;
    QPointer<RemarkHint> m_remarkHint;
    RecPicToRound *m_icon;
    QLabel *m_nick;
    QLabel *m_signature;
    QCheckBox *m_dot;
};
