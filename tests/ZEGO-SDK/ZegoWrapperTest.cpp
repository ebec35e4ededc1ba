/*
 * Checks the wrapper's reactions to kit reports through the ZegoWrapper fixture. The fixture
 * installs a fresh recording kit and gives the wrapper its own relay and a ManualReplayTimer. It
 * then initialises the wrapper, sets user "1001" and clears the recorded calls. Each test fires
 * login, publish, play, logout or quality reports from the kit and calls settle to wait until the
 * kit is idle. It then checks the kit calls, the relay events seen by RelayReceiver, the wrapper's
 * state and the captured log lines. Replays of failed streams only run when a test calls fireAll,
 * so their delays and cancellation can be checked exactly. Table-driven tests rebuild the fixture
 * by calling TearDown and then SetUp.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>

#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "ZegoTestSupport.h"
#include "platform/zegoavkit/KitRegistry.h"
#include "support/QxTestEnv.h"

using zegoavkit::RecordingKit;
using Args = std::vector<std::string>;
using Names = std::vector<std::string>;

namespace {

// A fresh wrapper over a fresh recording kit, initialised, with its own relay
// and hand-driven replays; calls made by Init are cleared.
class ZegoWrapper : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zegoavkit::installKit(kit);
        wrapper = std::make_unique<CZegoSDKInterface>();
        // The relay and the replay timer are handed over before Init, so the reports and replays
        // that follow use these test objects.
        wrapper->SetRelay(relay.get());
        wrapper->SetReplayTimer(timer);
        ASSERT_TRUE(wrapper->Init());
        // The user id and name given here are the first two LoginChannel arguments checked below.
        wrapper->SetUser(QStringLiteral("1001"), QStringLiteral("老师"));
        kit->clearCalls();
    }
    void TearDown() override
    {
        // Lets the kit finish any report it is still delivering before the wrapper is destroyed.
        settle();
        wrapper.reset();
        zegoavkit::installKit(nullptr);
    }
    // An ASSERT inside this helper ends only the helper, not the calling test; the test goes on
    // after a timed-out wait.
    void settle() { ASSERT_TRUE(eventually([&] { return kit->idle(); })); }
    Names names() const { return kit->callNames(); }
    Args lastArgs() const { return kit->calls().back().args; }
    // Logs in to channel 42 with the role and lets the report arrive.
    void loggedIn(int role)
    {
        wrapper->SetRole(role);
        // The report is fired by hand, so login state only changes after fireLoginChannel and
        // settle.
        ASSERT_TRUE(wrapper->LoginChannel("42", 1));
        kit->fireLoginChannel(0);
        settle();
        ASSERT_TRUE(wrapper->IsLoggedIn());
        kit->clearCalls();
    }

    // Tests that rebuild the fixture replace kit and relay, but receiver stays bound to the first
    // pair; those tests make their own RelayReceiver.
    std::shared_ptr<RecordingKit> kit = std::make_shared<RecordingKit>();
    std::unique_ptr<CZegoSDKCallBackSignal> relay = std::make_unique<CZegoSDKCallBackSignal>();
    std::shared_ptr<ManualReplayTimer> timer = std::make_shared<ManualReplayTimer>();
    std::unique_ptr<CZegoSDKInterface> wrapper;
    // Declared after kit and relay, so both exist when it is built.
    RelayReceiver receiver{relay.get(), kit};
};

} // namespace

TEST_F(ZegoWrapper, LoginThenPublishesOrPlaysAfterTheGuiSlotRan)
{
    LogCapture log;
    wrapper->SetRole(1);
    ASSERT_TRUE(wrapper->LoginChannel("42", 1));
    // User id, user name, channel and the second LoginChannel argument, as given.
    EXPECT_EQ(kit->calls().back().args, (Args{"1001", "老师", "42", "1"}));
    kit->clearCalls();
    kit->fireLoginChannel(0);
    settle();
    EXPECT_EQ(receiver.events(), (Names{"login 42 true"}));
    // The kit had recorded 0 calls when the login slot ran, so the publish calls were made only
    // after the GUI slot finished.
    EXPECT_EQ(receiver.kitCallsAtSlot(), (std::vector<size_t>{0}));
    // Role 1 publishes after a successful login; role 0 plays instead, as the last part of this
    // test shows.
    EXPECT_EQ(names(), (Names{"EnableMic", "EnableOSAux", "StartPublish"}));
    EXPECT_EQ(kit->calls()[0].args, Args{"true"});
    EXPECT_EQ(kit->calls()[1].args, Args{"true"});
    // The stream name is "release-" followed by the channel; "<null>" is how the kit prints the
    // null view pointer.
    EXPECT_EQ(lastArgs(), (Args{"test", "release-42", "<null>", "0", "0", "0"}));
    // The publish is started from the report, on the kit's thread, not on the test thread.
    EXPECT_EQ(kit->calls()[2].thread, kit->kitThread());
    EXPECT_TRUE(log.has(QStringLiteral("login channel: 42 success, start publish stream: 42")));
    EXPECT_TRUE(log.has(QStringLiteral("login channel: 42 success")));

    // Publishing already: a new login report stops it first.
    kit->firePublishState(0, "release-42");
    settle();
    ASSERT_TRUE(wrapper->IsPublishing());
    kit->clearCalls();
    kit->fireLoginChannel(0);
    settle();
    // A login report that arrives while publishing stops that publish, with argument 0, before the
    // mic, the OS aux and the publish are started again.
    EXPECT_EQ(names(), (Names{"StopPublish", "EnableMic", "EnableOSAux", "StartPublish"}));
    EXPECT_EQ(kit->calls()[0].args, Args{"0"});

    // A viewer plays the main stream in view 0.
    wrapper->SetRole(0);
    kit->clearCalls();
    kit->fireLoginChannel(0);
    settle();
    // A viewer plays only the main stream, with view index 0, and makes no mic or aux calls.
    EXPECT_EQ(names(), Names{"PlayStream"});
    EXPECT_EQ(lastArgs(), (Args{"release-42", "0"}));
    EXPECT_TRUE(log.has(QStringLiteral("login channel: 42 success, start play stream: 42")));
}

TEST_F(ZegoWrapper, FailedLoginEmitsFalseAndCallsNothing)
{
    LogCapture log;
    wrapper->SetRole(1);
    wrapper->LoginChannel("42", 1);
    kit->clearCalls();
    // Error code 5 makes the login fail: the relay gets "false", and the kit gets no further call.
    kit->fireLoginChannel(5);
    settle();
    EXPECT_EQ(receiver.events(), Names{"login 42 false"});
    EXPECT_TRUE(names().empty());
    EXPECT_FALSE(wrapper->IsLoggedIn());
    EXPECT_TRUE(log.has(QStringLiteral("login channel: 42 failed (errcode:5)")));
}

TEST_F(ZegoWrapper, PublishReportsSignalsAndLogTexts)
{
    struct Case {
        int role;
        bool logged;
        int state;
        RecordingKit::Addresses addresses;
        Names events;
        const char *logLine;
        bool publishing;
    };
    const RecordingKit::Addresses all{{"rtmp://a", "rtmp://b"}, {"http://f.flv"}, {"http://h.m3u8"}};
    const RecordingKit::Addresses onlyFlv{{}, {"http://f.flv"}, {}};
    const Case cases[] = {
        {1, true, 0, all, {"start 42 release-42 true", "teacher [rtmp://a][http://f.flv][http://h.m3u8]"},
         "channel: 42 publish success", true},
        {0, true, 0, onlyFlv, {"start 42 release-42 true", "student [][http://f.flv][]"}, "channel: 42 publish success",
         true},
        {1, true, 1, {}, {"stop 42 release-42"}, "channel: 42 publish stoped", false},
        {1, true, 3, {}, {"start 42 release-42 false"}, "channel: 42 publish failed (errcode:3)", false},
        {1, false, 9, {}, {}, "channel: 42 publish failed (errcode:9) ---- login channel 42 failed", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logLine);
        // Each case starts from a new kit and relay; the timer member is kept and handed to the
        // new wrapper by SetUp.
        TearDown();
        kit = std::make_shared<RecordingKit>();
        relay = std::make_unique<CZegoSDKCallBackSignal>();
        SetUp();
        // Bound to this case's relay, because the fixture's receiver still listens to the relay it
        // was built with.
        RelayReceiver r(relay.get(), kit);
        if (c.logged)
            loggedIn(c.role);
        wrapper->SetRole(c.role);
        // Created after the login, so it holds only the lines caused by the publish report.
        LogCapture log;
        // State 0 succeeds, state 1 means stopped, and any other state is a failure that carries
        // its code in the log. Without a login, even the failure is not sent to the relay.
        kit->firePublishState(c.state, "release-42", c.addresses, "42");
        settle();
        Names events = r.events();
        // After a login, the first event is always the login report, so only the events that
        // follow are compared.
        if (c.logged)
            events.erase(events.begin()); // the login report
        EXPECT_EQ(events, c.events);
        EXPECT_TRUE(log.has(QString::fromUtf8(c.logLine))) << log.lines().join('|').toStdString();
        EXPECT_EQ(wrapper->IsPublishing(), c.publishing);
    }
}

TEST_F(ZegoWrapper, StreamsAreClassifiedByPosition)
{
    // Channel "42", on-mic user "7".
    wrapper->SetRole(0);
    // The on-mic user is set to "7" below, so both kinds of stream can be classified.
    wrapper->LoginChannel("42", 1);
    kit->fireLoginChannel(0);
    settle();
    wrapper->SetOnWheatReplay(true);
    wrapper->PlayOnWheatStream("7");
    struct Case {
        const char *stream;
        bool main;
        bool onWheat;
    };
    // The expected results depend on where the channel or the user id occurs, not on an exact
    // name. "x-1420-y" counts as main while a bare "42" does not, and "release-onwheat-77" counts
    // as on-mic for user 7 while "7" does not.
    const Case cases[] = {
        {"release-42", true, false},          {"42", false, false},      {"x-1420-y", true, false},
        {"release-onwheat-7", false, true},   {"release-onwheat-77", false, true},
        {"release-onwheat-42", false, false}, {"7", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stream);
        kit->firePlayState(1, "release-zz"); // no effect, keeps the order visible
        kit->firePlayState(0, c.stream);
        settle();
        EXPECT_EQ(wrapper->IsMainPlaying(), c.main);
        EXPECT_EQ(wrapper->IsOnWheatPlaying(), c.onWheat);
        // Back to nothing playing for the next case.
        kit->firePlayState(6, c.stream);
        settle();
        // Runs any replay that the failure report scheduled, so nothing from this case is left
        // waiting for the next one.
        timer->fireAll();
        wrapper->SetAutoReplay(true);
        wrapper->SetOnWheatReplay(true);
    }
}

// 48 fresh fixtures: reports of state 1 and 6, for the main, on-mic and other streams, under all
// eight combinations of the mask bits.
TEST_F(ZegoWrapper, ReplaysFollowStateKindFlagsAndWait)
{
    enum Kind { Main, OnWheat, Other };
    const char *streams[] = {"release-42", "release-onwheat-7", "release-99x"};
    for (int state : {1, 6}) {
        for (int kind : {Main, OnWheat, Other}) {
            for (int mask = 0; mask < 8; ++mask) {
                // Bit 0 turns replay on, bit 1 logs in and bit 2 reports the stream as playing;
                // for example, mask 5 means replay on, not logged in, playing.
                const bool replayOn = mask & 1, logged = mask & 2, playing = mask & 4;
                SCOPED_TRACE(testing::Message() << "state " << state << " kind " << kind << " replay " << replayOn
                                                << " logged " << logged << " playing " << playing);
                TearDown();
                kit = std::make_shared<RecordingKit>();
                timer = std::make_shared<ManualReplayTimer>();
                SetUp();
                wrapper->SetRole(0);
                // The channel is set without a login, so stream names are classified in the cases
                // that are not logged in too.
                wrapper->SetChannel(42);
                if (logged) {
                    loggedIn(0);
                }
                wrapper->PlayOnWheatStream("7"); // also switches auto replay on
                if (playing)
                    kit->firePlayState(0, streams[kind]);
                settle();
                // Only the replay flag that matches this stream kind is on, so a replay can come
                // only from that flag.
                wrapper->SetAutoReplay(kind == Main && replayOn);
                wrapper->SetOnWheatReplay(kind == OnWheat && replayOn);
                kit->clearCalls();

                kit->firePlayState(state, streams[kind]);
                settle();
                EXPECT_TRUE(names().empty()) << "a replay never runs on the report itself";
                // State 6 replays whenever the kind has a flag, replay is on and the wrapper is
                // logged in. State 1 does so only if the stream was not already playing. For
                // example, state 1 for the main stream with mask 7 expects no replay.
                const bool expected = kind != Other && replayOn && logged && (state != 1 || !playing);
                // A replay is always scheduled with the first delay of 1000 ms.
                EXPECT_EQ(timer->pending(), expected ? std::vector<long>{1000} : std::vector<long>{});
                timer->fireAll();
                if (expected && logged) {
                    ASSERT_EQ(names(), Names{"PlayStream"});
                    // A replayed main stream goes to view 0 and an on-mic stream to view 1.
                    EXPECT_EQ(lastArgs(), (Args{streams[kind], kind == Main ? "0" : "1"}));
                    // The replay's PlayStream does not mark the stream as playing; only a later
                    // play report would.
                    EXPECT_FALSE(kind == Main ? wrapper->IsMainPlaying() : wrapper->IsOnWheatPlaying());
                } else {
                    EXPECT_TRUE(names().empty());
                }
            }
        }
    }
}

TEST_F(ZegoWrapper, ReplayBacksOffAndIsCancelled)
{
    loggedIn(0);
    wrapper->SetAutoReplay(true);
    std::vector<long> delays;
    for (int i = 0; i < 5; ++i) {
        kit->firePlayState(6, "release-42");
        settle();
        ASSERT_EQ(timer->pending().size(), 1u);
        delays.push_back(timer->pending()[0]);
        timer->fireAll();
    }
    // Each failure doubles the delay, 1000, 2000, 4000, then 8000, where it stays.
    EXPECT_EQ(delays, (std::vector<long>{1000, 2000, 4000, 8000, 8000}));
    // A successful play report resets the back-off, so the next failure waits 1000 ms again.
    kit->firePlayState(0, "release-42");
    kit->firePlayState(6, "release-42");
    settle();
    EXPECT_EQ(timer->pending(), std::vector<long>{1000});

    // Each of these cancels a waiting replay.
    const std::vector<std::pair<const char *, std::function<void()>>> cancellers = {
        {"auto replay off", [&] { wrapper->SetAutoReplay(false); }},
        {"logout", [&] { wrapper->LogoutChannel(); }},
        {"stop stream", [&] {
             kit->firePlayState(0, "release-42");
             settle();
             kit->firePlayState(6, "release-42");
             settle();
             wrapper->StopLessonStream("42");
         }},
        {"new login", [&] { wrapper->LoginChannel("42", 1); }},
    };
    for (const auto &c : cancellers) {
        SCOPED_TRACE(c.first);
        // The channel is set again because the "stop stream" case clears it, and the later cases
        // need channel 42 to classify the stream.
        wrapper->SetChannel(42);
        loggedIn(0);
        wrapper->SetAutoReplay(true);
        kit->firePlayState(6, "release-42");
        settle();
        c.second();
        // The canceller's own calls are cleared, so only calls made by the fired replay are
        // counted.
        kit->clearCalls();
        timer->fireAll();
        const Names n = names();
        EXPECT_EQ(std::count(n.begin(), n.end(), "PlayStream"), 0);
    }
}

TEST_F(ZegoWrapper, StopLessonStreamAndOnWheatPlay)
{
    loggedIn(0);
    // Nothing playing: nothing to stop.
    EXPECT_TRUE(wrapper->StopLessonStream("42"));
    EXPECT_TRUE(names().empty());
    kit->firePlayState(0, "release-42");
    settle();
    // A stop for another channel leaves the playing stream alone.
    EXPECT_TRUE(wrapper->StopLessonStream("43"));
    EXPECT_TRUE(names().empty());
    EXPECT_TRUE(wrapper->StopLessonStream("42"));
    EXPECT_EQ(names(), Names{"StopPlayStream"});
    EXPECT_EQ(lastArgs(), Args{"release-42"});
    // Stopping the main stream also clears the channel; this is why the same name is no longer
    // recognised below.
    EXPECT_EQ(wrapper->GetChannel(), "");
    EXPECT_FALSE(wrapper->IsMainPlaying());
    // The main stream is no longer recognised.
    kit->firePlayState(0, "release-42");
    settle();
    EXPECT_FALSE(wrapper->IsMainPlaying());

    // On-mic: "0" plays nothing; a real id plays in view 1 with no window.
    kit->clearCalls();
    // User "0" plays nothing, but is still stored as the on-mic user.
    EXPECT_TRUE(wrapper->PlayOnWheatStream("0"));
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(wrapper->GetOnWheatUser(), "0");
    EXPECT_TRUE(wrapper->PlayOnWheatStream("77"));
    // A real user id sets a null view at index 1, sets the view mode (arguments 0 and 1), then
    // plays "release-onwheat-" followed by the id in view 1.
    EXPECT_EQ(names(), (Names{"SetView", "SetViewMode", "PlayStream"}));
    EXPECT_EQ(kit->calls()[0].args, (Args{"<null>", "1"}));
    EXPECT_EQ(kit->calls()[1].args, (Args{"0", "1"}));
    EXPECT_EQ(lastArgs(), (Args{"release-onwheat-77", "1"}));
    // Playing an on-mic stream switches auto replay on.
    EXPECT_TRUE(wrapper->IsAutoReplay());
    kit->firePlayState(0, "release-onwheat-77");
    settle();
    EXPECT_TRUE(wrapper->IsOnWheatPlaying());
    // Another user: the playing one is stopped first.
    kit->clearCalls();
    wrapper->PlayOnWheatStream("78");
    // The stream of user 77 is stopped before the stream of user 78 starts.
    EXPECT_EQ(names(), (Names{"StopPlayStream", "SetView", "SetViewMode", "PlayStream"}));
    EXPECT_EQ(kit->calls()[0].args, Args{"release-onwheat-77"});
    // Then "0" again: the on-mic stream that does not play is left alone.
    kit->clearCalls();
    wrapper->PlayOnWheatStream("0");
    EXPECT_TRUE(names().empty());
}

TEST_F(ZegoWrapper, OnWheatPublishStopsTheRunningPublish)
{
    loggedIn(1);
    kit->firePublishState(0, "release-42");
    settle();
    wrapper->SetVideoSending(true);
    kit->clearCalls();
    // Teacher, logged in, publishing and sending video. The on-mic publish stops that publish and
    // restarts with the OS aux off under the on-mic stream name. The role becomes 0 and video
    // sending is turned off.
    EXPECT_TRUE(wrapper->StartOnWheatPublish("7"));
    EXPECT_EQ(names(), (Names{"StopPublish", "EnableMic", "EnableOSAux", "StartPublish"}));
    EXPECT_EQ(kit->calls()[2].args, Args{"false"});
    EXPECT_EQ(lastArgs(), (Args{"test", "release-onwheat-7", "<null>", "0", "0", "0"}));
    EXPECT_EQ(wrapper->GetRole(), 0);
    EXPECT_FALSE(wrapper->IsVideoSending());
}

TEST_F(ZegoWrapper, IdleStopsCallNothingAndReloginKeepsNewFlags)
{
    // Logout and stop while nothing runs both return true without calling the kit.
    EXPECT_TRUE(wrapper->LogoutChannel());
    EXPECT_TRUE(wrapper->StopPublish(0));
    EXPECT_TRUE(names().empty());

    loggedIn(1);
    // Login while logged in logs out first.
    ASSERT_TRUE(wrapper->LoginChannel("43", 1));
    EXPECT_EQ(names(), (Names{"LogoutChannel", "LoginChannel"}));
    // The new session starts publishing and sending before the late logout report.
    kit->fireLoginChannel(0, "43");
    kit->firePublishState(0, "release-43", {}, "43");
    settle();
    wrapper->SetVideoSending(true);
    ASSERT_TRUE(wrapper->IsPublishing());
    // The late logout report for 42 leaves publishing, video sending and the login of session 43
    // as they were.
    kit->fireLogoutChannel(0, "42");
    settle();
    EXPECT_TRUE(wrapper->IsPublishing());
    EXPECT_TRUE(wrapper->IsVideoSending());
    EXPECT_TRUE(wrapper->IsLoggedIn());

    // A logout that nothing followed clears them.
    kit->clearCalls();
    EXPECT_TRUE(wrapper->LogoutChannel());
    EXPECT_EQ(names(), Names{"LogoutChannel"});
    // A logout report that matches the last logout, with nothing after it, clears all three
    // states.
    kit->fireLogoutChannel(0, "43");
    settle();
    EXPECT_FALSE(wrapper->IsPublishing());
    EXPECT_FALSE(wrapper->IsVideoSending());
    EXPECT_FALSE(wrapper->IsLoggedIn());
}

TEST_F(ZegoWrapper, LogoutAndStopTakeBackWhatIsStillInFlight)
{
    // A logout before the login's report: the kit is told, and the report,
    // success or failure, neither logs in nor publishes nor reaches the GUI.
    for (unsigned int error : {0u, 5u}) {
        SCOPED_TRACE(error);
        wrapper->SetRole(1);
        ASSERT_TRUE(wrapper->LoginChannel("42", 1));
        kit->clearCalls();
        EXPECT_TRUE(wrapper->LogoutChannel());
        EXPECT_TRUE(wrapper->LogoutChannel()); // the window's stops repeat it
        EXPECT_EQ(names(), Names{"LogoutChannel"});
        kit->clearCalls();
        const size_t events = receiver.events().size();
        // Both a success (0) and a failure (5) of the taken-back login are tested, each followed
        // by its logout report.
        kit->fireLoginChannel(error, "42");
        kit->fireLogoutChannel(0, "42");
        settle();
        EXPECT_TRUE(names().empty());
        EXPECT_FALSE(wrapper->IsLoggedIn());
        // No report reached the relay, so the receiver's event count is unchanged.
        EXPECT_EQ(receiver.events().size(), events);
    }
    // The next login is not affected.
    wrapper->SetRole(0);
    ASSERT_TRUE(wrapper->LoginChannel("42", 1));
    kit->clearCalls();
    kit->fireLoginChannel(0, "42");
    settle();
    EXPECT_TRUE(wrapper->IsLoggedIn());
    EXPECT_EQ(names(), Names{"PlayStream"});

    // A stop before the publish's start was reported stops it, and the late
    // start neither counts as publishing nor gives addresses.
    wrapper->SetRole(1);
    // The publish is started directly, without a login report, so the stop below overtakes its
    // start report.
    ASSERT_TRUE(wrapper->StartPublish("test", "release-42", nullptr, 0, 0, 0));
    kit->clearCalls();
    EXPECT_TRUE(wrapper->StopPublish(0));
    EXPECT_EQ(names(), Names{"StopPublish"});
    const size_t events = receiver.events().size();
    kit->firePublishState(0, "release-42");
    settle();
    // The late start report neither sets publishing nor sends a signal.
    EXPECT_FALSE(wrapper->IsPublishing());
    EXPECT_EQ(receiver.events().size(), events);
    // A new publish of the same stream is reported as usual.
    ASSERT_TRUE(wrapper->StartPublish("test", "release-42", nullptr, 0, 0, 0));
    kit->firePublishState(0, "release-42");
    settle();
    EXPECT_TRUE(wrapper->IsPublishing());
    // Without addresses, the teacher line has three empty brackets.
    EXPECT_EQ(receiver.events().back(), "teacher [][][]");
}

TEST_F(ZegoWrapper, ALogoutWhileTheLoginReportWaitsForTheGuiTakesTheLoginBack)
{
    // The lesson window closes while the login's status slot is pending:
    // the login must not stay joined, publishing or playing for a window
    // that is gone.
    QObject window;
    // Stands in for the lesson window: its slot logs out from inside the login status slot, before
    // the wrapper acts on the login.
    connectBlocking(relay.get(), &CZegoSDKCallBackSignal::signal_ZegoLoginChannelStatus, &window,
                    [this](std::string, bool) { wrapper->LogoutChannel(); });
    for (int role : {0, 1}) {
        SCOPED_TRACE(role);
        wrapper->SetRole(role);
        wrapper->SetAutoReplay(true);
        ASSERT_TRUE(wrapper->LoginChannel("42", 1));
        kit->clearCalls();
        kit->fireLoginChannel(0, "42");
        settle();
        // The only kit call is the logout, so neither role publishes nor plays after the slot took
        // the login back.
        EXPECT_EQ(names(), Names{"LogoutChannel"});
        EXPECT_FALSE(wrapper->IsLoggedIn());
        // The logout report is delivered so that the next role starts from a finished logout.
        kit->fireLogoutChannel(0, "42");
        settle();
    }
}

TEST_F(ZegoWrapper, ShutdownDetachesFromTheKitAndEndsReplaysForGood)
{
    loggedIn(0);
    wrapper->SetAutoReplay(true);
    // An input list is held, so Shutdown has a list to give back.
    kit->setAudioDevices(ZEGO::AV::AudioDevice_Input, {{"mic-0", "Microphone"}});
    int count = 0;
    ASSERT_NE(wrapper->GetAudioDeviceList(0, count), nullptr);
    kit->firePlayState(6, "release-42");
    settle();
    ASSERT_EQ(timer->pending().size(), 1u);
    kit->clearCalls();

    wrapper->Shutdown();
    EXPECT_TRUE(timer->pending().empty());
    EXPECT_EQ(kit->callback(), nullptr);
    EXPECT_EQ(kit->liveLists(), 0);
    // Shutdown detaches the callback and the capture factory and frees the held list, without any
    // logout call.
    EXPECT_EQ(names(), (Names{"SetCallback", "SetVideoCaptureFactory", "FreeDeviceList"}));
    kit->clearCalls();

    // A failure report already on its way starts no replay, and nothing
    // reaches the kit any more.
    wrapper->OnPlayStateUpdate("1001", "42", ZEGO::AV::ZegoAVAPIState(6), "release-42");
    // After Shutdown, play, login and list fetches all fail without reaching the kit, and the list
    // count is set to 0.
    EXPECT_FALSE(wrapper->PlayLessonStream("42", 0));
    EXPECT_FALSE(wrapper->LoginChannel("42", 1));
    EXPECT_EQ(wrapper->GetAudioDeviceList(0, count), nullptr);
    EXPECT_EQ(count, 0);
    // Waits longer than the first replay delay with the event loop running; still no kit call may
    // appear.
    QTest::qWait(int(CZegoSDKInterface::FirstReplayDelay.count()) + 300);
    EXPECT_TRUE(names().empty());
}

TEST_F(ZegoWrapper, QualityAndLogoutLogTexts)
{
    loggedIn(0);
    LogCapture log;
    // The FPS and bitrate appear in the log as given: 512.5 is written as 512.5 and 800 as 800,
    // with no added decimals.
    kit->fireQuality(false, "release-42", 1, 25, 512.5);
    kit->fireQuality(true, "release-42", 0, 20, 800);
    kit->fireLogoutChannel(3, "42");
    settle();
    EXPECT_TRUE(log.has(QStringLiteral(
        "current Play quality: channel 42 stream release-42 (quality: 1) (videoFPS: 25) (videoKBS: 512.5)")));
    EXPECT_TRUE(log.has(QStringLiteral(
        "current Publish quality: channel 42 stream release-42 (quality: 0) (videoFPS: 20) (videoKBS: 800)")));
    // A failed logout logs its error code along with the channel.
    EXPECT_TRUE(log.has(QStringLiteral("logout channel: 42 failed (errcode:3)")));
}

TEST(ZegoWrapperKitReady, RefusedInitSdkTurnsEveryKitOperationOff)
{
    auto kit = std::make_shared<RecordingKit>();
    zegoavkit::installKit(kit);
    {
        CZegoSDKInterface wrapper;
        // With InitSDK refused, Init still succeeds but the kit is not marked ready.
        kit->setFail("InitSDK", true);
        ASSERT_TRUE(wrapper.Init());
        EXPECT_FALSE(wrapper.IsKitReady());
        // Init's calls are cleared so that any later kit call would show up.
        kit->clearCalls();
        wrapper.SetChannel(42);
        EXPECT_FALSE(wrapper.LoginChannel("42", 1));
        EXPECT_FALSE(wrapper.PublishLessonStream("test", "42", nullptr, 0, 0, 0));
        EXPECT_FALSE(wrapper.StartPublish("test", "release-42", nullptr, 0, 0, 0));
        EXPECT_FALSE(wrapper.PlayLessonStream("42", 0));
        EXPECT_FALSE(wrapper.PlayOnWheatStream("7"));
        EXPECT_FALSE(wrapper.StartOnWheatPublish("7"));
        EXPECT_FALSE(wrapper.SetView(nullptr, 0));
        EXPECT_FALSE(wrapper.SetViewMode(0, 0));
        EXPECT_FALSE(wrapper.SetPlayVolume(50));
        EXPECT_FALSE(wrapper.SetVideoEncodeResolution(640, 480));
        EXPECT_FALSE(wrapper.EnableMic(true));
        EXPECT_FALSE(wrapper.EnableOSAux(true));
        EXPECT_FALSE(wrapper.EnableCamera(false));
        // Every operation above returned false without making a single kit call.
        EXPECT_TRUE(kit->calls().empty());
    }
    // Uninstalls the kit after the wrapper is gone, so its destruction still reached this kit.
    zegoavkit::installKit(nullptr);
}
