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

void UserSelf::CloseConnect()
{
    if (const auto s = link())
        s->CloseConnect();
}

void UserSelf::shutdownNetwork()
{
    m_shutDown.store(true);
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
    const int attempts = timings().reconnectAttempts;
    enum class Step { Drop, Late, Reconnect, Report } step = Step::Drop;
    {
        std::lock_guard<std::mutex> lock(m_reconnectMutex);
        if (attempt && *attempt < m_attemptsEndedBefore) {
            // An attempt of a reconnection that has given up (a refusal or a
            // connect time-out that came after the last tick): the user has
            // had the loss report already.
            step = Step::Late;
        } else if (code == ClientProtocol::LinkLost && m_reconnectCount.load() <= attempts - 2) {
            // A read and a write can both see the loss: one reconnection only.
            step = m_reconnecting.exchange(true) ? Step::Drop : Step::Reconnect;
        } else if (!m_reconnecting.load()) {
            step = Step::Report;
        }
    }
    switch (step) {
    case Step::Late:
        logLine(QStringLiteral("UserSelf :OnError 重连已结束，丢弃其连接尝试的错误 %1").arg(int(code)));
        break;
    case Step::Reconnect:
        startReconnection();
        break;
    case Step::Report:
        emit Signal_ErrorWarm(code);
        break;
    case Step::Drop:
        break;
    }
}

void UserSelf::startReconnection()
{
    const int tick = timings().reconnectTickMs;
    onGuiThread([this, tick] {
        discardReconnectTimer();
        if (!m_reconnecting.load())
            return;
        auto *timer = new QTimer(this);
        timer->setInterval(tick);
        connect(timer, &QTimer::timeout, this, &UserSelf::slot_ReConnectStart);
        m_reconnectTimer = timer;
        timer->start();
    });
    StartConnect();
}

void UserSelf::discardReconnectTimer()
{
    if (m_reconnectTimer) {
        m_reconnectTimer->stop();
        m_reconnectTimer->deleteLater();
        m_reconnectTimer = nullptr;
    }
}

void UserSelf::slot_ReConnectStart()
{
    if (!m_reconnecting.load()) {
        // The link came back between the tick and its handling.
        discardReconnectTimer();
        return;
    }
    if (m_reconnectCount.load() <= timings().reconnectAttempts - 2) {
        ++m_reconnectCount;
        StartConnect();
        return;
    }
    // The give-up ends the attempt still pending first, so that it neither
    // connects nor fails after the loss has been reported.
    std::uint64_t endedBefore = 0;
    const std::shared_ptr<Scheduler> s = link();
    if (s && !s->EndAttempt(&endedBefore))
        return; // the last attempt has connected: OnConnect ends the reconnection
    {
        std::lock_guard<std::mutex> lock(m_reconnectMutex);
        m_attemptsEndedBefore = std::max(m_attemptsEndedBefore, endedBefore);
        if (!m_reconnecting.exchange(false))
            return; // ended meanwhile by a connect
    }
    m_reconnectCount.store(0);
    discardReconnectTimer();
    emit Signal_SyncErrorWarm(ClientProtocol::LinkLost);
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
