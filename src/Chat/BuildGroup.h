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
// or remark, case-sensitive). Choosing a friend adds nobody (the rows'
// add signal reaches an empty slot); "提交" opens the group settings dialog,
// application-modal.
//
// Each list makes rows for what it shows and one page more; the rest follow
// as it is scrolled to its end, in the same order, so that thousands of
// friends open and filter at once.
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
    // Makes rows for friends[built..wanted) under header.
    void fillRows(myTreeItem *header, const FriendinfoList &friends, int &built, int wanted);
    void onListScrolled(myTreeWidget *list);
    int pageRows(const myTreeWidget *list) const;

    QPointer<GroupSetting> m_groupSetting;
    myTreeItem *m_friendHeader = nullptr;
    myTreeItem *m_findHeader = nullptr;
    FriendinfoList m_friends;
    FriendinfoList m_matches;
    int m_friendRowsBuilt = 0;
    int m_findRowsBuilt = 0;
    bool m_filling = false;

    QLineEdit *m_search = nullptr;
    QStackedWidget *m_pages = nullptr;
    myTreeWidget *m_userList = nullptr;
    myTreeWidget *m_findList = nullptr;
};
