/*
 * Helpers for the tests: an event-pumping wait, a fixture giving each test its own working
 * directory and XDG_RUNTIME_DIR, and a child-program runner that collects status and output.
 * TearDown restores exactly what SetUp saved.
 */
#include "support/QxTestEnv.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <sys/stat.h>

bool eventually(const std::function<bool()> &condition, int ms)
{
    return QTest::qWaitFor(condition, ms);
}

void QxTempDirTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_oldCwd = QDir::currentPath();
    // Kept apart from the value so that TearDown can unset a variable that was never set instead
    // of leaving it empty.
    m_hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QString runtime = m_dir.filePath(QStringLiteral(".runtime"));
    QDir().mkpath(runtime);
    // Owner-only (0700), as Qt expects of a runtime directory; it warns otherwise.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
}

void QxTempDirTest::TearDown()
{
    QDir::setCurrent(m_oldCwd);
    if (m_hadRuntime)
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}

QProcessEnvironment childEnvironment(const QMap<QString, QString> &env)
{
    QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
    for (auto it = env.cbegin(); it != env.cend(); ++it) {
        // No empty value can be passed on: {"DISPLAY", ""} drops DISPLAY from the child's
        // environment.
        if (it.value().isEmpty())
            pe.remove(it.key());
        else
            pe.insert(it.key(), it.value());
    }
    return pe;
}

ChildResult runChild(const QString &program, const QStringList &args, const QString &cwd,
                     const QMap<QString, QString> &env, int timeoutMs)
{
    ChildResult r;
    QProcess p;
    p.setProcessEnvironment(childEnvironment(env));
    p.setWorkingDirectory(cwd);
    p.start(program, args);
    r.started = p.waitForStarted(kEventDeadlineMs);
    if (!r.started)
        return r;
    // On time-out the child is killed and reaped; it then counts as crashed, and its output so far
    // is still collected.
    if (!p.waitForFinished(timeoutMs)) {
        r.timedOut = true;
        p.kill();
        p.waitForFinished(kEventDeadlineMs);
    }
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QByteArray sanitizerReport(const QByteArray &err)
{
    for (const QByteArray &line : err.split('\n')) {
        if (line.contains("Sanitizer") || line.contains("runtime error:"))
            return line;
    }
    return QByteArray();
}

QString builtProgram(const QString &relativePath)
{
    return QDir(QStringLiteral(QX_TEST_BINARY_DIR)).filePath(relativePath);
}

int fileMode(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100600 gives
    // 0600.
    return static_cast<int>(st.st_mode & 07777);
}
