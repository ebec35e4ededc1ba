/*
 * Routes each decoded message to the handler registered for its concrete class. A missing handler
 * is reported, and any exception a handler throws is caught and logged, so dispatch itself never
 * throws from a handler.
 */
#include "CommunicationWithServer/ReplyDispatcher.h"

#include "CommunicationWithServer/WireText.h"

#include <QDebug>

#include <exception>
#include <iostream>

void ReplyDispatcher::dispatch(const google::protobuf::Message &message) const
{
    // typeid on the reference gives the dynamic class, matching the key registerHandler stored for
    // T.
    const auto it = m_callbacks.find(std::type_index(typeid(message)));
    const google::protobuf::Descriptor *descriptor = message.GetDescriptor();
    if (it == m_callbacks.end()) {
        std::cout << toWireLocal8Bit(QStringLiteral("未知的消息类型： ")) << descriptor->full_name()
                  << std::endl;
        return;
    }
    try {
        it->second->onMessage(message);
    } catch (const std::exception &e) {
        qCritical().noquote() << QStringLiteral("ReplyDispatcher: 处理消息 %1 时出现异常：%2")
                                     .arg(QString::fromStdString(descriptor->full_name()),
                                          QString::fromLocal8Bit(e.what()));
    } catch (...) {
        qCritical().noquote() << QStringLiteral("ReplyDispatcher: 处理消息 %1 时出现未知异常")
                                     .arg(QString::fromStdString(descriptor->full_name()));
    }
}
