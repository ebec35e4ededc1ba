#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Collects the messages logged while it exists (debug and up), then puts the
// test main's handler back.
class MessageCapture
{
public:
    MessageCapture();
    ~MessageCapture();
    QStringList take(QtMsgType type);
    QStringList takeAll();

private:
    static void handler(QtMsgType type, const QMessageLogContext &ctx, const QString &text);
};
