/*
 * InitSession registers SessionCallback::OnChangeCallBack as the handler for recent-session
 * changes, and UninitSession replaces it with a null handler.
 */
#include "IMtool/module/nim_client_session.h"

#include "IMtool/callback/session_callback.h"
#include "platform/nim/NimSysMsg.h"

#include <QDebug>
#include <QString>

namespace nim_varorudez {

void QXSessionManager::InitSession()
{
    nim::Session::RegChangeCb(&SessionCallback::OnChangeCallBack);
    qWarning().noquote() << QStringLiteral("IM 会话模块，初始化成功 ");
}

void QXSessionManager::UninitSession()
{
    nim::Session::RegChangeCb(nullptr);
}

} // namespace nim_varorudez
