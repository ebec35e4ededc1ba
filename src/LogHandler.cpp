#include "LogHandler.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTextCodec>

#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Everything the handler shares across threads. Created once and never
// destroyed, so that threads still logging while the process exits never
// meet a dead mutex or a closed file. A standard mutex, not QMutex: the
// thread sanitizer sees it, so the lines threads write stay checked.
struct LogState {
    std::mutex mutex;
    int fd = -1;
    // The time text changes once a second; formatting it per line would
    // cost about as much as the write.
    qint64 stampSecond = std::numeric_limits<qint64>::min();
    QTextCodec *stampCodec = nullptr;
    QByteArray stamp;
    QByteArray line; // reused: no allocation per message
};

LogState &logState()
{
    static LogState *state = new LogState;
    return *state;
}

// Set while this thread is inside the handler: a message raised from within
// is dropped instead of locking again.
thread_local bool t_inHandler = false;

const char *labelFor(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "Debug:";
    case QtWarningMsg:
        return "Warning:";
    case QtCriticalMsg:
        return "Critical:";
    case QtFatalMsg:
        return "Fatal:";
    default:
        return nullptr;
    }
}

bool isAscii(const char *text)
{
    for (; *text; ++text) {
        if (static_cast<unsigned char>(*text) >= 0x80)
            return false;
    }
    return true;
}

void writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a failing log stays silent
        data += n;
        size -= n;
    }
}

} // namespace

bool openLogFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    LogState &s = logState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.fd >= 0)
        ::close(s.fd);
    s.fd = fd;
    return fd >= 0;
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (t_inHandler)
        return;
    t_inHandler = true;
    struct Reset {
        ~Reset() { t_inHandler = false; }
    } reset;

    const char *label = labelFor(type);
    if (!label || !context.file || !*context.file || text.isEmpty())
        return;

    // The log is in the locale's 8-bit code page: what it cannot hold becomes
    // its replacement character here. The message is copied as it is, so a
    // "%1" in it stays.
    QTextCodec *codec = QTextCodec::codecForLocale();
    const QByteArray message = codec->fromUnicode(text);
    const QByteArray file = isAscii(context.file) ? QByteArray::fromRawData(context.file, int(std::strlen(context.file)))
                                                  : codec->fromUnicode(QString::fromUtf8(context.file));

    LogState &s = logState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.fd < 0)
        return;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != s.stampSecond || codec != s.stampCodec) {
        s.stampSecond = now;
        s.stampCodec = codec;
        s.stamp = codec->fromUnicode(QDateTime::fromSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    }
    // "[%1 ]%2: < %4 > ===>%3" with time, label, location, message; CR LF.
    QByteArray &line = s.line;
    if (line.capacity() < 512)
        line.reserve(512);
    line.resize(0);
    line.append('[').append(s.stamp).append(" ]").append(label).append(": < ").append(message).append(" > ===>");
    line.append(file).append(':').append(QByteArray::number(context.line)).append("\r\n");
    // One write per line, straight to the file: nothing is held back, so the
    // last line before a crash is on disk.
    writeAll(s.fd, line.constData(), line.size());
}
