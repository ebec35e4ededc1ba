/*
 * Builds the add-friend dialog and answers its two buttons. The send button files a friend request
 * carrying the typed verification text, or, once setIsFriend has run, saves the remark instead.
 * Either button then closes the dialog, whatever the IM call did.
 */
#include "Form/AddFriend.h"

#include "IMtool/module/nim_client_friend.h"
#include "platform/nim/NimFriendDef.h"
#include "ui_AddFriend.h"

using nim_varorudez::QXFriendManager;

AddFriend::AddFriend(const QString &name, const QString &account, QWidget *parent)
    : BaseDialog(parent)
    , ui(new Ui::AddFriend)
    , m_account(account)
{
    ui->setupUi(this);
    connect(ui->pushButton_send, &QPushButton::clicked, this, &AddFriend::slot_Friendsend);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &AddFriend::slot_cancel);
    // The group row is not offered; its place in the layout stays.
    QSizePolicy keep = ui->comboBox->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ui->comboBox->setSizePolicy(keep);
    keep = ui->label_6->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    ui->label_6->setSizePolicy(keep);
    ui->comboBox->hide();
    ui->label_6->hide();
    ui->label_nick->setText(name);
}

AddFriend::~AddFriend()
{
    delete ui;
}

// Only the alias is read from the profile and nothing of it is kept, so the caller's copy may go
// away right after the call.
void AddFriend::setIsFriend(const nim::FriendProfile &profile)
{
    ui->lineEdit_remark->setText(QString::fromStdString(profile.alias()));
    m_isFriend = true;
    ui->label_4->setText(QStringLiteral("已经是你的好友,在你的好友列表中"));
    ui->pushButton_send->setText(QStringLiteral("保存"));
}

void AddFriend::slot_Friendsend()
{
    // Converted once here, since both branches need the account as a std::string.
    const std::string account = m_account.toStdString();
    if (m_isFriend) {
        const QString remark = ui->lineEdit_remark->text();
        // A friend removed while the dialog was open keeps no remark.
        if (!remark.isEmpty() && QXFriendManager::FindFriendProfile(account))
            QXFriendManager::SetFriendAlias(account, remark.toStdString());
    } else {
        // The verification text is the edit box's plain text, so any formatting typed or pasted
        // into it is dropped.
        QXFriendManager::FriendRequest(account, nim::kNIMVerifyTypeAsk, ui->textEdit->toPlainText().toStdString());
    }
    // Reached on every path, also when nothing was saved because the remark was empty or the
    // friend has gone.
    close();
}

void AddFriend::slot_cancel()
{
    close();
}
