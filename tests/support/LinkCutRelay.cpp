/*
 * Everything the relay does with sockets happens on one thread of its own. run() polls a wake
 * pipe, the listener and both sockets of every joined pair, accepting new pairs, forwarding bytes
 * and dropping pairs as they end. Calls from other threads go through onThread(), which queues a
 * task, wakes the poll through the pipe and waits until the thread has run it, so m_pairs is only
 * touched by that thread while it runs. The counters a test reads are atomics updated there.
 */
#include "support/LinkCutRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A side holds -1 once it has been closed or handed to m_kept.
struct Pair {
    int program = -1; // the program's connection to the relay
    int server = -1;  // the relay's connection to the server
};

// Resets to -1, so closing the same slot twice does nothing; the destructor relies on this after
// cut() and run() have already closed some.
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Everything of len to fd; false when the connection failed.
bool sendAll(int fd, const char *data, ssize_t len)
{
    while (len > 0) {
        // MSG_NOSIGNAL makes a peer that has gone away return an error instead of raising SIGPIPE,
        // which would end the test process.
        const ssize_t n = ::send(fd, data, size_t(len), MSG_NOSIGNAL);
        // A partial send loops: 64 KiB of which 40 KiB is taken sends the remaining 24 KiB on the
        // next round.
        if (n <= 0)
            return false;
        data += n;
        len -= n;
    }
    return true;
}

} // namespace

class LinkCutRelay::Impl
{
public:
    explicit Impl(quint16 serverPort) : m_serverPort(serverPort)
    {
        int pipeFds[2];
        // Non-blocking, so the drain loop in run() stops once the pipe is empty and wake() never
        // blocks on a full pipe; on failure no thread starts, port stays 0 and onThread() returns
        // at once.
        if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_wakeRead = pipeFds[0];
        m_wakeWrite = pipeFds[1];
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port, which getsockname reads back.
        addr.sin_port = 0;
        socklen_t size = sizeof(addr);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0
            || ::listen(m_listener, 16) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &size) != 0) {
            closeFd(m_listener);
            return;
        }
        m_port = ntohs(addr.sin_port);
        // Started last, once every descriptor run() reads is set.
        m_thread = std::thread([this] { run(); });
    }

    ~Impl()
    {
        if (m_thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // m_stop is set under the mutex and then the poll is woken, so the loop sees it on
                // its next turn.
                m_stop = true;
            }
            wake();
            m_thread.join();
        }
        for (Pair &p : m_pairs) {
            closeFd(p.program);
            closeFd(p.server);
        }
        for (int &fd : m_kept)
            closeFd(fd);
        closeFd(m_listener);
        closeFd(m_wakeRead);
        closeFd(m_wakeWrite);
    }

    // Runs fn on the relay's thread and returns once it has run.
    void onThread(std::function<void()> fn)
    {
        if (!m_thread.joinable())
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        // Tickets follow push order, and m_ran counts every task run, so reaching this ticket
        // means ours has run. Two callers holding tickets 1 and 2, run in one round, raise m_ran
        // to 2 and are both woken.
        const quint64 ticket = ++m_asked;
        m_tasks.push_back(std::move(fn));
        lock.unlock();
        wake();
        lock.lock();
        m_done.wait(lock, [&] { return m_ran >= ticket; });
    }

    void cut(ServerSide side)
    {
        for (Pair &p : m_pairs) {
            closeFd(p.program);
            // Kept sockets are neither polled nor closed until the relay goes, so the server sees
            // no end.
            if (side == ServerSide::Kept)
                m_kept.push_back(p.server); // open, never read or written again
            else
                closeFd(p.server);
            p.server = -1;
        }
        m_pairs.clear();
        m_passing = 0;
    }

    quint16 m_port = 0;
    std::atomic<bool> m_refusing{false};
    std::atomic<int> m_joined{0};
    std::atomic<int> m_passing{0};

private:
    void wake()
    {
        const char b = 1;
        (void)!::write(m_wakeWrite, &b, 1);
    }

    void accept()
    {
        // An accept that fails simply leaves this round without a new pair.
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // The connection is accepted and then closed, so the program sees it end rather than being
        // refused.
        if (m_refusing) {
            ::close(fd);
            return;
        }
        Pair p;
        p.program = fd;
        p.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(m_serverPort);
        // When the server cannot be reached, the program's side is closed too and nothing counts
        // as joined.
        if (p.server < 0 || ::connect(p.server, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
            closeFd(p.program);
            closeFd(p.server);
            return;
        }
        // Without Nagle delay, small frames are forwarded as soon as they come.
        const int on = 1;
        ::setsockopt(p.program, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        ::setsockopt(p.server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        m_pairs.push_back(p);
        ++m_joined;
        m_passing = int(m_pairs.size());
    }

    // Bytes from one side to the other; false when the pair has ended.
    static bool pass(int from, int to)
    {
        char buffer[64 * 1024];
        const ssize_t n = ::recv(from, buffer, sizeof(buffer), 0);
        // Zero bytes (the peer closed), a read error or a failed send all end the pair.
        return n > 0 && sendAll(to, buffer, n);
    }

    void run()
    {
        while (true) {
            std::vector<std::function<void()>> tasks;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop)
                    return;
                tasks.swap(m_tasks);
            }
            // After tasks the loop starts over rather than polling, because a task such as cut()
            // may have changed m_pairs and the fd list would be stale.
            if (!tasks.empty()) {
                for (auto &task : tasks)
                    task();
                std::lock_guard<std::mutex> lock(m_mutex);
                m_ran += tasks.size();
                m_done.notify_all();
                continue;
            }
            // Layout: 0 is the wake pipe, 1 the listener, then each pair i at 2+2i (program) and
            // 2+2i+1 (server).
            std::vector<pollfd> fds;
            fds.push_back(pollfd{m_wakeRead, POLLIN, 0});
            fds.push_back(pollfd{m_listener, POLLIN, 0});
            for (const Pair &p : m_pairs) {
                fds.push_back(pollfd{p.program, POLLIN, 0});
                fds.push_back(pollfd{p.server, POLLIN, 0});
            }
            // A failed poll, such as one interrupted by a signal, is simply retried.
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents) {
                char drain[64];
                while (::read(m_wakeRead, drain, sizeof(drain)) > 0) {
                }
            }
            if (fds[1].revents & POLLIN)
                accept();
            std::vector<Pair> alive;
            // The bound keeps pairs appended by this round's accept() out of the indexed loop,
            // since they have no poll slots.
            for (size_t i = 0; i < m_pairs.size() && 2 + 2 * i + 1 < fds.size(); ++i) {
                Pair p = m_pairs[i];
                bool ok = true;
                if (fds[2 + 2 * i].revents)
                    ok = pass(p.program, p.server);
                if (ok && fds[2 + 2 * i + 1].revents)
                    ok = pass(p.server, p.program);
                if (ok) {
                    alive.push_back(p);
                } else {
                    closeFd(p.program);
                    closeFd(p.server);
                }
            }
            // Pairs joined by this round's accept were not polled yet.
            for (size_t i = (fds.size() - 2) / 2; i < m_pairs.size(); ++i)
                alive.push_back(m_pairs[i]);
            m_pairs.swap(alive);
            m_passing = int(m_pairs.size());
        }
    }

    const quint16 m_serverPort;
    int m_listener = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::thread m_thread;
    std::vector<Pair> m_pairs; // relay thread only
    std::vector<int> m_kept;   // server sides kept open by a cut

    std::mutex m_mutex; // guards what follows
    std::condition_variable m_done;
    std::vector<std::function<void()>> m_tasks;
    // Tickets handed out and tasks run, compared by onThread().
    quint64 m_asked = 0;
    quint64 m_ran = 0;
    bool m_stop = false;
};

// All state lives in Impl; a relay that could not listen still exists, with port 0 and no thread.
LinkCutRelay::LinkCutRelay(quint16 serverPort) : d(new Impl(serverPort)) {}

LinkCutRelay::~LinkCutRelay() = default;

quint16 LinkCutRelay::port() const
{
    return d->m_port;
}

void LinkCutRelay::cut(ServerSide side)
{
    // Runs between poll rounds on the relay thread, so when this returns no joined pair is passing
    // bytes.
    d->onThread([this, side] { d->cut(side); });
}

void LinkCutRelay::refuse(bool on)
{
    // Going through the thread means any accept after this call returns sees the new setting.
    d->onThread([this, on] { d->m_refusing = on; });
}

int LinkCutRelay::joined() const
{
    // Read directly; m_passing is updated at the end of each round and by a cut.
    return d->m_joined;
}

int LinkCutRelay::passing() const
{
    return d->m_passing;
}
