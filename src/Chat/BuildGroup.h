#pragma once

#include <QPointer>

#include "CommunicationWithServer/ClientProtocol.h"
#include "CustomControls/BaseDialog.h"

class GroupSetting;
class QLineEdit;
class QStackedWidget;
class myTreeItem;
class myTreeWidget;

// "创建群": the signed-in user's friends as they were when the dialog was
// made, under a "好友" header, filtered by a search text (accid, nickname
// or remark, case-sensitive). Choosing a friend adds nobody yet; "提交"
// opens the group settings dialog, application-modal.
class BuildGroup : public BaseDialog
{
    Q_OBJECT
public:
    explicit BuildGroup(QWidget *parent = nullptr);
    ~BuildGroup() override;

    // The settings dialog of the last "提交", if any.
    GroupSetting *groupSetting() const;
    // The friends that matched the last non-empty search, in list order.
    const FriendinfoList &matches() const { return m_matches; }

    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void slot_commit();
    void slot_clearLineEdit();
    void slot_textChanged();
    void slot_AddGroupItem(ClientProtocol::Friendinfo info);

private:
    void buildForm();
    void addFriendRows(myTreeItem *header, const FriendinfoList &friends);

    QPointer<GroupSetting> m_groupSetting;
    myTreeItem *m_friendHeader = nullptr;
    myTreeItem *m_findHeader = nullptr;
    FriendinfoList m_friends;
    FriendinfoList m_matches;

    QLineEdit *m_search = nullptr;
    QStackedWidget *m_pages = nullptr;
    myTreeWidget *m_userList = nullptr;
    myTreeWidget *m_findList = nullptr;
};
