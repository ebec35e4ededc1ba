// The lesson window's teaching media: camera, screen and window sharing,
// the live kit's reports and the function switches. The media features fill
// these in.

#include "Form/ClassHallForm.h"
#include "ui_ClassHallForm.h"

void ClassHallForm::on_toolButton_camera_clicked(bool) {}

void ClassHallForm::on_toolButton_ShareDesk_clicked() {}

void ClassHallForm::on_pushButton_areaShare_clicked() {}

void ClassHallForm::on_pushButton_windowShare_clicked() {}

void ClassHallForm::slot_closeShareFuc() {}

void ClassHallForm::slot_cancleChangeFuc() {}

void ClassHallForm::slot_videoClose() {}

void ClassHallForm::slot_shareScreenEnd() {}

void ClassHallForm::slot_TeacherSendStreamUrl(std::string, std::string, std::string) {}

void ClassHallForm::slot_ZegoStartPublishStatus(std::string, std::string, bool) {}

void ClassHallForm::slot_ZegoStopPublishStatus(std::string, std::string) {}

void ClassHallForm::slot_ZegoLoginChannelStatus(std::string, bool) {}

void ClassHallForm::slot_ChatRoomFunctionCallBack(int64_t, int, bool, const std::string &) {}

void ClassHallForm::slot_openFunction(int, bool) {}

void ClassHallForm::slot_sendFuctionStatus(ClientProtocol::FunctionSwitch) {}

void ClassHallForm::slot_networkLinkSuccess(ClientProtocol::FunctionSwitch) {}
