/*
 * Replaces Qt's message handler for the lifetime of a MessageCapture and stores each message with
 * its type in a mutex-guarded file-level list. take removes and returns the texts of one type and
 * keeps the rest, while takeAll empties the list. Construction clears earlier messages. The
 * handler also fails the running test on any QObject::connect warning, and destruction removes the
 * handler and reinstalls the test environment's connect guard.
 */
#include "MessageCapture.h"

#include <QVector>

#include "support/QxTestEnv.h"

namespace {
QMutex g_mutex;
QVector<QPair<QtMsgType, QString>> g_messages;
} // namespace

MessageCapture::MessageCapture()
{
    QMutexLocker lock(&g_mutex);
    g_messages.clear();
    qInstallMessageHandler(&MessageCapture::handler);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(nullptr);
    QxTestEnv::installConnectGuard();
}

void MessageCapture::handler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (text.startsWith(QLatin1String("QObject::connect:")))
        ADD_FAILURE() << "Qt connection warning: " << text.toStdString();
    QMutexLocker lock(&g_mutex);
    g_messages.append({type, text});
}

QStringList MessageCapture::take(QtMsgType type)
{
    QMutexLocker lock(&g_mutex);
    QStringList out;
    QVector<QPair<QtMsgType, QString>> rest;
    for (const auto &m : g_messages) {
        if (m.first == type)
            out << m.second;
        else
            rest << m;
    }
    g_messages = rest;
    return out;
}

QStringList MessageCapture::takeAll()
{
    QMutexLocker lock(&g_mutex);
    QStringList out;
    for (const auto &m : g_messages)
        out << m.second;
    g_messages.clear();
    return out;
}
