#pragma once

#include <QList>
#include <QWidget>

#include "CommunicationWithServer/ClientProtocol.h"

class QAction;
class QByteArray;
class QCheckBox;
class QLabel;
class QMenu;
class QNetworkReply;
class QToolButton;
class RecPicToRound;

// One row of a group list (296×60): the group's round icon, its name and a
// second line, a check box and a checkable button. A right click offers the
// owner's or a member's menu, chosen once by comparing the signed-in user's
// id with the record's owner id; a double click or "发送群消息" hands a copy
// of the row's record on. Group texts are plain text.
class GroupItem : public QWidget
{
    Q_OBJECT
public:
    explicit GroupItem(ClientProtocol::Groupinfo info, QWidget *parent = nullptr);
    ~GroupItem() override;

    // The row's own copy: name, brief, field 0 and the icon key only.
    const ClientProtocol::Groupinfo &groupInfo() const { return m_info; }
    // The actions of the row's set, in menu order.
    QList<QAction *> menuActions() const { return m_actions; }
    // The row's context menu, without parent; the caller runs and deletes it.
    QMenu *createContextMenu();

    // Fetches the group icon through the shared head-image manager, keeps it
    // in "./GroupIcon" under the cache's safe name for the icon key, and shows it.
    void downloadIcon(const QString &url);

signals:
    void signal_groupChatForm(ClientProtocol::Groupinfo info);

public slots:
    void slot_sendMsg();
    void slot_InviteMember();
    void slot_GroupSetting();
    void slot_DissolveGroup();
    void slot_ShieldMsgeRemind();
    void slot_CheckGroupSetting();
    void slot_ExitGroup();
    // Downloads go through the shared manager, which handles its replies;
    // kept for callers that know the slot by name.
    void replyFinished(QNetworkReply *reply);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QAction *addAction(const QString &text, void (GroupItem::*slot)());
    void storeIcon(const QByteArray &body);

    RecPicToRound *m_icon = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_brief = nullptr;
    QCheckBox *m_checkBox = nullptr;
    QToolButton *m_toolButton = nullptr;
    QList<QAction *> m_actions;
    ClientProtocol::Groupinfo m_info;
};
