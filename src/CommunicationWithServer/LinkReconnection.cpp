#include "CommunicationWithServer/LinkReconnection.h"

#include "CommunicationWithServer/ClientProtocol.h"

void LinkReconnection::attemptMade(std::uint64_t attempt)
{
    if (m_off)
        return;
    m_current = attempt;
    m_state = State::Pending;
}

LinkReconnection::Outcome LinkReconnection::connected(std::uint64_t attempt)
{
    Outcome out;
    // An attempt since replaced, or one whose link was already reported
    // lost: its reconnection goes on.
    if (m_off || attempt != m_current || m_state != State::Pending)
        return out;
    m_state = State::Up;
    out.accepted = true;
    if (m_reconnecting) {
        m_reconnecting = false;
        m_count = 0;
        out.timerChanged = true;
    }
    return out;
}

LinkReconnection::Outcome LinkReconnection::failed(std::uint64_t attempt, int code, int attempts, Link &link)
{
    Outcome out;
    if (m_off)
        return out;
    if (attempt < m_endedBefore) {
        // The user has had the give-up's loss report already, or has left
        // that session.
        out.report = m_endedByClose ? Report::Closed : Report::Late;
        return out;
    }
    if (attempt != m_current)
        return out; // a link that has since been replaced
    if (code != ClientProtocol::LinkLost) {
        // A failed attempt of a reconnection says nothing: the next tick
        // tries again, and the give-up speaks for all of them.
        if (!m_reconnecting)
            out.report = Report::Error;
        return out;
    }
    m_state = State::Down;
    // A read and a write can both see one loss, and a link that connects
    // within a reconnection can be lost before its connect is heard: the
    // reconnection already running goes on.
    if (m_reconnecting || m_count > attempts - 2)
        return out;
    m_reconnecting = true;
    ++m_epoch;
    out.timerChanged = true;
    startAttempt(attempt, link);
    return out;
}

LinkReconnection::Outcome LinkReconnection::tick(std::uint64_t epoch, int attempts, Link &link)
{
    Outcome out;
    if (m_off || !m_reconnecting || epoch != m_epoch) {
        // The timer of a reconnection that has ended: it goes.
        out.timerChanged = true;
        return out;
    }
    if (m_count <= attempts - 2) {
        ++m_count;
        startAttempt(0, link);
        return out;
    }
    // A link that has connected is kept: its connect, or its loss, is on
    // its way and decides.
    if (!link.endAttempt())
        return out;
    endAttempts(false);
    out.timerChanged = true;
    out.report = Report::GivenUp;
    return out;
}

LinkReconnection::Outcome LinkReconnection::closed(Link &link)
{
    Outcome out;
    if (m_off)
        return out;
    link.close();
    endAttempts(true);
    out.timerChanged = true;
    return out;
}

void LinkReconnection::shutdown()
{
    m_off = true;
    m_reconnecting = false;
    m_count = 0;
}

void LinkReconnection::endAttempts(bool byClose)
{
    // Every attempt so far is over: its connect counts for nothing, its
    // failure says nothing.
    m_endedBefore = m_current + 1;
    m_endedByClose = byClose;
    m_state = State::Down;
    m_reconnecting = false;
    m_count = 0;
}

void LinkReconnection::startAttempt(std::uint64_t replacing, Link &link)
{
    std::uint64_t attempt = 0;
    if (link.connect(replacing, &attempt) == Link::Start::Started) {
        m_current = attempt;
        m_state = State::Pending;
    }
    // LinkUp: the latest attempt has connected and its report decides.
    // Failed (no usable address): the next tick tries again.
}
