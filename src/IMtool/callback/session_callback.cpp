/*
 * Relays the session service's change callback as a signal of one function-local static instance;
 * the unread total is discarded.
 */
#include "IMtool/callback/session_callback.h"

namespace nim_varorudez {

SessionCallback *SessionCallback::GetInstance()
{
    static SessionCallback instance;
    return &instance;
}

void SessionCallback::OnChangeCallBack(nim::NIMResCode res_code, const nim::SessionData &session, int)
{
    emit GetInstance()->signal_ChangeCallBack(res_code, session);
}

} // namespace nim_varorudez
