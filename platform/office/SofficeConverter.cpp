#include "platform/office/SofficeConverter.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Time left for the child to be reaped once its group was killed.
constexpr int ReapTimeoutMs = 2000;
// Lines of the child's error output that reach the log on a failure.
constexpr int LoggedErrorLines = 5;

// A QProcess whose child starts a process group (and session) of its own, so
// that the office suite's helpers can be killed together with it.
class GroupLeaderProcess : public QProcess
{
protected:
    void setupChildProcess() override
    {
        // Runs in the child between fork and exec: setsid() is
        // async-signal-safe and cannot fail in a freshly forked child.
        ::setsid();
    }
};

QString lastLines(const QByteArray &text, int count)
{
    QStringList lines = QString::fromLocal8Bit(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return lines.join(QStringLiteral(" | "));
}

bool isPdfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return false;
    return file.read(4) == "%PDF";
}

SlideConverter::Result failure(const QString &message, const QByteArray &errors = {})
{
    SlideConverter::Result result;
    result.message = message;
    const QString tail = lastLines(errors, LoggedErrorLines);
    if (tail.isEmpty())
        qWarning().noquote() << QStringLiteral("SofficeConverter: %1").arg(message);
    else
        qWarning().noquote() << QStringLiteral("SofficeConverter: %1: %2").arg(message, tail);
    return result;
}

} // namespace

SofficeConverter::SofficeConverter()
    : SofficeConverter(QStandardPaths::findExecutable(QStringLiteral("soffice")))
{
}

SofficeConverter::SofficeConverter(const QString &program)
    : m_program(program)
{
}

SlideConverter::Result SofficeConverter::convert(const QString &source, const QString &outDir, int timeoutMs)
{
    const QFileInfo program(m_program);
    if (m_program.isEmpty() || !program.isFile() || !program.isExecutable())
        return failure(QStringLiteral("converter not found"));

    // Both folders are made with mode 0700 and removed when the call ends,
    // whatever happens.
    QTemporaryDir profile(QDir::temp().filePath(QStringLiteral("qx-office-profile-XXXXXX")));
    QTemporaryDir output(QDir::temp().filePath(QStringLiteral("qx-office-out-XXXXXX")));
    if (!profile.isValid() || !output.isValid())
        return failure(QStringLiteral("cannot make a private folder for the converter"));

    // An absolute path never reads as an option, whatever the file is called.
    const QString absoluteSource = QFileInfo(source).absoluteFilePath();
    const QStringList arguments{
        QStringLiteral("--headless"),
        QStringLiteral("--norestore"),
        QStringLiteral("--nolockcheck"),
        QStringLiteral("--nodefault"),
        QStringLiteral("--nologo"),
        QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(QUrl::FullyEncoded),
        QStringLiteral("--convert-to"),
        QStringLiteral("pdf"),
        QStringLiteral("--outdir"),
        output.path(),
        absoluteSource,
    };

    GroupLeaderProcess process;
    process.setProgram(program.absoluteFilePath());
    process.setArguments(arguments);
    process.setWorkingDirectory(output.path());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());

    QElapsedTimer clock;
    clock.start();
    process.start();
    if (!process.waitForStarted(qMax(1, timeoutMs)))
        return failure(QStringLiteral("the converter did not start: %1").arg(process.errorString()));
    const qint64 group = process.processId();

    const int left = qMax(1, timeoutMs - int(clock.elapsed()));
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(left);
    const bool timedOut = process.state() != QProcess::NotRunning;
    // Kill the group whether the leader ended or not: helpers it left
    // behind go with it. The group id stays taken while any member lives.
    if (group > 0)
        ::kill(pid_t(-group), SIGKILL);
    if (timedOut) {
        process.waitForFinished(ReapTimeoutMs);
        return failure(QStringLiteral("the converter did not finish within %1 s").arg(timeoutMs / 1000.0),
                       process.readAllStandardError());
    }

    const QByteArray errors = process.readAllStandardError();
    if (process.exitStatus() != QProcess::NormalExit)
        return failure(QStringLiteral("the converter crashed"), errors);
    if (process.exitCode() != 0)
        return failure(QStringLiteral("the converter exited with code %1").arg(process.exitCode()), errors);

    // soffice exits with 0 also when it could not load the file: only a PDF
    // where it should be counts.
    const QString name = QFileInfo(absoluteSource).completeBaseName() + QStringLiteral(".pdf");
    const QString written = QDir(output.path()).filePath(name);
    if (!isPdfFile(written))
        return failure(QStringLiteral("the converter wrote no PDF"), errors);

    const QString target = QDir(outDir).filePath(name);
    QFile::remove(target);
    if (!QFile::rename(written, target))
        return failure(QStringLiteral("cannot move the PDF into the output folder"));

    Result result;
    result.ok = true;
    result.pdfPath = target;
    return result;
}
