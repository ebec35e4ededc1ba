/*
 * Bridges SIGTERM and SIGINT to a Qt signal through a pipe: the handler writes the signal number
 * as one byte to the write end, published in g_writeFd, and a QSocketNotifier on the read end
 * calls readPipe in the event loop, which emits stopRequested once per byte.
 */
#include "platform/os/StopSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace qxos {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// The write end of the pipe while an object is active, else -1.
std::atomic<int> g_writeFd{-1};
int g_readFd = -1;

extern "C" void onStopSignal(int signalNumber)
{
    // errno is saved and restored so the write cannot change it under the interrupted code.
    const int saved = errno;
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a request: dropping this one is fine.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
    // Only one object owns the pipe and the handlers; a second one stays inactive.
    if (g_writeFd.load() >= 0)
        return;
    int fds[2];
    // Both ends are non-blocking: the handler's write never blocks, and readPipe's loop ends when
    // read fails with EAGAIN.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_readFd = fds[0];
    g_writeFd.store(fds[1]);
    struct sigaction sa = {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes system calls interrupted by these signals restart instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    for (int s : kSignals)
        ::sigaction(s, &sa, nullptr);
    m_notifier = new QSocketNotifier(g_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readPipe);
    m_active = true;
}

StopSignals::~StopSignals()
{
    if (!m_active)
        return;
    // The default actions come back before the pipe closes, and the write end is swapped to -1
    // before it is closed, so a handler that loads it afterwards writes nothing.
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals)
        ::sigaction(s, &sa, nullptr);
    delete m_notifier;
    const int writeFd = g_writeFd.exchange(-1);
    ::close(writeFd);
    ::close(g_readFd);
    g_readFd = -1;
}

void StopSignals::readPipe()
{
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(g_readFd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            emit stopRequested(bytes[i]);
    }
}

} // namespace qxos
