/*
 * Turns the talk service's send-receipt and receive callbacks into signals of one function-local
 * static instance, logging a warning line before each emit.
 */
#include "IMtool/callback/talk_callback.h"

#include <QDebug>
#include <QString>

namespace nim_varorudez {

TalkCallback *TalkCallback::GetInstance()
{
    static TalkCallback instance;
    return &instance;
}

void TalkCallback::OnSendMsgAckCallback(const nim::SendMessageArc &arc)
{
    qWarning().noquote() << QStringLiteral("IM 聊天消息回调，发送消息回执消息 ");
    emit GetInstance()->signal_SendMsgAckCallBack(arc);
}

void TalkCallback::OnReceiveMsgAckCallback(const nim::IMMessage &msg)
{
    qWarning().noquote() << QStringLiteral("IM 聊天消息回调，接受消息 回执消息  ");
    emit GetInstance()->signal_ReceiveMsgAckCallBack(msg);
}

void TalkCallback::OnReceiveMsgsAckCallback(const std::list<nim::IMMessage> &msgs)
{
    qWarning().noquote() << QStringLiteral("IM 聊天消息回调，接受多条消息回执消息  ");
    // Each message is emitted on its own, in list order, so receivers see no batch boundary; an
    // empty list emits nothing.
    for (const nim::IMMessage &msg : msgs)
        emit GetInstance()->signal_ReceiveMsgAckCallBack(msg);
}

} // namespace nim_varorudez
