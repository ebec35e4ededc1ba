/*
 * Wires the system-message service to SysMsgCallback: InitSysMsg registers the handlers,
 * UninitSysMsg replaces both with null, and the remaining calls forward queries and status changes
 * to nim::SystemMsg.
 */
#include "IMtool/module/nim_client_sysmsg.h"

#include "IMtool/callback/sysmsg_callback.h"
#include "platform/nim/NimSysMsg.h"

#include <QDebug>
#include <QString>

namespace nim_varorudez {

void QXSysmsgManager::InitSysMsg()
{
    // Acknowledgements of sent custom notifications get a handler that ignores them.
    nim::SystemMsg::RegSendCustomSysmsgCb([](const nim::SendMessageArc &) {});
    nim::SystemMsg::RegSysmsgCb(&SysMsgCallback::OnReceiveSysmsgCallBack);
    qWarning().noquote() << QStringLiteral("IM系统消息模块，初始化成功 ");
}

void QXSysmsgManager::UninitSysMsg()
{
    nim::SystemMsg::RegSendCustomSysmsgCb(nullptr);
    nim::SystemMsg::RegSysmsgCb(nullptr);
}

bool QXSysmsgManager::QueryMsgAsync(int limit, int64_t last_time)
{
    // Logged before the limit check, so refused calls appear in the log too.
    qWarning().noquote() << QStringLiteral("IM系统消息模块，查询系统消息 %1  ")
                                .arg(QStringLiteral("limit=%1 last_time=%2").arg(limit).arg(last_time));
    if (limit < 1)
        return false;
    return nim::SystemMsg::QueryMsgAsync(limit, last_time, &SysMsgCallback::OnQueryMsgCallBack);
}

bool QXSysmsgManager::SetStatusAsync(int64_t msg_id, int status)
{
    // The status arrives as a plain int and is cast to the enum unchecked; the result handler
    // ignores the response, so the true returned below only says the call was made.
    nim::SystemMsg::SetStatusAsync(msg_id, static_cast<nim::NIMSysMsgStatus>(status),
                                   [](nim::NIMResCode, int64_t, int) {});
    return true;
}

void QXSysmsgManager::ReadAllAsync()
{
    nim::SystemMsg::ReadAllAsync([](nim::NIMResCode, int) {});
}

void QXSysmsgManager::DeleteAllAsync()
{
    nim::SystemMsg::DeleteAllAsync([](nim::NIMResCode, int) {});
}

} // namespace nim_varorudez
