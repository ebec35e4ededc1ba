#pragma once

// The IM system-message service's callbacks and their relay object. Every
// system message, whatever its type, travels through
// signal_ReceiveSysmsgCallBack. Receivers connect with
// Qt::BlockingQueuedConnection (records unregistered).

#include "platform/nim/NimSysMsgDef.h"

#include <QObject>

#include <list>

namespace nim_varorudez {

class SysMsgCallback : public QObject {
    Q_OBJECT

public:
    static SysMsgCallback *GetInstance();

    static void OnReceiveSysmsgCallBack(const nim::SysMessage &msg);
    // Emits the unread count, not the count.
    static void OnQueryMsgCallBack(int count, int unread_count, const std::list<nim::SysMessage> &msgs);

signals:
    void signal_ReceiveSysmsgCallBack(const nim::SysMessage &msg);
    void signal_QueryMsgCallBack(int unread_count, const std::list<nim::SysMessage> &msgs);
    // The main window connects it; nothing emits it.
    void signal_ReceiveSysmsgAddFriend(const nim::SysMessage &msg);

private:
    SysMsgCallback() = default;
};

} // namespace nim_varorudez
