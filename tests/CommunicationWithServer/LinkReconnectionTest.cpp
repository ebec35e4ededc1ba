// The account link's decisions, driven without threads: a model transport and
// a model GUI thread, fed every order of the events a link lives through.

#include "CommunicationWithServer/ClientProtocol.h"
#include "CommunicationWithServer/LinkReconnection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Report = LinkReconnection::Report;

// Attempts a reconnection makes: the immediate one and one tick's; the next
// tick gives up. Small, so that short orders reach the give-up.
constexpr int kAttempts = 2;

enum class Ev {
    Drop,        // the server drops the connected link; the read closes it and reports later
    WriteFail,   // the server resets the link and a write meets the reset before the read does
    WriteHandle, // the failed write's handling: it closes its own link, if still there, and reports
    Accept,      // the pending attempt connects; its report comes later
    Refuse,      // the pending attempt is refused; its report comes later
    Deliver,     // the network thread handles its oldest read or hands on its oldest report
    Tick,        // the reconnect timer fires (when there is one)
    Sync,        // the GUI thread brings the timer in line, as queued
    Close,       // the user's own close (a switch of account), once
    Login        // after it, the login window's new connect
};
constexpr Ev kEvents[] = {Ev::Drop, Ev::WriteFail, Ev::WriteHandle, Ev::Accept, Ev::Refuse,
                          Ev::Deliver, Ev::Tick, Ev::Sync, Ev::Close, Ev::Login};
const char *const kNames[] = {"drop", "write-fail", "write-handle", "accept", "refuse",
                              "deliver", "tick", "sync", "close", "login"};

// The transport as its lock sees it, what its network thread has still to
// handle and the reports it has decided to make.
struct ModelLink final : LinkReconnection::Link {
    struct Pending {
        enum Kind { Connected, Failed, ReadLoss } kind;
        std::uint64_t attempt;
        int code;
    };
    // The network thread's queue, oldest first: small and copied with the
    // world at every step, so kept in place.
    struct Queue {
        std::array<Pending, 32> items;
        std::size_t head = 0;
        std::size_t count = 0;
        bool empty() const { return count == 0; }
        const Pending &front() const { return items[head]; }
        void pop_front() { head = (head + 1) % items.size(); --count; }
        void push_back(const Pending &p) { items[(head + count++) % items.size()] = p; }
        void push_front(const Pending &p)
        {
            head = (head + items.size() - 1) % items.size();
            items[head] = p;
            ++count;
        }
    };
    std::uint64_t generation = 1;
    bool connected = true;
    bool broken = false; // reset by the server, not yet closed here
    bool attemptOpen = false;
    int liveLinksClosed = 0;
    Queue reports;

    Start connect(std::uint64_t replacing, std::uint64_t *attempt) override
    {
        if (connected && replacing != 0 && replacing == generation) {
            // Only a report of a loss names a link lost, and a loss is
            // reported once the link is closed.
            if (!broken)
                ++liveLinksClosed;
            connected = false;
        }
        if (connected)
            return Start::LinkUp;
        ++generation;
        attemptOpen = true;
        *attempt = generation;
        return Start::Started;
    }
    bool endAttempt() override
    {
        if (connected)
            return false;
        ++generation;
        attemptOpen = false;
        return true;
    }
    void close() override
    {
        connected = false;
        broken = false;
        attemptOpen = false;
        ++generation;
    }
    // A close made on a failure of `attempt`: only that attempt's link, if it
    // is still the connected one.
    bool closeOwn(std::uint64_t attempt)
    {
        if (!connected || attempt != generation)
            return false;
        if (!broken)
            ++liveLinksClosed;
        connected = false;
        broken = false;
        return true;
    }
};

struct World {
    LinkReconnection state;
    ModelLink link;
    std::uint64_t timerEpoch = 0; // 0: no timer
    bool syncQueued = false;
    int errors = 0;  // refusals reported, other than the login window's own
    int givenUp = 0; // since the start or the login window's new connect
    // Ticks of the running reconnection's own timer; a reconnection gives up
    // on its own last tick, never on another's.
    std::uint64_t tickedEpoch = 0;
    int ownTicks = 0;
    bool shortGiveUp = false;
    // The write whose failure waits to be handled (0: none).
    std::uint64_t failedWrite = 0;
    // The user's close: attempts below the mark are the session left, of
    // which nothing may be heard after it.
    bool closed = false;
    std::uint64_t closeMark = 0;
    std::string heardAfterClose;
    std::uint64_t loginAttempt = 0; // the login window's new connect
    int loginErrors = 0;

    World()
    {
        state.attemptMade(1);
        state.connected(1);
    }

    bool leftSession() const { return closed && loginAttempt == 0; }

    void apply(const LinkReconnection::Outcome &out, bool onGuiThread)
    {
        if (out.report == Report::GivenUp) {
            if (leftSession())
                heardAfterClose = "a give-up";
            ++givenUp;
        }
        if (out.timerChanged) {
            if (onGuiThread)
                sync();
            else
                syncQueued = true;
        }
    }
    // A report of `attempt`'s failure, and what the user hears of it.
    void failure(std::uint64_t attempt, int code, bool onGuiThread)
    {
        const LinkReconnection::Outcome out = state.failed(attempt, code, kAttempts, link);
        if (out.report == Report::Error) {
            if (closed && attempt < closeMark)
                heardAfterClose = "a refusal";
            if (attempt == loginAttempt)
                ++loginErrors;
            else
                ++errors;
        }
        apply(out, onGuiThread);
    }
    void sync()
    {
        if (!state.reconnecting())
            timerEpoch = 0;
        else if (timerEpoch != state.epoch())
            timerEpoch = state.epoch();
    }
    // False when the event cannot happen now: it changes nothing.
    bool run(Ev e)
    {
        switch (e) {
        case Ev::Drop:
            if (!link.connected || link.broken)
                return false;
            link.connected = false;
            link.reports.push_back({ModelLink::Pending::Failed, link.generation, ClientProtocol::LinkLost});
            return true;
        case Ev::WriteFail:
            // One thread's write at a time; a write finds a closed link
            // closed and reports nothing.
            if (!link.connected || failedWrite != 0)
                return false;
            if (!link.broken) {
                link.broken = true;
                link.reports.push_back({ModelLink::Pending::ReadLoss, link.generation, 0});
            }
            failedWrite = link.generation;
            return true;
        case Ev::WriteHandle: {
            if (failedWrite == 0)
                return false;
            const std::uint64_t attempt = failedWrite;
            failedWrite = 0;
            if (link.closeOwn(attempt))
                failure(attempt, ClientProtocol::LinkLost, true);
            return true;
        }
        case Ev::Accept:
            if (!link.attemptOpen)
                return false;
            link.attemptOpen = false;
            link.connected = true;
            link.reports.push_back({ModelLink::Pending::Connected, link.generation, 0});
            return true;
        case Ev::Refuse:
            if (!link.attemptOpen)
                return false;
            link.attemptOpen = false;
            link.reports.push_back({ModelLink::Pending::Failed, link.generation, ClientProtocol::ServerRefused});
            return true;
        case Ev::Deliver: {
            if (link.reports.empty())
                return false;
            const ModelLink::Pending r = link.reports.front();
            link.reports.pop_front();
            if (r.kind == ModelLink::Pending::ReadLoss) {
                // The read closes the link it read from, if still there,
                // and reports next.
                if (link.closeOwn(r.attempt))
                    link.reports.push_front({ModelLink::Pending::Failed, r.attempt, ClientProtocol::LinkLost});
            } else if (r.kind == ModelLink::Pending::Connected) {
                const LinkReconnection::Outcome out = state.connected(r.attempt);
                if (out.accepted && closed && r.attempt < closeMark)
                    heardAfterClose = "a connect";
                apply(out, false);
            } else {
                failure(r.attempt, r.code, false);
            }
            return true;
        }
        case Ev::Tick:
            if (timerEpoch == 0)
                return false;
            {
                if (tickedEpoch != timerEpoch) {
                    tickedEpoch = timerEpoch;
                    ownTicks = 0;
                }
                ++ownTicks;
                const int before = givenUp;
                apply(state.tick(timerEpoch, kAttempts, link), true);
                if (givenUp != before && ownTicks < kAttempts)
                    shortGiveUp = true;
            }
            return true;
        case Ev::Sync:
            if (!syncQueued)
                return false;
            syncQueued = false;
            sync();
            return true;
        case Ev::Close:
            if (closed)
                return false;
            closed = true;
            apply(state.closed(link), true);
            closeMark = link.generation;
            return true;
        case Ev::Login:
            // The login window connects afresh from its login page.
            if (!leftSession())
                return false;
            link.connected = false;
            ++link.generation;
            link.attemptOpen = true;
            loginAttempt = link.generation;
            givenUp = 0;
            state.attemptMade(loginAttempt);
            return true;
        }
        return false;
    }
    // What is on its way arrives.
    void settle()
    {
        while (!link.reports.empty() || failedWrite != 0) {
            run(Ev::Deliver);
            run(Ev::WriteHandle);
        }
        run(Ev::Sync);
    }
};

std::string describe(const std::vector<Ev> &order)
{
    std::ostringstream out;
    for (Ev e : order)
        out << kNames[int(e)] << ' ';
    return out.str();
}

// After the events and what they set on its way: exactly one of connected
// (the link up, known up, nothing running), reconnecting (a timer of this
// reconnection), given up (the link down and the user told once), closed by
// the user (nothing running, nothing heard since), or the login window's
// new connect pending or refused and told. Never a refusal reported within
// a reconnection, never a live link closed.
std::string check(World w)
{
    w.settle();
    if (w.link.liveLinksClosed != 0)
        return "a live link was closed";
    if (w.errors != 0)
        return "a failed attempt of a reconnection was reported";
    if (w.givenUp > 1)
        return "the give-up was reported twice";
    if (w.shortGiveUp)
        return "a reconnection gave up before its own attempts";
    if (!w.heardAfterClose.empty())
        return w.heardAfterClose + " of the session left was heard after the user's close";
    const bool quiet = !w.state.reconnecting() && w.timerEpoch == 0;
    const bool up = w.link.connected && w.state.linkUp() && w.state.currentAttempt() == w.link.generation
                    && quiet && w.givenUp == 0;
    const bool reconnecting = w.state.reconnecting() && !w.link.connected && w.timerEpoch == w.state.epoch()
                              && w.givenUp == 0 && !w.leftSession();
    const bool givenUp = quiet && !w.link.connected && !w.link.attemptOpen && w.givenUp == 1 && !w.leftSession();
    const bool closed = w.leftSession() && quiet && !w.link.connected && !w.link.attemptOpen;
    const bool loginPending = w.loginAttempt != 0 && w.link.attemptOpen && w.link.generation == w.loginAttempt
                              && quiet && w.givenUp == 0;
    const bool loginRefused = w.loginErrors == 1 && quiet && !w.link.connected && !w.link.attemptOpen
                              && w.givenUp == 0;
    if (int(up) + int(reconnecting) + int(givenUp) + int(closed) + int(loginPending) + int(loginRefused) != 1)
        return "neither connected, reconnecting with a live timer, given up and told, closed, nor connecting";
    if (reconnecting) {
        // The reconnection is alive: refused from now on, it gives up and
        // says so once, within its attempts.
        for (int round = 0; round < 3 * kAttempts && w.givenUp == 0; ++round) {
            w.run(Ev::Refuse);
            w.settle();
            w.run(Ev::Tick);
        }
        w.settle();
        if (w.givenUp != 1 || w.errors != 0 || w.state.reconnecting())
            return "a refused reconnection did not give up once";
    }
    if (loginPending) {
        // The login window hears its own refusal, once.
        w.run(Ev::Refuse);
        w.settle();
        if (w.loginErrors != 1 || w.state.reconnecting() || w.timerEpoch != 0)
            return "a refused new connect was not told once";
    }
    return {};
}

// Depth-first over every order of up to `depth` events from `w`; the first
// failure found, with its order. An event that cannot happen in a state
// changes nothing, and the orders without it are explored anyway.
void explore(const World &w, std::vector<Ev> &order, int depth, std::string *failure, long *orders)
{
    if (!failure->empty())
        return;
    const std::string why = check(w);
    ++*orders;
    if (!why.empty()) {
        *failure = why + " after: " + describe(order);
        return;
    }
    if (int(order.size()) == depth)
        return;
    for (Ev e : kEvents) {
        World next = w;
        if (!next.run(e))
            continue;
        order.push_back(e);
        explore(next, order, depth, failure, orders);
        order.pop_back();
    }
}

World after(std::initializer_list<Ev> events)
{
    World w;
    for (Ev e : events)
        w.run(e);
    return w;
}

} // namespace

TEST(LinkReconnectionTable, EveryOrderEndsConnectedReconnectingOrGivenUpAndTold)
{
    const struct {
        const char *start;
        World world;
    } starts[] = {
        {"connected", World()},
        // The first tick has made the last attempt: the next one gives up.
        {"last attempt pending", after({Ev::Drop, Ev::Deliver, Ev::Sync, Ev::Tick})},
        // The link came back; the GUI thread has not yet heard of it or of
        // the loss before.
        {"back, timer requests queued", after({Ev::Drop, Ev::Deliver, Ev::Accept, Ev::Deliver})},
    };
    for (const auto &s : starts) {
        SCOPED_TRACE(s.start);
        std::vector<Ev> order;
        std::string failure;
        long orders = 0;
        explore(s.world, order, 13, &failure, &orders);
        EXPECT_EQ(failure, "");
        EXPECT_GT(orders, 800000);
    }
}

// The cases the table is made to catch, spelt out.
TEST(LinkReconnectionTable, TheKnownOrders)
{
    const struct {
        const char *name;
        std::vector<Ev> order;
    } cases[] = {
        // A tick while the link is back but its connect not yet heard: the
        // link is kept, and its connect ends the reconnection.
        {"tick finds the link back", {Ev::Drop, Ev::Deliver, Ev::Sync, Ev::Accept, Ev::Tick, Ev::Deliver}},
        // The give-up tick while the last attempt has connected and been
        // dropped, its loss still on its way: the loss starts a new one.
        {"stale give-up",
         {Ev::Drop, Ev::Deliver, Ev::Sync, Ev::Tick, Ev::Accept, Ev::Deliver, Ev::Drop, Ev::Tick, Ev::Deliver}},
        // Lost, back, lost again on the GUI thread before the GUI thread ran
        // what the first two queued for the timer.
        {"queued discard",
         {Ev::Drop, Ev::Deliver, Ev::Accept, Ev::Deliver, Ev::WriteFail, Ev::WriteHandle, Ev::Sync}},
        // The first write on a link that has just come back fails.
        {"loss inside the connect",
         {Ev::Drop, Ev::Deliver, Ev::Sync, Ev::Accept, Ev::Deliver, Ev::WriteFail, Ev::WriteHandle}},
        // A tick of the ended reconnection, after a new one began.
        {"stale tick of an earlier reconnection",
         {Ev::Drop, Ev::Deliver, Ev::Sync, Ev::Accept, Ev::Deliver, Ev::Drop, Ev::Deliver, Ev::Tick, Ev::Sync}},
        // A write meets a reset first; the read closes the link and reports,
        // the link comes back, and only then is the write's failure handled:
        // the restored link stays.
        {"write handled after the link is back",
         {Ev::WriteFail, Ev::Deliver, Ev::Deliver, Ev::Sync, Ev::Accept, Ev::Deliver, Ev::WriteHandle}},
        // The user switches account while the link is being restored.
        {"close while reconnecting", {Ev::Drop, Ev::Deliver, Ev::Sync, Ev::Close}},
        // ... while the reconnection's attempt has connected, its report on
        // its way: the connect counts for nothing.
        {"close with a connect on its way", {Ev::Drop, Ev::Deliver, Ev::Sync, Ev::Accept, Ev::Close, Ev::Deliver}},
        // ... and the login window connects afresh before the refusal of the
        // earlier attempt arrives: the refusal says nothing, the new link
        // comes up.
        {"an earlier refusal after the new connect",
         {Ev::Drop, Ev::Deliver, Ev::Sync, Ev::Refuse, Ev::Close, Ev::Login, Ev::Deliver, Ev::Accept, Ev::Deliver}},
        // A write's failure handled after the user's close closes nothing.
        {"write handled after the close", {Ev::WriteFail, Ev::Close, Ev::WriteHandle, Ev::Deliver}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        for (Ev e : c.order)
            w.run(e);
        EXPECT_EQ(check(w), "") << describe(c.order);
    }
}
