// The lesson window's side panels and dialogs: class information, notice
// bar, sound test. The panel features fill these in.

#include "Form/ClassHallForm.h"
#include "ui_ClassHallForm.h"

#include <QLabel>

void ClassHallForm::initClassInfo() {}

void ClassHallForm::slot_noticeShow()
{
    // Until the notice bar of its own arrives: a plain bar over the chat,
    // which the compact layout and the leave clean-up treat as the notice.
    if (m_noticeForm)
        return;
    auto *bar = new QLabel(ui->tab_MsgScreen);
    bar->setObjectName(QStringLiteral("NoticeForm"));
    bar->setTextFormat(Qt::PlainText);
    bar->setGeometry(0, 0, ui->tab_MsgScreen->width(), 32);
    bar->show();
    m_noticeForm = bar;
}

void ClassHallForm::slot_noticeMsg(QString) {}

void ClassHallForm::on_toolButton_soundTest_clicked() {}
