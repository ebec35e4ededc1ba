#pragma once

// The recent-session change callback and its relay object; the signal
// carries a copy of the session (receivers connect blocking queued).

#include "platform/nim/NimSysMsgDef.h"

#include <QObject>

namespace nim_varorudez {

class SessionCallback : public QObject {
    Q_OBJECT

public:
    static SessionCallback *GetInstance();

    // The total unread count is dropped.
    static void OnChangeCallBack(nim::NIMResCode res_code, const nim::SessionData &session, int total_unread);

signals:
    void signal_ChangeCallBack(nim::NIMResCode res_code, nim::SessionData session);

private:
    SessionCallback() = default;
};

} // namespace nim_varorudez
