// The lesson window's chat: input keys, texts, pictures, flowers, emoticons
// and screenshots. The chat features fill these in.

#include "Form/ClassHallForm.h"
#include "ui_ClassHallForm.h"

#include <QEvent>

void ClassHallForm::initChat() {}

void ClassHallForm::initScreenshot() {}

bool ClassHallForm::eventFilter(QObject *watched, QEvent *event)
{
    return BaseDialog::eventFilter(watched, event);
}

void ClassHallForm::on_pushButton_send_clicked() {}

void ClassHallForm::slot_Hear(INTUSERID, QString, QString, ClientProtocol::Msg) {}

void ClassHallForm::slot_ReceiveMsgCallBackTextCallBack(int64_t, int64_t, const std::string &, const std::string &) {}

void ClassHallForm::slot_ReceiveMsgCallBackImageCallBack(int64_t, int64_t, const std::string &, const std::string &) {}

void ClassHallForm::replyFinished(QNetworkReply *) {}

void ClassHallForm::slot_SendFlower(int64_t, const std::string &) {}

void ClassHallForm::on_pushButton_flower_clicked() {}

void ClassHallForm::slot_cansendflower() {}

void ClassHallForm::slot_MsgTooMuchCallBack(int64_t) {}

void ClassHallForm::on_pushButton_Face_clicked() {}

void ClassHallForm::slot_imagePath(QString) {}

void ClassHallForm::slot_cut() {}

void ClassHallForm::slot_appendImagePath(QString) {}

void ClassHallForm::slot_textChanged(const QString &) {}
