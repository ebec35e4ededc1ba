#pragma once

#include <condition_variable>
#include <mutex>

#include <QList>
#include <QString>

#include "platform/office/SlideConverter.h"

class QThread;

// A converter for tests. As scripted, each call copies a fixture PDF to
// <outDir>/<source's base name>.pdf, or fails with a message; when held, a
// call first waits until release() or its time-out (which fails it). Every
// call is recorded with its arguments and the thread it ran on. Safe to
// script from one thread while others convert.
class FakeSlideConverter : public SlideConverter
{
public:
    struct Call {
        QString source;
        QString outDir;
        int timeoutMs = 0;
        QThread *thread = nullptr;
    };

    // Calls succeed with a copy of this file (the default is to fail).
    void copyFixture(const QString &pdfPath);
    // Calls fail with this message.
    void fail(const QString &message = QStringLiteral("scripted failure"));
    // Calls wait until release() or their time-out before they act.
    void hold();
    void release();

    QList<Call> calls() const;
    // Waits until at least count calls have begun.
    bool waitForCalls(int count, int timeoutMs) const;

    Result convert(const QString &source, const QString &outDir, int timeoutMs) override;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QString m_fixture;
    QString m_failure = QStringLiteral("no fixture was scripted");
    bool m_held = false;
    QList<Call> m_calls;
};
