/*
 * Turns fatal signals and std::terminate into one call of a registered callback in signal context,
 * and supplies the async-signal-safe text and report helpers that callback can use.
 * installCrashHandler stores the callback, its data and the exit code in atomics, sends the five
 * fault signals to crashSignalHandler on an alternate stack and makes terminateHandler the
 * terminate handler. terminateHandler writes a reason into g_reason and aborts, so that path too
 * arrives in crashSignalHandler, as SIGABRT. The first crashing thread claims g_handlingThread,
 * builds a CrashInfo and calls the callback, which may pass it to writeCrashReport; the process
 * then ends with _exit(exitCode).
 */
#include "platform/os/CrashHandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qxos {

namespace {

// The signals routed to crashSignalHandler; signalName has a name for each of them.
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Read from inside the signal handler, hence atomics: a callback replaced or cleared on another
// thread is loaded whole.
std::atomic<CrashCallback> g_callback{nullptr};
std::atomic<void *> g_data{nullptr};
// The 1 is overwritten by installCrashHandler before any handler is installed.
std::atomic<int> g_exitCode{1};
// Kernel id of the thread handling the crash; 0 while none does.
std::atomic<long> g_handlingThread{0};

// Why std::terminate ran, filled before it raises SIGABRT.
char g_reason[512];
// Stored only after g_reason is complete; the handler attaches g_reason to a SIGABRT only while
// this is true.
std::atomic<bool> g_hasReason{false};

long currentThreadId()
{
    // The raw syscall gives the kernel thread id, which is what CrashInfo::threadId carries and
    // differs from pthread_self.
    return static_cast<long>(::syscall(SYS_gettid));
}

void crashSignalHandler(int signal, siginfo_t *si, void *)
{
    const long self = currentThreadId();
    long expected = 0;
    // Exactly one thread wins the swap from 0 to its id; a loser's expected then holds the
    // winner's id, which tells a re-entry on the same thread (possible because of SA_NODEFER) from
    // a crash on another thread.
    if (!g_handlingThread.compare_exchange_strong(expected, self)) {
        if (expected == self) // crashed again inside the callback
            ::_exit(g_exitCode.load());
        for (;;) // another thread writes the report and ends the process
            ::pause();
    }

    const CrashCallback callback = g_callback.load();
    if (!callback) {
        // Nobody to report to: die the ordinary way.
        struct sigaction dfl;
        // With the default action back, raise delivers the signal at once, since SA_NODEFER left
        // it unblocked, and the process dies with the usual signal status; _exit(128 + signal)
        // runs only if raise returns.
        std::memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        ::sigemptyset(&dfl.sa_mask);
        ::sigaction(signal, &dfl, nullptr);
        ::raise(signal);
        ::_exit(128 + signal);
    }

    CrashInfo info;
    info.signal = signal;
    // si may be null; code 0 and a null address are reported then.
    info.code = si ? si->si_code : 0;
    info.address = si ? si->si_addr : nullptr;
    info.threadId = self;
    // Only a SIGABRT carries the reason, so a fault signal after a terminate is not mislabelled.
    if (signal == SIGABRT && g_hasReason.load())
        info.reason = g_reason;
    callback(info, g_data.load());
    ::_exit(g_exitCode.load());
}

// Runs on the thread that called std::terminate. The reason is appended into the zero-initialised
// global g_reason and cut at 511 characters, e.g. "std::terminate: std::runtime_error: disk full".
void terminateHandler()
{
    // Not in signal context yet: the exception may be inspected here.
    char *out = g_reason;
    const std::size_t size = sizeof g_reason;
    appendText(out, size, "std::terminate: ");
    if (const std::type_info *type = abi::__cxa_current_exception_type()) {
        int status = 0;
        // __cxa_demangle returns a malloc'd string or null; when status is not 0 the mangled name
        // is used instead, and free(nullptr) does nothing.
        char *readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        appendText(out, size, status == 0 && readable ? readable : type->name());
        std::free(readable);
        try {
            // Rethrowing is the way to reach what() of a std::exception; any other thrown type
            // leaves just its type name.
            std::rethrow_exception(std::current_exception());
        } catch (const std::exception &e) {
            appendText(out, size, ": ");
            appendText(out, size, e.what());
        } catch (...) {
        }
    } else {
        appendText(out, size, "no active exception");
    }
    g_hasReason.store(true);
    // abort raises SIGABRT, which crashSignalHandler turns into a report carrying g_reason.
    std::abort();
}

// Only the thread calling installCrashHandler gets this stack; a failed malloc leaves it without
// one, and handlers then run on the normal stack.
void installAltStack()
{
    // One alternate stack for the installing thread, so that a stack
    // overflow there can still be reported.
    static char *stack = nullptr;
    const std::size_t size = 256 * 1024;
    if (!stack)
        stack = static_cast<char *>(std::malloc(size));
    if (!stack)
        return;
    stack_t ss;
    std::memset(&ss, 0, sizeof ss);
    ss.ss_sp = stack;
    ss.ss_size = size;
    ::sigaltstack(&ss, nullptr);
}

char hexDigit(unsigned v)
{
    return static_cast<char>(v < 10 ? '0' + v : 'a' + (v - 10));
}

// Digits are collected lowest first and copied back reversed after "0x": 496 gives '0','f','1',
// written as "0x1f0"; 0 still yields "0x0" through the do-while. When out is short, the lowest
// digits are the ones dropped.
std::size_t formatHex(char *out, std::size_t size, std::uintptr_t value)
{
    char digits[2 + 2 * sizeof value + 1];
    std::size_t n = 0;
    do {
        digits[n++] = hexDigit(static_cast<unsigned>(value & 0xf));
        value >>= 4;
    } while (value);
    std::size_t len = 0;
    // Fewer than 3 bytes cannot hold "0x" plus the terminator, so an empty string is written.
    if (size < 3)
        return out && size ? (out[0] = '\0', 0) : 0;
    out[len++] = '0';
    out[len++] = 'x';
    while (n && len + 1 < size)
        out[len++] = digits[--n];
    out[len] = '\0';
    return len;
}

// Short-circuits: a failed label write skips the value and the newline.
bool writeLine(int fd, const char *label, const char *value)
{
    return writeText(fd, label) && writeText(fd, value) && writeText(fd, "\n");
}

} // namespace

// Any number outside kSignals gets the generic "signal".
const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// v is never positive, so each v % 10 lies in -9..0 and '0' - v % 10 is a digit; e.g. -305 and 305
// both give v = -305 and digits 5, 0, 3, read back as "305" with a '-' only for the negative one.
std::size_t formatDecimal(char *out, std::size_t size, std::int64_t value)
{
    if (!out || size == 0)
        return 0;
    char digits[24];
    std::size_t n = 0;
    // Work on the negative side so that the smallest value has no overflow.
    std::int64_t v = value < 0 ? value : -value;
    do {
        digits[n++] = static_cast<char>('0' - v % 10);
        v /= 10;
    } while (v);
    std::size_t len = 0;
    // A short buffer keeps the sign and drops the lowest digits: -305 into 3 bytes gives "-3".
    if (value < 0 && len + 1 < size)
        out[len++] = '-';
    while (n && len + 1 < size)
        out[len++] = digits[--n];
    out[len] = '\0';
    return len;
}

std::size_t appendText(char *out, std::size_t size, const char *text)
{
    if (!out || size == 0)
        return 0;
    // out must already hold a terminated string; text is copied after it until size - 1 characters
    // are used, and a null text appends nothing.
    std::size_t len = std::strlen(out);
    while (text && *text && len + 1 < size)
        out[len++] = *text++;
    out[len] = '\0';
    return len;
}

// write may take fewer bytes than asked, so the loop advances by what was written and retries on
// EINTR; any other error ends it with false.
bool writeAll(int fd, const char *text, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeText(int fd, const char *text)
{
    return writeAll(fd, text, std::strlen(text));
}

// One stack buffer is reused for each number in turn. ok turns false at the first failed write and
// later text writes are skipped, but backtrace_symbols_fd and the reading of the maps still run.
bool writeCrashReport(int fd, const CrashInfo &info)
{
    char number[32];
    bool ok = writeText(fd, "qxclient crash report\n");
    formatDecimal(number, sizeof number, info.signal);
    ok = ok && writeText(fd, "signal: ") && writeText(fd, number) && writeText(fd, " ")
         && writeText(fd, signalName(info.signal)) && writeText(fd, "\n");
    formatDecimal(number, sizeof number, info.code);
    ok = ok && writeLine(fd, "code: ", number);
    formatHex(number, sizeof number, reinterpret_cast<std::uintptr_t>(info.address));
    ok = ok && writeLine(fd, "address: ", number);
    formatDecimal(number, sizeof number, info.threadId);
    ok = ok && writeLine(fd, "thread: ", number);
    if (info.reason)
        ok = ok && writeLine(fd, "reason: ", info.reason);

    ok = ok && writeText(fd, "backtrace:\n");
    void *frames[64];
    // backtrace was already called once in installCrashHandler; backtrace_symbols_fd writes
    // straight to fd and its result is not checked.
    const int depth = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, depth, fd);

    ok = ok && writeText(fd, "maps:\n");
    // Copied in 4096-byte chunks, retrying reads interrupted by EINTR; if the file cannot be
    // opened the section stays empty.
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(maps, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            ok = ok && writeAll(fd, buffer, static_cast<std::size_t>(n));
        }
        ::close(maps);
    }
    return ok;
}

// E.g. "/opt/qx/bin/qxclient" gives folder "/opt/qx/bin" and name "qxclient"; for "/x" the path is
// empty after the cut and the folder becomes "/". readlink does not terminate, hence one byte kept
// for '\0'.
bool executableLocation(char *folder, std::size_t folderSize, char *name, std::size_t nameSize)
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = '\0';
    char *slash = std::strrchr(path, '/');
    if (!slash)
        return false;
    *slash = '\0';
    const char *base = slash + 1;
    if (std::strlen(path) + 1 > folderSize || std::strlen(base) + 1 > nameSize)
        return false;
    std::strcpy(folder, path[0] ? path : "/");
    std::strcpy(name, base);
    return true;
}

// Callback, data and exit code are replaced on every call, the handlers only on the first. The
// callback is stored last, so a handler that loads the new callback also sees its data and exit
// code.
void installCrashHandler(CrashCallback callback, void *data, int exitCode)
{
    g_exitCode.store(exitCode);
    g_data.store(data);
    g_callback.store(callback);

    static bool installed = false;
    if (installed)
        return;
    installed = true;

    // backtrace() loads its unwinder on first use; do that now, not in a
    // signal handler.
    void *warm[2];
    ::backtrace(warm, 2);

    installAltStack();
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = crashSignalHandler;
    ::sigemptyset(&sa.sa_mask);
    // SA_NODEFER: a fault inside the report reaches the handler again, which
    // ends the process instead of the kernel killing it by the signal.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (int signal : kSignals)
        ::sigaction(signal, &sa, nullptr);
    // The terminate handler is process-wide, unlike the alternate stack.
    std::set_terminate(terminateHandler);
}

// The handlers stay installed; crashSignalHandler then finds no callback and restores the default
// action itself.
void clearCrashCallback()
{
    g_callback.store(nullptr);
}

} // namespace qxos
