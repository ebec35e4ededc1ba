/*
 * Installs one process-wide crash handler and, when it fires, writes a short text report to a file
 * named from the dump folder, the executable name and the crash time. The constructor claims the
 * global slot with a compare-exchange, so only the first instance registers onCrash. onCrash is
 * handed that instance as its data and calls writeDump, which builds the path, opens the file for
 * the owner only and writes the optional note, the crash report and any user text. The crash path
 * uses fixed buffers and raw file writes, and failures go to stderr unless the instance is silent.
 */
#include "MiniDumper.h"

#include "ExitCodes.h"
#include "platform/os/CrashHandler.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Holds the instance whose handler is installed; it is null while none is.
std::atomic<MiniDumper *> g_instance{nullptr};

// "<text> '<path>' (error <n>)" on stderr, built without the allocator.
void reportFailure(const char *text, const char *path, int error)
{
    char number[24];
    qxos::formatDecimal(number, sizeof number, error);
    qxos::writeText(STDERR_FILENO, text);
    qxos::writeText(STDERR_FILENO, " '");
    qxos::writeText(STDERR_FILENO, path);
    qxos::writeText(STDERR_FILENO, "' (error ");
    qxos::writeText(STDERR_FILENO, number);
    qxos::writeText(STDERR_FILENO, ")\n");
}
} // namespace

MiniDumper::MiniDumper(bool silent)
    : m_silent(silent)
{
    m_folder[0] = '\0';
    m_exeName[0] = '\0';
    m_path[0] = '\0';
    // When the executable's location can't be found, reports go to the working folder under the
    // name qxclient.
    if (!qxos::executableLocation(m_folder, sizeof m_folder, m_exeName, sizeof m_exeName)) {
        std::strcpy(m_folder, ".");
        std::strcpy(m_exeName, "qxclient");
    }
    MiniDumper *expected = nullptr;
    // Only the first live instance wins the slot; a later one keeps m_installed false, so its
    // destructor leaves the handler alone.
    if (g_instance.compare_exchange_strong(expected, this)) {
        m_installed = true;
        qxos::installCrashHandler(&MiniDumper::onCrash, this, ExitCodes::Crash);
    }
}

MiniDumper::~MiniDumper()
{
    if (m_installed) {
        qxos::clearCrashCallback();
        g_instance.store(nullptr);
    }
}

MiniDumper *MiniDumper::instance()
{
    return g_instance.load();
}

void MiniDumper::setDumpFolder(const char *folder)
{
    // The strict less-than keeps room for the terminator: a 4096-character path for the 4096-byte
    // buffer is refused, and the old folder stays.
    if (folder && std::strlen(folder) < sizeof m_folder)
        std::strcpy(m_folder, folder);
}

void MiniDumper::makeDumpPath(char *out, std::size_t size, std::int64_t crashTime) const
{
    if (!out || size == 0)
        return;
    // Starts from an empty string so the appends build from scratch; with folder ".", name
    // qxclient and time 42, the result is "./qxclient.42.dmp".
    out[0] = '\0';
    char number[24];
    qxos::formatDecimal(number, sizeof number, crashTime);
    qxos::appendText(out, size, m_folder);
    qxos::appendText(out, size, "/");
    qxos::appendText(out, size, m_exeName);
    qxos::appendText(out, size, ".");
    qxos::appendText(out, size, number);
    qxos::appendText(out, size, ".dmp");
}

const char *MiniDumper::userStreams() const
{
    return nullptr;
}

const char *MiniDumper::errorText() const
{
    return "";
}

void MiniDumper::onCrash(const qxos::CrashInfo &info, void *data)
{
    static_cast<MiniDumper *>(data)->writeDump(info);
}

void MiniDumper::writeDump(const qxos::CrashInfo &info)
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    m_crashTime = static_cast<std::int64_t>(now.tv_sec);
    makeDumpPath(m_path, sizeof m_path, m_crashTime);

    // O_NOFOLLOW refuses a link at the path, and mode 0600 keeps the report to the owner; O_TRUNC
    // overwrites a report left by another crash in the same second.
    const int fd = ::open(m_path, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int error = errno;
        if (!m_silent)
            reportFailure("Failed to create dump file", m_path, error);
        return;
    }
    bool ok = true;
    const char *note = errorText();
    if (note && *note)
        ok = qxos::writeText(fd, "error: ") && qxos::writeText(fd, note) && qxos::writeText(fd, "\n");
    // The call stands before "&& ok", so the crash report is still written when writing the note
    // failed.
    ok = qxos::writeCrashReport(fd, info) && ok;
    if (const char *extra = userStreams())
        ok = ok && qxos::writeText(fd, extra);
    // errno is read before close, which may change it.
    const int error = errno;
    ::close(fd);
    if (!ok && !m_silent)
        reportFailure("Failed to save dump file to", m_path, error);
}
