// The lesson window's members, chat-room notifications and member control.
// Joining the room is here because the leave clean-up depends on it; the
// member features fill the rest in.

#include "Form/ClassHallForm.h"
#include "ui_ClassHallForm.h"

#include "Form/LessonServices.h"

#include <QDebug>

void ClassHallForm::slot_ChatRoomInfoCallBack(int code, const nim_chatroom::ChatRoomInfo &info,
                                              const nim_chatroom::ChatRoomMemberInfo &myInfo)
{
    Q_UNUSED(code)
    if (!isOwnRoom(info.id) || m_bInChatRoom)
        return;
    m_services->getMembersOnline(m_classroom.ChatRoomId);
    m_services->sendChatRoomMembEnterMsg(m_classroom.ChatRoomId, 1, m_services->ownIdText().toStdString(),
                                         m_services->ownNickname().toStdString());
    m_bInChatRoom = true;
    m_bSelfMuted = myInfo.is_muted;
    if (m_bSelfMuted) {
        ui->textEdit_information->setEnabled(false);
        ui->textEdit_information->setPlainText(QStringLiteral("您已被管理员禁言！"));
        ui->pushButton_send->setEnabled(false);
    }
}

void ClassHallForm::slot_GetChatRoomMemberCallBack(int64_t roomId,
                                                   const std::list<nim_chatroom::ChatRoomMemberInfo> &members)
{
    if (!acceptRoomEvent("members", roomId))
        return;
    // The room's creator and administrators may steer the lesson too.
    for (const nim_chatroom::ChatRoomMemberInfo &m : members) {
        const QString account = QString::fromStdString(m.account_id);
        if (m.type == 1 || m.type == 2)
            m_roomAdmins.insert(account);
        else
            m_roomAdmins.remove(account);
    }
}

void ClassHallForm::slot_ChatRoomMembEnterCallBack(int64_t, bool, std::string, std::string, const std::string &) {}

void ClassHallForm::slot_ChatRoomNotifyCallBack(const nim_chatroom::ChatRoomNotification &, int64_t) {}

void ClassHallForm::slot_ChatRoomExitCallBack(int64_t, int, nim_chatroom::NIMChatRoomExitReason) {}

void ClassHallForm::slot_SendAllMebTempMute(int64_t, const std::string &, bool, const std::string &) {}

void ClassHallForm::slot_GetChatRoomUserCardCallBack(const std::list<nim::UserNameCard> &) {}

void ClassHallForm::slot_GetChatRoomTeachaerUserCardCallBack(const std::list<nim::UserNameCard> &) {}

void ClassHallForm::slot_finishedIcon(QString, QPixmap) {}

void ClassHallForm::slot_SendTempMute() {}

void ClassHallForm::slot_memberListDo(const QModelIndex &) {}

void ClassHallForm::slot_PersonnelOperatForm(int) {}

void ClassHallForm::slot_sealedID() {}

void ClassHallForm::slot_closeBannedFrom() {}
