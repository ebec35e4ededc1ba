#pragma once

// What the lesson window asked of its two links and has no outcome for yet,
// so that nothing it shows as done was lost on the way. One object of the
// window (GUI thread) for both links; every control or request is noted with
// a handler that hears its outcome once.
//
// The IM link: lesson controls go to the room as messages. The link answers
// every message it accepted with one acknowledgement; the service answers
// one member's messages in the order they were sent, and the link answers
// those it could not carry (refused while it is down, lost at a loss) in that
// order too. The chat-room manager gives out the ids of chat messages only,
// so a control is known by its place: the acknowledgements in the lesson's
// room that name no chat message of the window answer its controls, oldest
// first. So every control the window sends is noted, also one nothing waits
// for, to keep the places.
//
// The account link: a request is answered by a reply of its kind, oldest
// first. One the session could not write is reported before the request
// returns, so it is noted before it is made; its handler runs once the
// window's step that made it is over, as every other outcome does. One whose
// answer does not come within the time-out has failed too (a late answer
// finds nothing to end).

#include <QObject>

#include <deque>
#include <functional>
#include <list>

class LessonRequests : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Done,       // carried (a control) or answered with success (a request)
        NotCarried, // refused by its link, or lost with it
        Refused,    // the server answered no
        TimedOut    // no answer within the time-out
    };
    using Handler = std::function<void(Outcome)>;

    // timeoutMs is asked at each request.
    LessonRequests(std::function<int()> timeoutMs, QObject *parent = nullptr);

    // A control just sent to the room; its acknowledgement ends it.
    void controlSent(Handler handler = Handler());
    // An acknowledgement of the lesson's room that names no chat message.
    void controlAcknowledged(int code);

    // A request about to be made (call: a UserSelf::LessonCall).
    void requestMade(int call, Handler handler);
    // The request of this kind made last could not be written.
    void requestNotSent(int call);
    // The server answered the oldest request of this kind (1: done).
    void requestAnswered(int call, int result);
    // Requests of this kind with no outcome yet.
    int pending(int call) const;

private:
    struct Request {
        quint64 serial;
        int call;
        Handler handler;
    };
    void timedOut(quint64 serial);
    static void end(const Handler &handler, Outcome outcome);

    std::function<int()> m_timeoutMs;
    quint64 m_nextSerial = 0;
    std::deque<Handler> m_controls;
    std::list<Request> m_requests;
};
