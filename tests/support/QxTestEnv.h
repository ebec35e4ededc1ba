#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

#include "support/EventDeadline.h"

class QProcessEnvironment;

namespace QxTestEnv {
// Qt "QObject::connect:" warnings seen since the last call. The test main
// fails a test that leaves any behind.
QStringList takeConnectWarnings();
// Puts the guard back in front after a test installed its own handler.
void installConnectGuard();
} // namespace QxTestEnv

// Runs events until the condition holds, for at most ms; true when it held.
// Used as ASSERT_TRUE(eventually(...)): the QTRY_* macros of QtTest end a
// gtest test on a time-out by returning from it, which gtest counts as a
// pass.
bool eventually(const std::function<bool()> &condition, int ms = kEventDeadlineMs);

// The same for a value that should come to equal want; a failure names the
// value it still had.
template <typename Get, typename T>
::testing::AssertionResult eventuallyEquals(Get get, const T &want, int ms = kEventDeadlineMs)
{
    if (eventually([&] { return get() == want; }, ms))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "still " << ::testing::PrintToString(get()) << ", not "
                                         << ::testing::PrintToString(want) << " after " << ms << " ms";
}

// Gives each test a fresh temporary working directory and XDG_RUNTIME_DIR,
// and puts the old ones back afterwards.
class QxTempDirTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    QString workDir() const { return m_dir.path(); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_oldCwd;
    QByteArray m_oldRuntime;
    bool m_hadRuntime = false;
};

// A child process run to its end: status, output, time-out.
struct ChildResult {
    bool started = false;
    bool timedOut = false;
    bool crashed = false; // ended by a signal
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The current environment with env added (an empty value removes the
// variable), for a child program.
QProcessEnvironment childEnvironment(const QMap<QString, QString> &env);

// Runs program with args in cwd, with env added to the current environment
// (an empty value removes the variable), killing it after timeoutMs.
ChildResult runChild(const QString &program, const QStringList &args, const QString &cwd,
                     const QMap<QString, QString> &env = {}, int timeoutMs = kEventDeadlineMs);

// The first line of a sanitizer's report (AddressSanitizer, LeakSanitizer,
// ThreadSanitizer, UndefinedBehaviorSanitizer) in a child's standard error,
// empty when there is none. A report fails the test that ran the child.
QByteArray sanitizerReport(const QByteArray &err);

// Path of a program built in this tree (tests, probes, the client).
QString builtProgram(const QString &relativePath);

// The permission bits of a file (0600 for an owner-only file), -1 when it
// does not exist. Symbolic links are not followed.
int fileMode(const QString &path);
