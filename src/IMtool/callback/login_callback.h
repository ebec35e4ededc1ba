#pragma once

// The IM client's callbacks: static functions the SDK calls on its own
// thread, which log, set the login state and emit a signal of the one relay
// object. Receivers connect with Qt::BlockingQueuedConnection: the records
// are not registered with Qt's meta-type system and reach the slot by
// reference while the IM thread waits.

#include "platform/nim/NimClientDef.h"

#include <QObject>

namespace nim_varorudez {

class LoginCallback : public QObject
{
    Q_OBJECT

public:
    static LoginCallback *GetInstance();

    static void OnLoginCallback(const nim::LoginRes &res);
    static void OnReLoginCallback(const nim::LoginRes &res);
    static void OnLogoutCallback(nim::NIMResCode code);
    static void OnKickoutCallback(const nim::KickoutRes &res);
    static void OnDisconnectCallback();
    static void OnMultispotLoginCallback(const nim::MultiSpotLoginRes &res);
    static void OnKickoutOtherClientCallback(const nim::KickOtherRes &res);

signals:
    void signal_KickoutOtherClientCallback(const nim::KickOtherRes &res);
    void signal_MultispotLoginCallback(const nim::MultiSpotLoginRes &res);
    void signal_LoginCallback(const nim::NIMResCode code);
    void signal_LogoutCallback(const nim::NIMResCode code);
    void signal_KickoutCallback(const nim::KickoutRes &res);

private:
    LoginCallback() = default;
};

} // namespace nim_varorudez
