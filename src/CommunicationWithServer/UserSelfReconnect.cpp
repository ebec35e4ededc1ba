// The account session's errors, reconnect, logout and shutdown (see
// UserSelf.cpp for the list of the class's files).

#include "CommunicationWithServer/UserSelf.h"

#include "platform/os/QueuedCall.h"
#include "protocolbuf/Agreement.pb.h"
#include "CommunicationWithServer/ReplyDispatcher.h"
#include "CommunicationWithServer/Scheduler.h"
#include "CommunicationWithServer/SessionPeers.h"
#include "CommunicationWithServer/WireText.h"
#include "CommunicationWithServer/UserSelfParts.h"
#include "InformationHanding/ServiceConfig.h"
#include "InformationHanding/SystemInformation.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkInterface>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <thread>

namespace {

// The transport as the link's decisions act on it. A reconnection's attempt
// reads the service configuration as the login window's connect does, but
// keeps the signature.
class SchedulerActs final : public LinkReconnection::Link
{
public:
    SchedulerActs(std::shared_ptr<Scheduler> s, std::function<bool(std::string *, int *)> target)
        : m_link(std::move(s)), m_target(std::move(target))
    {
    }

    Start connect(std::uint64_t replacing, std::uint64_t *attempt) override
    {
        std::string address;
        int port = 0;
        if (!m_link || !m_target(&address, &port))
            return Start::Failed;
        switch (m_link->ConnectUnlessConnected(address, port, replacing, attempt)) {
        case Scheduler::ConnectStart::Started:
            return Start::Started;
        case Scheduler::ConnectStart::LinkUp:
            return Start::LinkUp;
        case Scheduler::ConnectStart::Failed:
            break;
        }
        return Start::Failed;
    }

    bool endAttempt() override { return !m_link || m_link->EndAttempt(); }

    void close() override
    {
        if (m_link)
            m_link->EndLink();
    }

private:
    std::shared_ptr<Scheduler> m_link;
    std::function<bool(std::string *, int *)> m_target;
};

} // namespace

void UserSelf::CloseConnect()
{
    SchedulerActs acts(link(), [this](std::string *address, int *port) { return connectTarget(address, port); });
    LinkReconnection::Outcome out;
    {
        std::lock_guard<std::mutex> lock(m_linkStateMutex);
        out = m_linkState.closed(acts);
        // The sign-in ends with every attempt made so far; the next one
        // starts from nothing sent, so its connect sends its login.
        m_signInFrom = m_linkState.currentAttempt() + 1;
        ++m_signIn;
        m_loginState.store(kLoginNotSent);
        m_loginPending.store(0);
    }
    onGuiThread([this] { stopLoginTimer(); });
    afterDecision(out, ClientProtocol::LinkLost);
}

void UserSelf::shutdownNetwork()
{
    m_shutDown.store(true);
    {
        std::lock_guard<std::mutex> lock(m_linkStateMutex);
        m_linkState.shutdown();
    }
    std::shared_ptr<Scheduler> s;
    {
        std::lock_guard<std::mutex> lock(m_linkMutex);
        s.swap(m_scheduler);
    }
    if (!s)
        return;
    s->CloseConnect();
    // The network thread may be waiting on this thread to deliver a report:
    // release the transport elsewhere and keep delivering meanwhile.
    std::atomic<bool> done{false};
    std::thread releaser([&s, &done] {
        s.reset();
        done.store(true);
    });
    while (!done.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    releaser.join();
    onGuiThread([this] {
        discardReconnectTimer();
        stopLoginTimer();
    });
    // With the network thread gone no handler runs: dropping them ends the
    // references they hold, so the session can be freed.
    std::unique_ptr<ReplyDispatcher> handlers = std::make_unique<ReplyDispatcher>();
    handlers.swap(m_dispatcher);
}

void UserSelf::OnError(const ClientProtocol::ERRORCODE &code)
{
    reportLinkError(code, nullptr);
}

void UserSelf::OnAttemptError(std::uint64_t attempt, const ClientProtocol::ERRORCODE &code)
{
    reportLinkError(code, &attempt);
}

void UserSelf::reportLinkError(const ClientProtocol::ERRORCODE &code, const std::uint64_t *attempt)
{
    if (m_shutDown.load())
        return;
    const SignInScope scope(*this, attempt);
    const int attempts = timings().reconnectAttempts;
    SchedulerActs acts(link(), [this](std::string *address, int *port) { return connectTarget(address, port); });
    LinkReconnection::Outcome out;
    {
        std::lock_guard<std::mutex> lock(m_linkStateMutex);
        out = attempt ? m_linkState.failed(*attempt, code, attempts, acts) : m_linkState.failed(code, attempts, acts);
    }
    afterDecision(out, code);
}

void UserSelf::afterDecision(const LinkReconnection::Outcome &out, ClientProtocol::ERRORCODE code)
{
    if (out.timerChanged)
        onGuiThread([this] { syncReconnectTimer(); });
    switch (out.report) {
    case LinkReconnection::Report::Late:
        logLine(QStringLiteral("UserSelf :OnError 重连已结束，丢弃其连接尝试的错误 %1").arg(int(code)));
        break;
    case LinkReconnection::Report::Closed:
        logLine(QStringLiteral("UserSelf :OnError 连接已关闭，丢弃其连接尝试的错误 %1").arg(int(code)));
        break;
    case LinkReconnection::Report::Error:
        emit Signal_ErrorWarm(code);
        break;
    case LinkReconnection::Report::GivenUp:
        lessonCallsGivenUp();
        emit Signal_SyncErrorWarm(ClientProtocol::LinkLost);
        break;
    case LinkReconnection::Report::None:
        break;
    }
}

void UserSelf::syncReconnectTimer()
{
    bool reconnecting = false;
    std::uint64_t epoch = 0;
    {
        std::lock_guard<std::mutex> lock(m_linkStateMutex);
        reconnecting = m_linkState.reconnecting();
        epoch = m_linkState.epoch();
    }
    // Whatever order the requests to bring it in line were queued in, the
    // timer follows the state as it is now.
    if (reconnecting && m_reconnectTimer && m_timerEpoch == epoch)
        return;
    discardReconnectTimer();
    if (!reconnecting)
        return;
    auto *timer = new QTimer(this);
    timer->setInterval(timings().reconnectTickMs);
    connect(timer, &QTimer::timeout, this, &UserSelf::slot_ReConnectStart);
    m_reconnectTimer = timer;
    m_timerEpoch = epoch;
    timer->start();
}

void UserSelf::discardReconnectTimer()
{
    if (m_reconnectTimer) {
        m_reconnectTimer->stop();
        m_reconnectTimer->deleteLater();
        m_reconnectTimer = nullptr;
    }
    m_timerEpoch = 0;
}

void UserSelf::slot_ReConnectStart()
{
    if (m_tickHook) {
        int count = 0;
        {
            std::lock_guard<std::mutex> lock(m_linkStateMutex);
            count = m_linkState.count();
        }
        m_tickHook(count);
    }
    const int attempts = timings().reconnectAttempts;
    SchedulerActs acts(link(), [this](std::string *address, int *port) { return connectTarget(address, port); });
    LinkReconnection::Outcome out;
    {
        std::lock_guard<std::mutex> lock(m_linkStateMutex);
        // A timer that is not (or no longer) the running one's is stale.
        out = m_linkState.tick(m_reconnectTimer ? m_timerEpoch : 0, attempts, acts);
    }
    afterDecision(out, ClientProtocol::LinkLost);
}

bool UserSelf::isReconnecting() const
{
    std::lock_guard<std::mutex> lock(m_linkStateMutex);
    return m_linkState.reconnecting();
}

void UserSelf::setTickHook(std::function<void(int count)> hook)
{
    m_tickHook = std::move(hook);
}

bool UserSelf::hasLoginTimer() const
{
    return !m_loginTimer.isNull();
}

bool UserSelf::hasReconnectTimer() const
{
    return !m_reconnectTimer.isNull();
}

void UserSelf::OnLoginOfflineNotifyResponseMsg(const LoginOfflineNotifyResponseMsg &)
{
    emit Signal_ErrorWarm(ClientProtocol::LoginElsewhere);
}
