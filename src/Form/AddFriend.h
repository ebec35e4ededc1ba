#pragma once

#include "CustomControls/BaseDialog.h"

namespace nim {
class FriendProfile;
}
namespace Ui {
class AddFriend;
}

// The "添加好友" dialog for one user: sends a friend request with the typed
// verification text, or, once told the user is a friend already, saves the
// remark under which the friend is listed. Either button only hides it; its
// caller owns it and replaces it with the next one.
//
// The dialog keeps only the account: the friend's profile belongs to the IM
// layer, which may drop it at any time, so a save looks the friend up anew.
class AddFriend : public BaseDialog
{
    Q_OBJECT
public:
    AddFriend(const QString &name, const QString &account, QWidget *parent = nullptr);
    ~AddFriend() override;

    QString account() const { return m_account; }
    bool isFriend() const { return m_isFriend; }

public slots:
    // Turns the dialog into the remark editor of that friend (callers pass
    // the copy the friend lookup gave them).
    void setIsFriend(const nim::FriendProfile &profile);
    void slot_Friendsend();
    void slot_cancel();

private:
    Ui::AddFriend *ui;
    QString m_account;
    bool m_isFriend = false;
};
