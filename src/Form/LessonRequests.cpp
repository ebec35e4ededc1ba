/*
 * Tracks what the lesson window asked and has not yet heard back about, and ends each entry with
 * one Outcome through its handler. Controls are keyed by client message id in a map. Account
 * requests sit in a list in the order they were made, and answers and losses take the oldest entry
 * of their kind. requestMade arms a timer that later calls timedOut with the entry's serial. That
 * marks the entry retired instead of removing it, so the next answer of that kind is matched to it
 * and ends nothing further.
 */
#include "Form/LessonRequests.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

LessonRequests::LessonRequests(std::function<int()> timeoutMs, QObject *parent)
    : QObject(parent)
    , m_timeoutMs(std::move(timeoutMs))
{
}

void LessonRequests::end(const Handler &handler, Outcome outcome)
{
    // Its entry is off the books by now: a handler may note new ones.
    if (handler)
        handler(outcome);
}

void LessonRequests::controlSent(const std::string &clientMsgId, Handler handler)
{
    // With an empty id nothing is noted and the handler never runs. A second control under the
    // same id replaces the first one's handler.
    if (!clientMsgId.empty())
        m_controls[clientMsgId] = std::move(handler);
}

bool LessonRequests::controlAcknowledged(const std::string &clientMsgId, int code)
{
    const auto it = m_controls.find(clientMsgId);
    if (it == m_controls.end())
        return false;
    // The entry is moved out and erased before end runs, so the map no longer holds it while its
    // handler runs.
    Handler handler = std::move(it->second);
    m_controls.erase(it);
    if (code != 200)
        qWarning().noquote() << QStringLiteral("LessonRequests 课堂控制消息未送达 code=%1").arg(code);
    // Code 200 gives Done; any other code, for example 408, gives NotCarried.
    end(handler, code == 200 ? Outcome::Done : Outcome::NotCarried);
    return true;
}

void LessonRequests::requestMade(int call, Handler handler)
{
    // Serials start at 1 and only grow, so the timer finds its own entry. If that entry was
    // answered, lost or unsent before the timer fires, no serial matches and nothing happens.
    const quint64 serial = ++m_nextSerial;
    m_requests.push_back(Request{serial, call, std::move(handler), false});
    QTimer::singleShot(m_timeoutMs(), this, [this, serial] { timedOut(serial); });
}

void LessonRequests::requestNotSent(int call)
{
    // The search goes from the newest entry, since the failed write belongs to the request just
    // made. Retired entries are skipped.
    for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it) {
        if (it->call != call || it->retired)
            continue;
        Handler handler = std::move(it->handler);
        // std::next(it).base() is the forward iterator of the same element the reverse iterator
        // points at.
        m_requests.erase(std::next(it).base());
        qWarning().noquote() << QStringLiteral("LessonRequests 请求未能发送 call=%1").arg(call);
        // Reported from inside the request: the step that made it finishes
        // first, so that what the handler takes back stays taken back.
        QTimer::singleShot(0, this, [handler] { end(handler, Outcome::NotCarried); });
        return;
    }
}

void LessonRequests::requestAnswered(int call, int result)
{
    // Entries are appended, so the first match is the oldest, retired or not. For example, with A
    // retired and B live, an answer removes A and logs it, and B stays pending.
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
        if (it->call != call)
            continue;
        const bool retired = it->retired;
        const Handler handler = std::move(it->handler);
        m_requests.erase(it);
        if (retired) {
            qWarning().noquote()
                << QStringLiteral("LessonRequests 超时请求的迟到回复，不作数 call=%1 result=%2").arg(call).arg(result);
            return;
        }
        // Result 1 gives Done; any other result, for example 0, gives Refused.
        end(handler, result == 1 ? Outcome::Done : Outcome::Refused);
        return;
    }
}

void LessonRequests::requestLost(int call)
{
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
        if (it->call != call)
            continue;
        const bool retired = it->retired;
        const Handler handler = std::move(it->handler);
        m_requests.erase(it);
        qWarning().noquote() << QStringLiteral("LessonRequests 请求的回复随连接丢失 call=%1").arg(call);
        // A retired entry has already reported TimedOut, so here it is only removed.
        if (!retired)
            end(handler, Outcome::Lost);
        return;
    }
}

int LessonRequests::pending(int call) const
{
    int n = 0;
    for (const Request &r : m_requests)
        n += r.call == call && !r.retired ? 1 : 0;
    return n;
}

int LessonRequests::unsettled(int call) const
{
    return int(std::count_if(m_requests.begin(), m_requests.end(), [call](const Request &r) { return r.call == call; }));
}

void LessonRequests::timedOut(quint64 serial)
{
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
        if (it->serial != serial || it->retired)
            continue;
        // Kept, retired: the answer of a request that timed out may still
        // come, and it is this one's.
        const Handler handler = std::move(it->handler);
        const int call = it->call;
        // The entry stays in the list with its handler cleared, so it keeps its place in the
        // oldest-first order and stays in unsettled().
        it->retired = true;
        it->handler = nullptr;
        qWarning().noquote() << QStringLiteral("LessonRequests 请求超时未获回复 call=%1").arg(call);
        end(handler, Outcome::TimedOut);
        return;
    }
}
