/*
 * Thin forwarders from the history requests to nim::MsgLog. Each refuses an empty account or a
 * count below 1 before any service call. Otherwise it passes every argument through unchanged with
 * a fixed MsgLogCallback handler, so results arrive asynchronously there, and the return value is
 * the nim call's own.
 */
#include "IMtool/module/nim_client_msglog.h"

#include "IMtool/callback/msglog_callback.h"
#include "platform/nim/NimTalk.h"

#include <QDebug>
#include <QString>

namespace nim_varorudez {

bool QXMsgLogManager::QueryMsgAsync(std::string account_id, nim::NIMSessionType session_type, int count,
                                    int64_t anchor_time)
{
    // Checked before logging, so a refused request is neither logged nor sent and returns false at
    // once.
    if (account_id.empty() || count < 1)
        return false;
    qWarning().noquote() << QStringLiteral("IM 历史消息模块，查询20条聊天记录 account_id = %1 SessionType = %2 ")
                                .arg(QString::fromStdString(account_id))
                                .arg(static_cast<int>(session_type));
    return nim::MsgLog::QueryMsgAsync(account_id, session_type, count, anchor_time,
                                      &MsgLogCallback::OnQueryMsgCallback);
}

bool QXMsgLogManager::QueryMsgOnlineAsync(std::string account_id, nim::NIMSessionType session_type, int count,
                                          int64_t from_time, int64_t end_time, int64_t end_msg_id, bool reverse,
                                          bool need_save_to_local)
{
    if (account_id.empty() || count < 1)
        return false;
    return nim::MsgLog::QueryMsgOnlineAsync(account_id, session_type, count, from_time, end_time, end_msg_id, reverse,
                                            need_save_to_local, &MsgLogCallback::OnQueryOnlineMsgCallback);
}

} // namespace nim_varorudez
