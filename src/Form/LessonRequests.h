#pragma once

// What the lesson window asked of its two links and has no outcome for yet,
// so that nothing it shows as done was lost on the way. One object of the
// window (GUI thread) for both links; every control or request is noted with
// a handler that hears its outcome once.
//
// The IM link: lesson controls go to the room as messages, and the link
// answers every message it accepted with one acknowledgement under the
// message's client id (also one it refused while down or lost at a loss).
// A control whose outcome matters is noted by that id.
//
// The account link: a request is answered by a reply of its kind, oldest
// first (replies carry no request id). One the session could not write is
// reported before the request returns, so it is noted before it is made; its
// handler runs once the window's step that made it is over, as every other
// outcome does. One whose answer does not come within the time-out has timed
// out, and stays noted, retired, until its late answer comes or its link is
// reported lost: that answer is its own, not a newer request's. One written
// on a link lost before its answer came is reported lost once the link is
// back.

#include <QObject>

#include <functional>
#include <list>
#include <map>
#include <string>

class LessonRequests : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Done,       // carried (a control) or answered with success (a request)
        NotCarried, // refused by its link, or lost with it
        Refused,    // the server answered no
        TimedOut,   // no answer within the time-out
        Lost        // written, and its link lost before the answer came
    };
    using Handler = std::function<void(Outcome)>;

    // timeoutMs is asked at each request.
    LessonRequests(std::function<int()> timeoutMs, QObject *parent = nullptr);

    // A control just sent to the room under clientMsgId; its acknowledgement
    // ends it.
    void controlSent(const std::string &clientMsgId, Handler handler);
    // An acknowledgement of the lesson's room; false when it names no
    // control noted here.
    bool controlAcknowledged(const std::string &clientMsgId, int code);

    // A request about to be made (call: a UserSelf::LessonCall).
    void requestMade(int call, Handler handler);
    // The request of this kind made last could not be written.
    void requestNotSent(int call);
    // The server answered the oldest request of this kind (1: done); a
    // retired one's late answer ends nothing.
    void requestAnswered(int call, int result);
    // The oldest request of this kind was written on a link that was lost
    // before its answer came.
    void requestLost(int call);
    // Requests of this kind with no outcome yet.
    int pending(int call) const;
    // Those, and those that timed out whose answer may still come.
    int unsettled(int call) const;

private:
    struct Request {
        quint64 serial;
        int call;
        Handler handler;
        bool retired = false; // timed out; its answer may still come
    };
    void timedOut(quint64 serial);
    static void end(const Handler &handler, Outcome outcome);

    std::function<int()> m_timeoutMs;
    quint64 m_nextSerial = 0;
    std::map<std::string, Handler> m_controls;
    std::list<Request> m_requests;
};
