#pragma once

#include <cstdint>

// The account link's state and every decision about it: a connection attempt
// that connects or fails, a lost link, a reconnect tick, the give-up, the
// user's own close and the shutdown. It holds no lock and starts no thread:
// its owner calls it under one lock, in the order the events reach that lock,
// and it acts on the link (Link) inside the same call, so that no event is
// decided on a state another thread has changed since. The owner reports
// after the lock is released.
//
// Attempts are the transport's numbers: they only grow, and every report of
// the transport carries the number of the attempt it belongs to. A report of
// an attempt older than the latest one made is about a link that has since
// been replaced, and changes nothing.
class LinkReconnection
{
public:
    // What the decisions act on. Called with the owner's lock held; no call
    // reports anything from inside.
    class Link
    {
    public:
        enum class Start { Started, LinkUp, Failed };
        // Starts a connection attempt unless a link is connected (LinkUp:
        // nothing started, the link is kept), decided under the transport's
        // own lock. `replacing` names an attempt whose link is known lost: if
        // it is still open, it is closed first. *attempt receives the new
        // attempt's number (Started).
        virtual Start connect(std::uint64_t replacing, std::uint64_t *attempt) = 0;
        // Ends the attempt still pending: neither its completion nor its
        // time-out is reported. False, with nothing ended, while a link is
        // connected.
        virtual bool endAttempt() = 0;
        // Closes the connected link, or ends the attempt still pending:
        // nothing of either is reported after it.
        virtual void close() = 0;

    protected:
        ~Link() = default;
    };

    enum class Report {
        None,
        Error,    // the user hears the code (Signal_ErrorWarm)
        Late,     // an attempt of a reconnection that has given up: logged, dropped
        Closed,   // an attempt made before the user's own close: logged, dropped
        GivenUp   // the reconnection is over: the user hears one LinkLost
    };

    struct Outcome {
        Report report = Report::None;
        // A connect to take up: send the signature and start reading.
        bool accepted = false;
        // Whether the reconnect timer should run (reconnecting()) or which
        // one (epoch()) may have changed: the owner makes the timer match.
        bool timerChanged = false;
    };

    // The owner's own attempt (the login window's connect).
    void attemptMade(std::uint64_t attempt);
    Outcome connected(std::uint64_t attempt);
    // A failure of an attempt or of its link; LinkLost (14) starts a
    // reconnection. `attempts` is the number of attempts a reconnection makes.
    Outcome failed(std::uint64_t attempt, int code, int attempts, Link &link);
    // The same, for a report that names no attempt: the latest one's.
    Outcome failed(int code, int attempts, Link &link) { return failed(m_current, code, attempts, link); }
    // A tick of the timer that was started for reconnection `epoch`.
    Outcome tick(std::uint64_t epoch, int attempts, Link &link);
    // The user's own close (a switch of account, a cancelled or refused
    // login): the link closed or its pending attempt ended, no reconnection
    // after it, and what the attempts made so far still report is dropped.
    // The owner's next attemptMade starts afresh.
    Outcome closed(Link &link);
    // Nothing is decided after it; the owner discards the timer itself.
    void shutdown();

    bool reconnecting() const { return m_reconnecting; }
    // Numbers the reconnections: a timer runs for one of them only.
    std::uint64_t epoch() const { return m_epoch; }
    int count() const { return m_count; }
    std::uint64_t currentAttempt() const { return m_current; }
    bool linkUp() const { return m_state == State::Up; }

private:
    enum class State { Pending, Up, Down };
    void startAttempt(std::uint64_t replacing, Link &link);
    // No reconnection runs, and the attempts made so far are over: by a
    // give-up or by the user's close.
    void endAttempts(bool byClose);

    bool m_reconnecting = false;
    bool m_off = false;
    int m_count = 0;
    std::uint64_t m_epoch = 0;
    std::uint64_t m_current = 0;
    State m_state = State::Down;
    // Attempts numbered below it belong to a reconnection that has given up,
    // or to a link the user closed (m_endedByClose).
    std::uint64_t m_endedBefore = 0;
    bool m_endedByClose = false;
};
