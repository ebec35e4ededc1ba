#pragma once

#include <QPointer>

#include <list>
#include <string>

#include "CommunicationWithServer/ClientProtocol.h"
#include "CustomControls/BaseDialog.h"

class AddFriend;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class RecPicToRound;
namespace nim {
class UserNameCard;
}

// "查找界面": looks another user up by IM account and offers "加好友" on the
// name card that comes back. Pages: 0 idle, 1 the person's card, 2 a group
// card, 3 waiting (never selected), 4 not found. The group half is hidden.
//
// The search text goes out as typed (untrimmed, empty allowed). Only the
// answer for the account asked last is shown: other windows ask single cards
// too. The user's own card shows without "加好友".
class FindForm : public BaseDialog
{
    Q_OBJECT
public:
    explicit FindForm(QWidget *parent = nullptr);
    ~FindForm() override;

    // The add-friend dialog opened last, or null.
    AddFriend *addFriendDialog() const;
    const ClientProtocol::Friendinfo &foundPerson() const { return m_person; }

public slots:
    void slot_closeSearchText();
    void slot_findItem();
    void OnlyCheckedGourp();
    void OnlyCheckedPerson();
    void slot_showAddFriend();
    void slot_showAddGroup();
    void slot_FindFriendCardCallBack(const std::list<nim::UserNameCard> &cards);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildCard(int n, const QString &addText, const char *addStyle);

    bool m_groupFound = false;
    QPointer<AddFriend> m_addFriend;
    ClientProtocol::Friendinfo m_person;
    ClientProtocol::Groupinfo m_group;
    bool m_asked = false;
    std::string m_askedAccount;

    QCheckBox *m_findPerson;
    QCheckBox *m_findGroup;
    QLineEdit *m_search;
    QToolButton *m_clear;
    QToolButton *m_searchButton;
    QStackedWidget *m_pages;
    QWidget *m_personCard;
    QWidget *m_groupCard;
    RecPicToRound *m_personIcon;
    RecPicToRound *m_groupIcon;
    QLabel *m_personName;
    QLabel *m_personSign;
    QLabel *m_groupName;
    QLabel *m_groupSign;
    QPushButton *m_addPerson;
    QPushButton *m_addGroup;
};
