/*
 * Relays peer-to-peer message history answers from both the local and the online query through one
 * signal, whose last argument tells them apart: false for local, true for online. Answers for any
 * other session type are dropped without a log line. The result code is only logged, so a slot
 * receives the result even when the query failed.
 */
#include "IMtool/callback/msglog_callback.h"

#include <QDebug>
#include <QString>

namespace nim_varorudez {

MsgLogCallback *MsgLogCallback::GetInstance()
{
    static MsgLogCallback instance;
    return &instance;
}

void MsgLogCallback::OnQueryMsgCallback(nim::NIMResCode res_code, const std::string &id, nim::NIMSessionType to_type,
                                        const nim::QueryMsglogResult &result)
{
    if (to_type != nim::kNIMSessionTypeP2P)
        return;
    qWarning().noquote() << QStringLiteral("IM历史消息回调，获取历史消息  Res_code = %1 id =%2")
                                .arg(res_code)
                                .arg(QString::fromStdString(id));
    emit GetInstance()->signal_GetMsgLogByP2PCallBack(id, result, false);
}

void MsgLogCallback::OnQueryOnlineMsgCallback(nim::NIMResCode res_code, const std::string &id,
                                              nim::NIMSessionType to_type, const nim::QueryMsglogResult &result)
{
    if (to_type != nim::kNIMSessionTypeP2P)
        return;
    qWarning().noquote() << QStringLiteral("IM历史消息回调，获取在线历史消息  Res_code = %1 id =%2")
                                .arg(res_code)
                                .arg(QString::fromStdString(id));
    emit GetInstance()->signal_GetMsgLogByP2PCallBack(id, result, true);
}

} // namespace nim_varorudez
