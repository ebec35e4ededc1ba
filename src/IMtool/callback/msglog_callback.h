#pragma once

// The IM history service's callbacks and their relay object. Every receiver
// (each open chat window) gets every one-to-one answer, whichever window
// asked; answers for team sessions are dropped. Receivers connect with
// Qt::BlockingQueuedConnection (records unregistered).

#include "platform/nim/NimTalkDef.h"

#include <QObject>

#include <string>

namespace nim_varorudez {

class MsgLogCallback : public QObject {
    Q_OBJECT

public:
    static MsgLogCallback *GetInstance();

    static void OnQueryMsgCallback(nim::NIMResCode res_code, const std::string &id, nim::NIMSessionType to_type,
                                   const nim::QueryMsglogResult &result);
    static void OnQueryOnlineMsgCallback(nim::NIMResCode res_code, const std::string &id, nim::NIMSessionType to_type,
                                         const nim::QueryMsglogResult &result);

signals:
    void signal_GetMsgLogByP2PCallBack(const std::string &id, const nim::QueryMsglogResult &result, bool online);

private:
    MsgLogCallback() = default;
};

} // namespace nim_varorudez
