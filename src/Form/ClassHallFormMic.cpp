// The lesson window's hands-up queue, on-mic speaking and the volume popups.
// The hands-up features fill these in.

#include "Form/ClassHallForm.h"
#include "ui_ClassHallForm.h"

void ClassHallForm::initVolumePopups() {}

void ClassHallForm::placeVolumePopups() {}

void ClassHallForm::on_checkBox_MicStatus_clicked(bool) {}

void ClassHallForm::on_toolButton_HandStatus_clicked(bool) {}

void ClassHallForm::slot_updateWheatList() {}

void ClassHallForm::slot_ChatRoomMicListFromSevCallBack(qint64, std::list<nim_chatroom::ChatRoomMemberInfo>) {}

void ClassHallForm::slot_CurrentOnWheatPlay(qint64, bool, std::string) {}

void ClassHallForm::slot_ChatRoomMicStatusCallBack(int64_t, bool, const std::string &) {}

void ClassHallForm::slot_ChatRoomHandsStatusCallBack(int64_t, bool, std::string, std::string, const std::string &) {}

void ClassHallForm::slot_ChatRoomMicListCallBack(int64_t, const std::list<nim_chatroom::ChatRoomMemberInfo> &,
                                                 const std::string &)
{
}

void ClassHallForm::slot_ChatRoomHandsMicSuccStatusCallBack(int64_t, bool, std::string, const std::string &) {}

void ClassHallForm::slot_StudentSendStreamUrl(std::string, std::string, std::string) {}

void ClassHallForm::slot_MicListDo(const QModelIndex &) {}

void ClassHallForm::slot_MicHandUp() {}

void ClassHallForm::slot_MicHandDown() {}

void ClassHallForm::slot_HanderInfo(User) {}

void ClassHallForm::slot_CloseMico_id(INTUSERID) {}

void ClassHallForm::slot_CleanMicList() {}

void ClassHallForm::slot_HandUp(User) {}

void ClassHallForm::slot_HandUpSucc(User) {}

void ClassHallForm::slot_HandUpFailed(User) {}

void ClassHallForm::slot_setMicSpeakerChecked(bool) {}

void ClassHallForm::slot_soundContontrlChangnal() {}
