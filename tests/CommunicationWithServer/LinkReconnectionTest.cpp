// The account link's decisions, driven without threads: a model transport and
// a model GUI thread, fed every order of the events a link lives through.

#include "CommunicationWithServer/ClientProtocol.h"
#include "CommunicationWithServer/LinkReconnection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Report = LinkReconnection::Report;

// Attempts a reconnection makes: the immediate one and one tick's; the next
// tick gives up. Small, so that short orders reach the give-up.
constexpr int kAttempts = 2;

enum class Ev {
    Drop,      // the server drops the connected link; the read reports it later
    WriteFail, // a write on the GUI thread finds the link broken and reports at once
    Accept,    // the pending attempt connects; its report comes later
    Refuse,    // the pending attempt is refused; its report comes later
    Deliver,   // the network thread hands on its oldest report
    Tick,      // the reconnect timer fires (when there is one)
    Sync       // the GUI thread brings the timer in line, as queued
};
constexpr Ev kEvents[] = {Ev::Drop, Ev::WriteFail, Ev::Accept, Ev::Refuse, Ev::Deliver, Ev::Tick, Ev::Sync};
const char *const kNames[] = {"drop", "write-fail", "accept", "refuse", "deliver", "tick", "sync"};

// The transport as its lock sees it, and the reports it has decided to make.
struct ModelLink final : LinkReconnection::Link {
    struct Pending {
        enum Kind { Connected, Failed } kind;
        std::uint64_t attempt;
        int code;
    };
    std::uint64_t generation = 1;
    bool connected = true;
    bool attemptOpen = false;
    int liveLinksClosed = 0;
    std::deque<Pending> reports;

    Start connect(std::uint64_t replacing, std::uint64_t *attempt) override
    {
        if (connected && replacing != 0 && replacing == generation) {
            // Only a report of a loss names a link lost, and the model
            // reports a loss once the link is down.
            connected = false;
            ++liveLinksClosed;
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
};

struct World {
    LinkReconnection state;
    ModelLink link;
    std::uint64_t timerEpoch = 0; // 0: no timer
    bool syncQueued = false;
    int errors = 0;
    int givenUp = 0;
    // Ticks of the running reconnection's own timer; a reconnection gives up
    // on its own last tick, never on another's.
    std::uint64_t tickedEpoch = 0;
    int ownTicks = 0;
    bool shortGiveUp = false;

    World()
    {
        state.attemptMade(1);
        state.connected(1);
    }

    void apply(const LinkReconnection::Outcome &out, bool onGuiThread)
    {
        if (out.report == Report::Error)
            ++errors;
        if (out.report == Report::GivenUp)
            ++givenUp;
        if (out.timerChanged) {
            if (onGuiThread)
                sync();
            else
                syncQueued = true;
        }
    }
    void sync()
    {
        if (!state.reconnecting())
            timerEpoch = 0;
        else if (timerEpoch != state.epoch())
            timerEpoch = state.epoch();
    }
    void run(Ev e)
    {
        switch (e) {
        case Ev::Drop:
            if (link.connected) {
                link.connected = false;
                link.reports.push_back({ModelLink::Pending::Failed, link.generation, ClientProtocol::LinkLost});
            }
            break;
        case Ev::WriteFail:
            if (link.connected) {
                link.connected = false;
                apply(state.failed(link.generation, ClientProtocol::LinkLost, kAttempts, link), true);
            }
            break;
        case Ev::Accept:
            if (link.attemptOpen) {
                link.attemptOpen = false;
                link.connected = true;
                link.reports.push_back({ModelLink::Pending::Connected, link.generation, 0});
            }
            break;
        case Ev::Refuse:
            if (link.attemptOpen) {
                link.attemptOpen = false;
                link.reports.push_back({ModelLink::Pending::Failed, link.generation, ClientProtocol::ServerRefused});
            }
            break;
        case Ev::Deliver:
            if (!link.reports.empty()) {
                const ModelLink::Pending r = link.reports.front();
                link.reports.pop_front();
                if (r.kind == ModelLink::Pending::Connected)
                    apply(state.connected(r.attempt), false);
                else
                    apply(state.failed(r.attempt, r.code, kAttempts, link), false);
            }
            break;
        case Ev::Tick:
            if (timerEpoch != 0) {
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
            break;
        case Ev::Sync:
            if (syncQueued) {
                syncQueued = false;
                sync();
            }
            break;
        }
    }
    // What is on its way arrives.
    void settle()
    {
        while (!link.reports.empty())
            run(Ev::Deliver);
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
// reconnection), or given up (the link down and the user told once).
// Never a refusal reported within a reconnection, never a live link closed.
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
    const bool up = w.link.connected && w.state.linkUp() && w.state.currentAttempt() == w.link.generation
                    && !w.state.reconnecting() && w.timerEpoch == 0 && w.givenUp == 0;
    const bool reconnecting = w.state.reconnecting() && !w.link.connected && w.timerEpoch == w.state.epoch()
                              && w.givenUp == 0;
    const bool givenUp = !w.state.reconnecting() && !w.link.connected && !w.link.attemptOpen && w.timerEpoch == 0
                         && w.givenUp == 1;
    if (int(up) + int(reconnecting) + int(givenUp) != 1)
        return "neither connected, reconnecting with a live timer, nor given up and told";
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
    return {};
}

// Depth-first over every order of `depth` events from `w`; the first
// failure found, with its order.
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
        next.run(e);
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
        explore(s.world, order, 7, &failure, &orders);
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
        {"queued discard", {Ev::Drop, Ev::Deliver, Ev::Accept, Ev::Deliver, Ev::WriteFail, Ev::Sync}},
        // The first write on a link that has just come back fails.
        {"loss inside the connect", {Ev::Drop, Ev::Deliver, Ev::Sync, Ev::Accept, Ev::Deliver, Ev::WriteFail}},
        // A tick of the ended reconnection, after a new one began.
        {"stale tick of an earlier reconnection",
         {Ev::Drop, Ev::Deliver, Ev::Sync, Ev::Accept, Ev::Deliver, Ev::Drop, Ev::Deliver, Ev::Tick, Ev::Sync}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        for (Ev e : c.order)
            w.run(e);
        EXPECT_EQ(check(w), "") << describe(c.order);
    }
}
