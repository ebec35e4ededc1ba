#pragma once

// The IM talk service's callbacks and their relay object: static functions
// the service calls on its own thread, which log and emit. Receivers connect
// with Qt::BlockingQueuedConnection (records unregistered, passed by
// reference while the IM thread waits).

#include "platform/nim/NimTalkDef.h"

#include <QObject>

#include <list>

namespace nim_varorudez {

class TalkCallback : public QObject {
    Q_OBJECT

public:
    static TalkCallback *GetInstance();

    static void OnSendMsgAckCallback(const nim::SendMessageArc &arc);
    static void OnReceiveMsgAckCallback(const nim::IMMessage &msg);
    // A batch reaches the receivers as single messages, in the batch's order.
    static void OnReceiveMsgsAckCallback(const std::list<nim::IMMessage> &msgs);

signals:
    // Carries the client message id and the code, so that a chat window can
    // mark a message that failed.
    void signal_SendMsgAckCallBack(const nim::SendMessageArc &arc);
    void signal_ReceiveMsgAckCallBack(const nim::IMMessage &msg);

private:
    TalkCallback() = default;
};

} // namespace nim_varorudez
