#pragma once

#include <cstddef>
#include <cstdint>

namespace qxos {

// What is known about a crash when the handler runs.
struct CrashInfo {
    int signal = 0;
    int code = 0;                 // si_code
    void *address = nullptr;      // si_addr
    long threadId = 0;            // kernel thread id of the crashing thread
    const char *reason = nullptr; // set when std::terminate started it
};

// Called once, on the first thread that crashes, in signal context: it may
// use only async-signal-safe calls. When it returns the process ends with
// _exit(exitCode).
using CrashCallback = void (*)(const CrashInfo &info, void *data);

// Installs handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (on an
// alternate stack for the calling thread) and a std::terminate handler that
// ends in SIGABRT. A crash on a second thread while the first writes waits
// for the process to end; a crash inside the callback ends it at once.
// Installing again replaces the callback.
void installCrashHandler(CrashCallback callback, void *data, int exitCode);

// Drops the callback: a later crash takes the signal's default action.
void clearCrashCallback();

// The running executable's folder (no trailing slash) and file name, read
// from /proc/self/exe. False when they do not fit or cannot be read.
bool executableLocation(char *folder, std::size_t folderSize, char *name, std::size_t nameSize);

// Writes a short report to fd: signal (number and name), si_code, fault
// address, thread id, the reason from std::terminate, a backtrace and a copy
// of /proc/self/maps. Async-signal-safe. False when a write failed.
bool writeCrashReport(int fd, const CrashInfo &info);

// Async-signal-safe text helpers.
const char *signalName(int signal);
// Decimal text of value into out (always terminated); returns its length.
std::size_t formatDecimal(char *out, std::size_t size, std::int64_t value);
// Appends text to out[0..size), keeping it terminated; returns the new length.
std::size_t appendText(char *out, std::size_t size, const char *text);
// Writes the whole of text; false on an error.
bool writeAll(int fd, const char *text, std::size_t length);
bool writeText(int fd, const char *text);

} // namespace qxos
