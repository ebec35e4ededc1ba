/*
 * Wraps the ZEGO live kit: it starts the kit, logs into a lesson channel, publishes and plays
 * streams, and holds the kit's device lists. It also handles the kit's reports and passes them on
 * through CZegoSDKCallBackSignal. Calls from the GUI and reports from the kit's threads share
 * state, kept under m_mutex and in atomic flags. Login sequence numbers, the in-flight and
 * cancelled login sets, the pending-logout queue and the per-stream stopped-publish counts let
 * each report tell whether the request it answers is still wanted. Init must run before operations
 * reach the kit, and most operations check m_kitReady first. Shutdown clears that flag, detaches
 * the wrapper from the kit and frees the device lists.
 */
#include "ZEGO-SDK/src/CZegoSDKInterface.h"

#include <cstdio>
#include <new>

#include <QString>
#include <QtGlobal>

#include "ZEGO-SDK/src/CZegoSDKCallBackSignal.h"
#include "ZEGO-SDK/src/CaptureFactoryImpl.h"
#include "ZEGO-SDK/src/ReplayTimer.h"
#include "ZEGO-SDK/src/ZegoCredentials.h"
#include "platform/zegoavkit/ZegoAV.h"

namespace {

// Passed to SetLogLevel in Init, with the working directory as the log folder.
constexpr int KitLogLevel = 4;
// Handed to SetVideoBitrate and SetVideoFPS once in Init, whether or not the kit accepted its
// credentials.
constexpr int VideoBitrate = 1024000;
constexpr int VideoFps = 25;
// Stream ids are a prefix plus a name. Channel "12" publishes and plays as "release-12". On-wheat
// user "7" becomes "onwheat-7", and PublishLessonStream then prepends StreamPrefix, giving
// "release-onwheat-7", which equals OnWheatStreamPrefix plus the user.
const char *const StreamPrefix = "release-";
const char *const OnWheatStreamPrefix = "release-onwheat-";
const char *const OnWheatNamePrefix = "onwheat-";

// A null C string becomes an empty string instead of being dereferenced.
QString q(const std::string &s) { return QString::fromUtf8(s.c_str()); }
QString q(const char *s) { return QString::fromUtf8(s ? s : ""); }
std::string str(const char *s) { return s ? std::string(s) : std::string(); }

// A macro, not a function: every line names the code that wrote it.
#define logWarning(text) qWarning("%s", qUtf8Printable(text))

// Diagnostics for whoever runs the program from a terminal; not logged.
void console(const char *line)
{
    // Flushed at once so each line appears even when stdout is buffered.
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Position of needle in hay when found past its first character.
bool foundAfterStart(const std::string &hay, const std::string &needle)
{
    // An empty needle never matches, so a cleared channel or on-wheat user classifies nothing.
    // Example: hay "release-12" with needle "12" is found at 8, giving true; needle "release" is
    // found at 0, giving false.
    if (needle.empty())
        return false;
    const size_t pos = hay.find(needle);
    return pos != std::string::npos && pos > 0;
}

} // namespace

// Namespace-scope definitions of the static constexpr members, which are required before C++17
// when the members are odr-used.
constexpr std::chrono::milliseconds CZegoSDKInterface::FirstReplayDelay;
constexpr std::chrono::milliseconds CZegoSDKInterface::MaxReplayDelay;

// The capture factory lives as long as the wrapper; Init lends it to the kit, and Shutdown takes
// it back.
CZegoSDKInterface::CZegoSDKInterface()
    : m_captureFactory(new CaptureFactoryImpl)
{
}

void CZegoSDKInterface::Shutdown()
{
    {
        // exchange returns the previous value, so a second Shutdown, including the one the
        // destructor makes, returns here at once.
        std::lock_guard<std::mutex> lock(m_mutex);
        // From here on no report schedules a replay (replayTimer()).
        if (m_shutDown.exchange(true))
            return;
    }
    // Every later operation is refused before it reaches the kit: the kit
    // may already be gone, and a call would start a fresh one.
    m_kitReady.store(false);
    cancelReplays(CancelWhich::All);
    std::shared_ptr<ReplayTimer> timer;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Moved out under the lock and destroyed after the lock is released, so m_mutex is not
        // held while the timer's thread stops.
        timer.swap(m_replayTimer);
    }
    timer.reset(); // stops its thread
    // Only after an Init that reached its end; before that, the kit was never given this wrapper
    // or the factory.
    if (m_initialised.load()) {
        // The kit must not report to, or capture through, a wrapper that is
        // done: a report still queued (a play failing a second after it was
        // asked for) would otherwise arrive while the program unwinds. The
        // kit waits for a report in progress.
        ZEGO::AV::SetCallback(nullptr);
        ZEGO::AV::SetVideoCaptureFactory(nullptr);
    }
    // The lists are the kit's: they go back while it is still there.
    std::lock_guard<std::mutex> lock(m_listMutex);
    // Under m_listMutex, so a concurrent device lookup cannot free or replace the same list. Since
    // m_shutDown is already set, any later lookup returns null.
    freeList(m_audioInput);
    freeList(m_audioOutput);
    freeList(m_video);
}

CZegoSDKInterface::~CZegoSDKInterface()
{
    // Calling Shutdown again after an explicit call does nothing, because of the exchange on
    // m_shutDown.
    Shutdown();
}

namespace {
// Read without a lock from any thread; it is set by InstallInstance and is not owned.
std::atomic<CZegoSDKInterface *> g_installed{nullptr};
}

CZegoSDKInterface *CZegoSDKInterface::GetInstance()
{
    if (CZegoSDKInterface *installed = g_installed.load())
        return installed;
    // With nothrow new, a failed allocation leaves the static null for the whole process, and
    // GetInstance then returns null. The instance is never deleted.
    static CZegoSDKInterface *instance = new (std::nothrow) CZegoSDKInterface;
    return instance;
}

void CZegoSDKInterface::InstallInstance(CZegoSDKInterface *wrapper)
{
    // Null restores the built-in instance; installing never destroys the built-in one.
    g_installed.store(wrapper);
}

bool CZegoSDKInterface::Init()
{
    // A repeat Init after a full run returns true without touching the kit again.
    if (m_initialised.load())
        return true;

    // The relay belongs to the thread that starts the kit: the main thread.
    Relay();

    // A refusal here or from SetCallback returns false with m_initialised unset, so a later Init
    // starts over.
    if (!ZEGO::AV::SetLogLevel(KitLogLevel, QStringLiteral("./").toUtf8().constData()))
        return false;
    if (!ZEGO::AV::SetCallback(this))
        return false;
    ZEGO::AV::SetVideoCaptureFactory(m_captureFactory.get());
    ZEGO::AV::SetUseTestEnv(false);

    const ZegoCredentials credentials = ZegoCredentialsSource::current();
    // The key is passed as raw bytes with its length.
    const bool ready = ZEGO::AV::InitSDK(credentials.appId,
                                         reinterpret_cast<const unsigned char *>(credentials.signKey.data()),
                                         int(credentials.signKey.size()));
    // A refused id and key do not fail Init: it still returns true, with m_kitReady false, so
    // gated operations return false without calling the kit.
    m_kitReady.store(ready);
    if (!ready)
        logWarning(QStringLiteral("init zego sdk: the kit refused the application id and key; live audio and video stay off"));

    ZEGO::AV::SetVideoBitrate(VideoBitrate);
    ZEGO::AV::SetVideoFPS(VideoFps);

    // Fetches the input, output and camera lists once so that the wrapper holds them; the count is
    // thrown away.
    int count = 0;
    GetAudioDeviceList(0, count);
    GetAudioDeviceList(1, count);
    GetVideoDeviceList(count);

    m_initialised.store(true);
    return true;
}

void CZegoSDKInterface::SetRelay(CZegoSDKCallBackSignal *relay)
{
    m_relay.store(relay);
}

CZegoSDKCallBackSignal *CZegoSDKInterface::Relay() const
{
    CZegoSDKCallBackSignal *relay = m_relay.load();
    if (!relay) {
        CZegoSDKCallBackSignal *expected = nullptr;
        relay = CZegoSDKCallBackSignal::GetInstance();
        // If SetRelay stored a relay in the meantime, the exchange fails and that relay wins; the
        // load then reads whichever relay is stored. The const_cast is there because Relay is
        // const.
        const_cast<std::atomic<CZegoSDKCallBackSignal *> &>(m_relay).compare_exchange_strong(expected, relay);
        relay = m_relay.load();
    }
    return relay;
}

// --- plain state ---

void CZegoSDKInterface::SetUser(const QString &userId, const QString &userName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Kept as UTF-8 bytes, since the kit takes 8-bit C strings.
    m_userId = userId.toUtf8().toStdString();
    m_userName = userName.toUtf8().toStdString();
}

std::string CZegoSDKInterface::GetUserId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_userId;
}

std::string CZegoSDKInterface::GetUserName() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_userName;
}

void CZegoSDKInterface::SetChannel(int classId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Example: class id 42 becomes channel "42", and the login report then uses it as the main
    // stream "release-42".
    m_channel = std::to_string(classId);
}

std::string CZegoSDKInterface::GetChannel() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_channel;
}

std::string CZegoSDKInterface::GetOnWheatUser() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_onMicUser;
}

void CZegoSDKInterface::SetRole(int role) { m_role.store(role); }

bool CZegoSDKInterface::SetVideoSending(bool sending)
{
    // Only records the flag and makes no kit call, so it always succeeds.
    m_videoSending.store(sending);
    return true;
}

void CZegoSDKInterface::SetAutoReplay(bool on)
{
    m_autoReplay.store(on);
    // Turning replays off also cancels any main-stream replay already waiting.
    if (!on)
        cancelReplays(CancelWhich::Main);
}

void CZegoSDKInterface::SetOnWheatReplay(bool on)
{
    // Turning replays off cancels only waiting on-wheat replays.
    m_onMicReplay.store(on);
    if (!on)
        cancelReplays(CancelWhich::OnWheat);
}

// --- channel and streams ---

bool CZegoSDKInterface::LoginChannel(const char *channel, int netType)
{
    if (!m_kitReady.load())
        return false;
    // When already logged in, the old channel is left first. Its sequence number goes into
    // m_pendingLogouts before the new number is taken. Example: logged in as login 3, then 3 is
    // queued and the new login is 4. The logout report then finds 3 ≠ 4 and leaves the new login's
    // flags alone.
    if (m_loggedIn.load()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pendingLogouts.push_back(m_loginSeq);
        }
        ZEGO::AV::LogoutChannel();
    }
    std::string userId, userName;
    uint64_t seq = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_channel = str(channel);
        // Each login takes the next sequence number. Reports are paired with logins in order, by
        // the front of m_loginsInFlight.
        seq = ++m_loginSeq;
        userId = m_userId;
        userName = m_userName;
        // Before the call: the report may come before it returns.
        m_loginsInFlight.push_back(seq);
    }
    // Cleared before the kit call; only the login report sets it again.
    m_loggedIn.store(false);
    const bool asked = ZEGO::AV::LoginChannel(userId.c_str(), userName.c_str(), channel ? channel : "", netType);
    // A refused request is taken out of the in-flight list, so a later report is not paired with
    // it.
    if (!asked) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_loginsInFlight.begin(); it != m_loginsInFlight.end(); ++it)
            if (*it == seq) {
                m_loginsInFlight.erase(it);
                break;
            }
    }
    return asked;
}

bool CZegoSDKInterface::LogoutChannel()
{
    // A login still in flight is taken back as well: its report must not
    // publish or play what was switched off meanwhile. That includes a login
    // whose report is being delivered right now (the lesson window may close
    // while its slot waits): the flag and the list change under one lock, so
    // the report either sees the take-back or has already logged in, and
    // then this logout undoes it. A login an earlier logout took back needs
    // no second one.
    bool takenBack = false;
    bool wasLoggedIn = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Every in-flight login is marked cancelled. insert().second is true only for a login not
        // marked before, so one that an earlier logout took back does not count again.
        for (uint64_t seq : m_loginsInFlight)
            takenBack = m_cancelledLogins.insert(seq).second || takenBack;
        wasLoggedIn = m_loggedIn.exchange(false);
    }
    // With nothing to undo, the logout reports success without any kit call.
    if (!wasLoggedIn && !takenBack)
        return true;
    // Replays are cancelled even when the kit is not ready.
    cancelReplays(CancelWhich::All);
    if (!m_kitReady.load())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The current number is queued; unless a newer login follows, it still equals m_loginSeq
        // when the logout report arrives, and the report then clears the flags.
        m_pendingLogouts.push_back(m_loginSeq);
    }
    return ZEGO::AV::LogoutChannel();
}

bool CZegoSDKInterface::PublishLessonStream(const char *title, const char *name, const char *mixStreamId, int a, int b,
                                            int c)
{
    // Example: name "12" publishes as "release-12"; a null name gives "release-". The mix id and
    // the three numbers pass through unchanged.
    const std::string streamId = StreamPrefix + str(name);
    return StartPublish(title, streamId.c_str(), mixStreamId, a, b, c);
}

bool CZegoSDKInterface::StartPublish(const char *title, const char *streamId, const char *mixStreamId, int a, int b,
                                     int c)
{
    if (!m_kitReady.load())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Remembered so that a stop made before the start report can be matched against that
        // report in OnPublishStateUpdate.
        m_requestedStream = str(streamId);
    }
    // Set before the kit call, so a report arriving during the call already finds the request.
    m_publishRequested.store(true);
    const bool asked = ZEGO::AV::StartPublish(title, streamId, mixStreamId, a, b, c);
    if (!asked)
        m_publishRequested.store(false);
    return asked;
}

bool CZegoSDKInterface::StopPublish(int flag)
{
    // A publish whose start has not been reported yet is stopped too.
    const bool requested = m_publishRequested.exchange(false);
    // Nothing published and nothing pending: success without a kit call.
    if (!m_publishing.load() && !requested)
        return true;
    // Stopped before its start was reported, so the requested stream id gets one count in
    // m_stoppedPublishes. Each later report for that id spends one count, and any report other
    // than END is ignored. Counting, instead of using a flag, covers the same id being started and
    // stopped more than once.
    if (requested && !m_publishing.load()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_stoppedPublishes[m_requestedStream];
    }
    // The flags are cleared even when the kit is not ready and the call below is skipped.
    m_publishing.store(false);
    if (!m_kitReady.load())
        return false;
    return ZEGO::AV::StopPublish(flag);
}

bool CZegoSDKInterface::PlayLessonStream(const char *name, unsigned int view)
{
    if (!m_kitReady.load())
        return false;
    // The same prefix as publishing, so a name played here reaches the stream that another client
    // published under that name.
    const std::string streamId = StreamPrefix + str(name);
    return ZEGO::AV::PlayStream(streamId.c_str(), view);
}

bool CZegoSDKInterface::StopLessonStream(const char *id)
{
    const std::string text = str(id);
    std::string streamId;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The id is checked against the channel first, then the on-wheat user, and only while that
        // stream is playing. Clearing the stored name makes classify treat later reports for that
        // stream as Other, so they schedule no replay.
        if (text == m_channel && m_mainPlaying.load()) {
            m_channel.clear();
            m_mainPlaying.store(false);
            streamId = StreamPrefix + text;
        } else if (text == m_onMicUser && m_onMicPlaying.load()) {
            m_onMicUser.clear();
            m_onMicPlaying.store(false);
            streamId = OnWheatStreamPrefix + text;
        }
    }
    // A replay waiting for either stream of that id is no longer wanted,
    // whether or not the stream plays now.
    cancelReplay(StreamPrefix + text);
    cancelReplay(OnWheatStreamPrefix + text);
    // Nothing matched as playing: success without a kit call.
    if (streamId.empty())
        return true;
    if (!m_kitReady.load())
        return false;
    return ZEGO::AV::StopPlayStream(streamId.c_str());
}

bool CZegoSDKInterface::StartOnWheatPublish(const char *userId)
{
    // Any current publish is stopped before the on-wheat one starts.
    if (m_publishing.load())
        StopPublish(0);
    // Role 0 makes a later login report play the channel stream instead of publishing it.
    m_role.store(0);
    EnableMic(true);
    EnableOSAux(false);
    m_videoSending.store(false);
    const std::string name = OnWheatNamePrefix + str(userId);
    // Publishes as "release-onwheat-<userId>" with the microphone on, system sound off and the
    // video flag off.
    return PublishLessonStream("test", name.c_str(), nullptr, 0, 0, 0);
}

bool CZegoSDKInterface::PlayOnWheatStream(const char *userId)
{
    std::string stored;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stored = m_onMicUser;
    }
    // The previous on-wheat user's stream is stopped first. StopLessonStream clears m_onMicUser,
    // and the new user is stored right after.
    if (!stored.empty() && m_onMicPlaying.load()) {
        StopLessonStream(stored.c_str());
        m_onMicPlaying.store(false);
    }
    const std::string user = str(userId);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onMicUser = user;
    }
    // User "0" stands for nobody: it is stored, and nothing is played.
    if (user == "0") {
        m_onMicPlaying.store(false);
        return true;
    }
    m_role.store(0);
    // View 1 is detached and set to mode 0 before the on-wheat stream is played into it.
    SetView(nullptr, 1);
    SetViewMode(0, 1);
    m_autoReplay.store(true);
    const std::string name = OnWheatNamePrefix + user;
    return PlayLessonStream(name.c_str(), 1);
}

// --- views and media ---

bool CZegoSDKInterface::SetView(void *nativeWindow, unsigned int view)
{
    // && short-circuits: when the kit is not ready, this and each setter below return false
    // without calling the kit.
    return m_kitReady.load() && ZEGO::AV::SetView(nativeWindow, view);
}

bool CZegoSDKInterface::SetViewMode(int mode, unsigned int view)
{
    return m_kitReady.load() && ZEGO::AV::SetViewMode(mode, view);
}

bool CZegoSDKInterface::SetPlayVolume(int volume)
{
    return m_kitReady.load() && ZEGO::AV::SetPlayVolume(volume);
}

bool CZegoSDKInterface::SetVideoEncodeResolution(int width, int height)
{
    return m_kitReady.load() && ZEGO::AV::SetVideoEncodeResolution(width, height);
}

bool CZegoSDKInterface::EnableMic(bool enable)
{
    return m_kitReady.load() && ZEGO::AV::EnableMic(enable);
}

bool CZegoSDKInterface::EnableOSAux(bool enable)
{
    return m_kitReady.load() && ZEGO::AV::EnableOSAux(enable);
}

bool CZegoSDKInterface::EnableCamera(bool enable)
{
    return m_kitReady.load() && ZEGO::AV::EnableCamera(enable);
}

// --- devices ---

void CZegoSDKInterface::freeList(DeviceList &held)
{
    // Gives the list back to the kit and resets the held list to empty; callers hold m_listMutex.
    if (held.list)
        ZEGO::AV::FreeDeviceList(held.list);
    held = DeviceList();
}

ZEGO::AV::DeviceInfo *CZegoSDKInterface::GetAudioDeviceList(int kind, int &count)
{
    // Kind 0 is input; any other value is output.
    const ZEGO::AV::AudioDeviceType type = kind == 0 ? ZEGO::AV::AudioDevice_Input : ZEGO::AV::AudioDevice_Output;
    std::lock_guard<std::mutex> lock(m_listMutex);
    DeviceList &held = kind == 0 ? m_audioInput : m_audioOutput;
    // The previous list of this kind is freed first, so a pointer returned by an earlier call
    // becomes invalid here.
    freeList(held);
    count = 0;
    // After Shutdown the lookup returns null with count 0 and does not reach the kit.
    if (m_shutDown.load())
        return nullptr;
    int n = 0;
    held.list = ZEGO::AV::GetAudioDeviceList(type, n);
    // A null list forces count 0, whatever the kit wrote into n.
    held.count = held.list ? n : 0;
    count = held.count;
    // The wrapper still owns the list; it stays valid until the next lookup of the same kind or
    // Shutdown.
    return held.list;
}

ZEGO::AV::DeviceInfo *CZegoSDKInterface::GetVideoDeviceList(int &count)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    // Same rules as the audio lookup: the old list is freed first, and after Shutdown the result
    // is null with count 0.
    freeList(m_video);
    count = 0;
    if (m_shutDown.load())
        return nullptr;
    int n = 0;
    m_video.list = ZEGO::AV::GetVideoDeviceList(n);
    m_video.count = m_video.list ? n : 0;
    count = m_video.count;
    return m_video.list;
}

// --- reports ---

void CZegoSDKInterface::OnLoginChannel(const char *, const char *channelId, unsigned int errorCode)
{
    const std::string channel = str(channelId);
    CZegoSDKCallBackSignal *relay = Relay();
    // The login stays in flight until its report is done with: the status
    // signal waits for the lesson window's slot, and a logout made meanwhile
    // must still find it to take it back.
    bool known = false;
    uint64_t seq = 0;
    bool takenBack = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The report belongs to the oldest login in flight. With none recorded, known stays false,
        // and nothing is treated as cancelled or popped.
        if (!m_loginsInFlight.empty()) {
            known = true;
            seq = m_loginsInFlight.front();
            takenBack = m_cancelledLogins.count(seq) > 0;
        }
    }
    // Ends the login's flight; true when it was taken back. A success is
    // recorded under the same lock (see LogoutChannel).
    auto land = [&](bool loggedIn) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (known && !m_loginsInFlight.empty() && m_loginsInFlight.front() == seq)
            m_loginsInFlight.pop_front();
        const bool cancelled = known && m_cancelledLogins.erase(seq) > 0;
        m_loggedIn.store(loggedIn && !cancelled);
        return cancelled;
    };
    auto ignored = [&] {
        logWarning(QStringLiteral("login channel: %1 was logged out before its report (errcode:%2), ignored")
                       .arg(q(channel))
                       .arg(errorCode));
    };
    // Taken back before its report arrived: no status is emitted, and the login just lands.
    if (takenBack) {
        land(false);
        ignored();
        return;
    }
    // On failure the status is emitted before landing, so the login stays in flight while the
    // blocking slot runs.
    if (errorCode != 0) {
        console("access OnLoginChannel success, login channel failed");
        emit relay->signal_ZegoLoginChannelStatus(channel, false);
        land(false);
        logWarning(QStringLiteral("login channel: %1 failed (errcode:%2)").arg(q(channel)).arg(errorCode));
        return;
    }
    console("access OnLoginChannel success, login channel success");
    // The login lands only after the slot has run. If a logout took it back meanwhile, land(true)
    // returns true, and nothing is published or played.
    emit relay->signal_ZegoLoginChannelStatus(channel, true);
    if (land(true)) {
        ignored();
        return;
    }

    const std::string stored = GetChannel();
    // Role 1 publishes the channel's stream with microphone and system sound on. Any other role
    // plays "release-<channel>" into view 0, and success is logged only when the kit accepts the
    // play.
    if (m_role.load() == 1) {
        if (m_publishing.load())
            StopPublish(0);
        EnableMic(true);
        EnableOSAux(true);
        PublishLessonStream("test", stored.c_str(), nullptr, 0, 0, 0);
        logWarning(QStringLiteral("login channel: %1 success, start publish stream: %2").arg(q(channel), q(stored)));
    } else if (PlayLessonStream(stored.c_str(), 0)) {
        logWarning(QStringLiteral("login channel: %1 success, start play stream: %2").arg(q(channel), q(stored)));
    }
    logWarning(QStringLiteral("login channel: %1 success").arg(q(channel)));
}

void CZegoSDKInterface::OnLogoutChannel(const char *, const char *channelId, unsigned int errorCode)
{
    console("access OnLogoutChannel success");
    bool superseded = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The oldest pending logout is matched with this report. With none queued, superseded
        // stays false, and the flags are cleared.
        if (!m_pendingLogouts.empty()) {
            // A logout that a newer login followed must not undo that login's flags.
            superseded = m_pendingLogouts.front() != m_loginSeq;
            m_pendingLogouts.pop_front();
        }
    }
    if (!superseded) {
        m_publishing.store(false);
        m_videoSending.store(false);
    }
    // Only a successful logout clears m_loggedIn; the publishing and video flags are cleared
    // either way unless superseded.
    if (errorCode == 0) {
        if (!superseded)
            m_loggedIn.store(false);
        logWarning(QStringLiteral("logout channel: %1 success").arg(q(channelId)));
    } else {
        logWarning(QStringLiteral("logout channel: %1 failed (errcode:%2)").arg(q(channelId)).arg(errorCode));
    }
}

void CZegoSDKInterface::OnPublishStateUpdate(const char *, const char *channelId, ZEGO::AV::ZegoAVAPIState state,
                                             const char *streamId, const ZEGO::AV::ZegoStreamInfo &info)
{
    console("access OnPublishStateUpdate success");
    const std::string channel = str(channelId);
    const std::string stream = str(streamId);
    CZegoSDKCallBackSignal *relay = Relay();
    bool stoppedBefore = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A stream stopped before its start report spends one count per report, and the entry goes
        // when the count reaches 0.
        auto stopped = m_stoppedPublishes.find(stream);
        if (stopped != m_stoppedPublishes.end()) {
            stoppedBefore = true;
            if (--stopped->second == 0)
                m_stoppedPublishes.erase(stopped);
        } else if (stream == m_requestedStream && state != ZEGO::AV::ZegoAVAPIState_END) {
            m_publishRequested.store(false);
        }
        // The stored URLs are cleared for every report that is not a stopped stream's, and a BEGIN
        // refills them below.
        if (!stoppedBefore) {
            m_rtmp.clear();
            m_flv.clear();
            m_hls.clear();
        }
    }
    // A stopped stream's begin or failure is dropped; its END still goes on to emit the stop
    // status.
    if (stoppedBefore && state != ZEGO::AV::ZegoAVAPIState_END) {
        // Its END, when the kit sends one, still reports the stop.
        logWarning(QStringLiteral("channel: %1 stream %2 was stopped before its start was reported, ignored")
                       .arg(q(channel), q(stream)));
        return;
    }
    if (state == ZEGO::AV::ZegoAVAPIState_BEGIN) {
        m_publishing.store(true);
        emit relay->signal_ZegoStartPublishStatus(channel, stream, true);
        logWarning(QStringLiteral("channel: %1 publish success").arg(q(channel)));
        std::string rtmp, flv, hls;
        // Only the first URL of each kind is kept; a count of 0 leaves that URL empty.
        if (info.uiRtmpURLCount != 0)
            rtmp = str(info.arrRtmpUrls[0]);
        if (info.uiFlvURLCount != 0)
            flv = str(info.arrFlvUrls[0]);
        if (info.uiHlsURLCount != 0)
            hls = str(info.arrHlsUrls[0]);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_rtmp = rtmp;
            m_flv = flv;
            m_hls = hls;
        }
        // Role 1 sends the URLs on the teacher signal, and every other role on the student signal.
        if (m_role.load() == 1)
            emit relay->signal_TeacherSendStreamUrl(rtmp, flv, hls);
        else
            emit relay->signal_StudentSendStreamUrl(rtmp, flv, hls);
    } else if (state == ZEGO::AV::ZegoAVAPIState_END) {
        m_publishing.store(false);
        emit relay->signal_ZegoStopPublishStatus(channel, stream);
        logWarning(QStringLiteral("channel: %1 publish stoped").arg(q(channel)));
    } else {
        // Any state other than BEGIN and END is a failure. The failure status is emitted only
        // while logged in; otherwise the failure is only logged.
        m_publishing.store(false);
        if (m_loggedIn.load()) {
            emit relay->signal_ZegoStartPublishStatus(channel, stream, false);
            logWarning(QStringLiteral("channel: %1 publish failed (errcode:%2)").arg(q(channel)).arg(int(state)));
        } else {
            logWarning(QStringLiteral("channel: %1 publish failed (errcode:%2) ---- login channel %3 failed")
                           .arg(q(channel))
                           .arg(int(state))
                           .arg(q(channel)));
        }
    }
}

CZegoSDKInterface::StreamKind CZegoSDKInterface::classify(const std::string &streamId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The on-wheat prefix is checked first. Example: with channel "7", stream "release-onwheat-7"
    // would also contain "7" past its start and count as Main if the order were reversed.
    if (streamId.find(OnWheatStreamPrefix) != std::string::npos)
        return foundAfterStart(streamId, m_onMicUser) ? StreamKind::OnWheat : StreamKind::Other;
    return foundAfterStart(streamId, m_channel) ? StreamKind::Main : StreamKind::Other;
}

void CZegoSDKInterface::OnPlayStateUpdate(const char *, const char *channelId, ZEGO::AV::ZegoAVAPIState state,
                                          const char *streamId)
{
    console("access OnPlayStateUpdate success");
    const std::string stream = str(streamId);
    const StreamKind kind = classify(stream);
    // A begin marks the matching stream as playing before resetReplay is given the stream.
    if (state == ZEGO::AV::ZegoAVAPIState_BEGIN) {
        if (kind == StreamKind::Main)
            m_mainPlaying.store(true);
        else if (kind == StreamKind::OnWheat)
            m_onMicPlaying.store(true);
        resetReplay(stream);
        logWarning(QStringLiteral("channel: %1 streamid: %2 publish success").arg(q(channelId), q(stream)));
        return;
    }
    const bool ended = state == ZEGO::AV::ZegoAVAPIState_END;
    if (ended)
        logWarning(QStringLiteral("channel: %1 streamid: %2 play stoped").arg(q(channelId), q(stream)));
    else
        logWarning(QStringLiteral("channel: %1 streamid: %2 play failed (errcode: %3)")
                       .arg(q(channelId), q(stream))
                       .arg(int(state)));

    // An end replays only a stream that had not been reported as playing; a
    // failure always does. Replays wait, off this thread (scheduleReplay).
    if (kind == StreamKind::Main && m_autoReplay.load() && (!ended || !m_mainPlaying.load()) && m_loggedIn.load()) {
        // The stream is marked as not playing before its replay is scheduled.
        m_mainPlaying.store(false);
        scheduleReplay(stream, 0, true);
    } else if (kind == StreamKind::OnWheat && m_onMicReplay.load() && (!ended || !m_onMicPlaying.load())
               && m_loggedIn.load()) {
        m_onMicPlaying.store(false);
        scheduleReplay(stream, 1, false);
    }
}

// Quality reports are only printed and logged, under the stored channel's name.
void CZegoSDKInterface::OnPlayQualityUpdate(const char *streamId, int quality, double videoFPS, double videoKBS)
{
    console("access OnPlayQualityUpdate success");
    logWarning(QStringLiteral("current Play quality: channel %1 stream %2 (quality: %3) (videoFPS: %4) (videoKBS: %5)")
                   .arg(q(GetChannel()), q(streamId))
                   .arg(quality)
                   .arg(videoFPS)
                   .arg(videoKBS));
}

// The same as play quality, for the published stream; no state changes.
void CZegoSDKInterface::OnPublishQulityUpdate(const char *streamId, int quality, double videoFPS, double videoKBS)
{
    console("access OnPublishQulityUpdate success");
    logWarning(QStringLiteral("current Publish quality: channel %1 stream %2 (quality: %3) (videoFPS: %4) (videoKBS: %5)")
                   .arg(q(GetChannel()), q(streamId))
                   .arg(quality)
                   .arg(videoFPS)
                   .arg(videoKBS));
}

// A disconnect is only printed: m_loggedIn and the other flags stay as they were.
void CZegoSDKInterface::OnDisconnected(const char *, const char *, unsigned int)
{
    console("access OnDisconnected success");
}
