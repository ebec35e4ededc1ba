/*
 * Forwards system-message callbacks from the IM service as signals of one function-local static
 * instance, logging a warning line before each emit.
 */
#include "IMtool/callback/sysmsg_callback.h"

#include <QDebug>
#include <QString>

namespace nim_varorudez {

SysMsgCallback *SysMsgCallback::GetInstance()
{
    static SysMsgCallback instance;
    return &instance;
}

void SysMsgCallback::OnReceiveSysmsgCallBack(const nim::SysMessage &msg)
{
    qWarning().noquote() << QStringLiteral("IM系统消息回调，接受系统消息 msg.type_=%1").arg(msg.msg_type);
    emit GetInstance()->signal_ReceiveSysmsgCallBack(msg);
}

void SysMsgCallback::OnQueryMsgCallBack(int count, int unread_count, const std::list<nim::SysMessage> &msgs)
{
    qWarning().noquote()
        << QStringLiteral("IM系统消息回调，接受系统消息 count=%1  unread_count=%2").arg(count).arg(unread_count);
    // Only the unread count travels on; the total count appears in the log line alone.
    emit GetInstance()->signal_QueryMsgCallBack(unread_count, msgs);
}

} // namespace nim_varorudez
