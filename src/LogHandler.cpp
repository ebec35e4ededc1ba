#include "LogHandler.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QTextCodec>
#include <QTextStream>

#include <fcntl.h>
#include <unistd.h>

#include <limits>

namespace {

// Everything the handler shares across threads. Created once and never
// destroyed, so that threads still logging while the process exits never
// meet a dead mutex or file.
struct LogState {
    QMutex mutex;
    QFile *file = nullptr;
    QTextStream stream;
    QTextCodec *streamCodec = nullptr;
    // The time text changes once a second; formatting it per line would
    // cost more than the write.
    qint64 stampSecond = std::numeric_limits<qint64>::min();
    QString stamp;
};

LogState &logState()
{
    static LogState *state = new LogState;
    return *state;
}

// Set while this thread is inside the handler: a message raised from within
// (a Qt warning about the file, say) is dropped instead of locking again.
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

} // namespace

bool openLogFile(const QString &path)
{
    LogState &s = logState();
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    auto *file = new QFile;
    const bool opened = fd >= 0 && file->open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle);
    if (fd >= 0 && !opened)
        ::close(fd);

    QMutexLocker lock(&s.mutex);
    s.stream.setDevice(file);
    s.streamCodec = nullptr;
    delete s.file;
    s.file = file;
    return opened;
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

    // The log holds what the locale's 8-bit code page can hold; anything else
    // becomes that code page's replacement here, not in the middle of a write.
    QTextCodec *codec = QTextCodec::codecForLocale();
    const QString message = codec->toUnicode(codec->fromUnicode(text));
    const QString location = QString::fromUtf8(context.file) + QLatin1Char(':') + QString::number(context.line);

    LogState &s = logState();
    QMutexLocker lock(&s.mutex);
    if (!s.file || !s.file->isOpen())
        return;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now != s.stampSecond) {
        s.stampSecond = now;
        s.stamp = QDateTime::fromSecsSinceEpoch(now).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    if (codec != s.streamCodec) {
        s.stream.setCodec(codec);
        s.streamCodec = codec;
    }
    // One multi-argument arg(): a "%1" inside the message stays as it is.
    s.stream << QStringLiteral("[%1 ]%2: < %4 > ===>%3").arg(s.stamp, QLatin1String(label), location, message)
             << QLatin1String("\r\n");
    s.stream.flush();
}
