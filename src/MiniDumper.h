#pragma once

#include <cstddef>
#include <cstdint>

namespace qxos {
struct CrashInfo;
}

// Turns a crash on any thread (a fatal signal, an uncaught exception) into a
// short report file next to the executable, then ends the process with
// ExitCodes::Crash. The first MiniDumper of the process installs the handler
// and stays in force while it lives; later ones are inert.
//
// The report is deliberately not a memory image: a full dump would carry
// passwords and keys from memory. It holds the signal, the fault address,
// the thread, a backtrace and the memory map, and is readable by the owner
// only.
class MiniDumper
{
public:
    explicit MiniDumper(bool silent);
    virtual ~MiniDumper();
    MiniDumper(const MiniDumper &) = delete;
    MiniDumper &operator=(const MiniDumper &) = delete;

    // The installed (first) instance, or null.
    static MiniDumper *instance();

    bool isSilent() const { return m_silent; }
    // Moves the folder the reports go to (the executable's folder by
    // default). Ignored when the path is too long.
    void setDumpFolder(const char *folder);
    const char *dumpFolder() const { return m_folder; }
    const char *executableName() const { return m_exeName; }

    // Writes "<folder>/<executable name>.<seconds since 1970>.dmp" into out
    // (always terminated, cut when it does not fit). Async-signal-safe.
    virtual void makeDumpPath(char *out, std::size_t size, std::int64_t crashTime) const;
    // Extra text appended to each report; none by default.
    virtual const char *userStreams() const;
    // A note describing the error, written into the report when not empty.
    virtual const char *errorText() const;

    // Writes the report for a crash being handled (signal context).
    void writeDump(const qxos::CrashInfo &info);

private:
    static void onCrash(const qxos::CrashInfo &info, void *data);

    bool m_silent;
    bool m_installed = false;
    std::int64_t m_crashTime = 0;
    char m_folder[4096];
    char m_exeName[256];
    char m_path[4096 + 256 + 32];
};
