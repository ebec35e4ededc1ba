// The main panel's IM login, heartbeat and account switch (see MainForm.cpp
// for the list of the class's files).

#include "Form/MainForm.h"

#include <QDebug>

#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/BaseTipWidget.h"
#include "UiShared/FormSession.h"
#include "Form/MainFormIm.h"
#include "IMtool/callback/friend_callback.h"
#include "IMtool/callback/login_callback.h"
#include "IMtool/callback/sysmsg_callback.h"
#include "IMtool/callback/talk_callback.h"
#include "IMtool/callback/team_callback.h"
#include "IMtool/callback/user_callback.h"
#include "platform/nim/NimClientDef.h"
#include "platform/nim/NimSysMsgDef.h"
#include "platform/nim/NimTalkDef.h"
#include "platform/nim/NimUserDef.h"
#include "platform/nim/NimFriendDef.h"
#include "ui_MainForm.h"

// ---------------------------------------------------------------------------
// IM login, heartbeat, account switch

void MainForm::slot_LoginCallback(const nim::NIMResCode code)
{
    // An answer that arrives after this panel logged out belongs to no
    // session any more: a registration now would reach the next login's link.
    if (imStopped)
        return;
    if (code == 200) {
        qWarning().noquote() << QStringLiteral("MainForm IM登录成功，获取好友列表和群列表");
        MainFormIm::instance()->getFriendList();
        MainFormIm::instance()->queryAllMyTeams();
    } else if (code == 302) {
        const std::shared_ptr<UserSelf> self = formSession();
        self->Requestregist(self->id(), self->nickname());
        qWarning().noquote() << QStringLiteral("MainForm IM账号不存在，请求注册云信账号");
    }
}

void MainForm::slot_reportHeartBeat()
{
    formSession()->SendHeartBeat();
    qWarning().noquote() << QStringLiteral(
        "************************MainForm :slot_reportHeartBeat 958  定时发送心跳请求************************");
}

void MainForm::slot_switchAccountWarinning()
{
    delete switchAccountTip;
    auto *box = new BaseTipWidget(nullptr);
    box->resize(391, 210);
    box->setOkVisible(true);
    box->setCancelText(QStringLiteral("取消"));
    box->setMessage(QStringLiteral("您是否确认切换账号？"));
    connect(box, &BaseTipWidget::signal_okClicked, this, &MainForm::signal_switchAccount);
    switchAccountTip = box;
    // Not exec(): its OK deletes this panel, which must not happen inside a
    // nested event loop of the panel's own slot. Not open() either: that
    // makes a dialog window-modal, which for a box without a parent blocks
    // nothing.
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

void MainForm::slot_KickoutCallback(const nim::KickoutRes &) {}
void MainForm::slot_GetAllTeamInfoCallBack(int, const std::list<nim::TeamInfo> &) {}

void MainForm::slot_reLoginIM()
{
    MainFormIm::instance()->reLogin();
}

void MainForm::slot_reportOnLineNum(int, QString)
{
    formSession()->SendHeartBeat();
}

void MainForm::slot_onLineStatus() {}
void MainForm::slot_onlineStatusSet(int) {}
void MainForm::slot_popFrom() {}

BaseTipWidget *MainForm::switchAccountBox() const
{
    return switchAccountTip;
}
