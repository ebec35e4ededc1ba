/*
 * Tests the per-account lock: a guard can hold an account only while no other guard, in this
 * process or another, holds it, and spaces around the account do not make it a different one. The
 * fixture's temporary folder holds the .runtime folder, where the path checks expect the lock
 * files. holdInChild forks a process that keeps a lock until it is killed, so the cross-process
 * test can check that a killed holder's leftover file is taken over. The last test checks that the
 * updater is started only from the given folder, by absolute path.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/AccountGuard.h"
#include "platform/os/UpdaterLaunch.h"
#include "support/QxTestEnv.h"

namespace {

class AccountGuardTest : public QxTempDirTest
{
};

// A child process that holds the account's lock until it is killed.
pid_t holdInChild(const QString &account)
{
    // The pipe makes the parent wait until the child has tried to take the lock, so a test never
    // runs ahead of the child's hold call.
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    // The child never returns: it writes one byte, '1' if hold succeeded, then sleeps in pause
    // until a signal ends it, keeping guard and its lock alive.
    if (pid == 0) {
        ::close(ready[0]);
        qxos::AccountGuard guard;
        const char ok = guard.hold(account) ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    // If the child ends before writing, read returns zero, ok stays 0 and the function returns -1
    // instead of a pid.
    char ok = 0;
    (void)!::read(ready[0], &ok, 1);
    ::close(ready[0]);
    return ok == '1' ? pid : -1;
}

TEST_F(AccountGuardTest, OneHolderPerSimplifiedAccountAndHeldByMeCountsAsFree)
{
    qxos::AccountGuard mine;
    qxos::AccountGuard other;
    // An account nobody holds probes as free, and probing takes nothing.
    EXPECT_TRUE(mine.probe(QStringLiteral("alice")));
    EXPECT_FALSE(mine.isHolding()) << "a probe takes nothing";
    ASSERT_TRUE(mine.hold(QStringLiteral(" alice ")));
    // probe counts an account held by this same guard as free, while another guard sees it taken,
    // with or without the surrounding spaces.
    EXPECT_TRUE(mine.probe(QStringLiteral("alice")));
    EXPECT_FALSE(other.probe(QStringLiteral("alice")));
    EXPECT_FALSE(other.probe(QStringLiteral("  alice")));
    EXPECT_FALSE(other.hold(QStringLiteral("alice")));
    EXPECT_TRUE(other.probe(QStringLiteral("bob")));

    // Holding another account gives the first one up.
    ASSERT_TRUE(mine.hold(QStringLiteral("bob")));
    EXPECT_TRUE(other.probe(QStringLiteral("alice")));
    EXPECT_FALSE(other.probe(QStringLiteral("bob")));
    mine.release();
    EXPECT_FALSE(mine.isHolding());
    EXPECT_TRUE(other.probe(QStringLiteral("bob")));
}

TEST_F(AccountGuardTest, AccountsNeverBecomePaths)
{
    const QString runtime = path(QStringLiteral(".runtime"));
    // Each input, whether path parts, an absolute path, quotes, non-Latin text, 10000 characters
    // or only blanks, must map to a file directly in .runtime named from 64 lower-case hex digits.
    for (const QString &account : {QStringLiteral("../../x"), QStringLiteral("/etc/passwd"), QStringLiteral("\"q\""),
                                   QStringLiteral("张三"), QString(10000, QLatin1Char('a')), QStringLiteral("   ")}) {
        const QString lock = qxos::AccountGuard::lockFilePathFor(account);
        EXPECT_EQ(QFileInfo(lock).absolutePath(), runtime);
        EXPECT_TRUE(QFileInfo(lock).fileName().contains(
            QRegularExpression(QStringLiteral("^qx-account-[0-9a-f]{64}\\.lock$"))));
        qxos::AccountGuard guard;
        // Even an all-blank account can be held, and holding creates the file at the path
        // lockFilePathFor reports.
        EXPECT_TRUE(guard.hold(account));
        EXPECT_TRUE(QFileInfo::exists(lock));
    }
}

TEST_F(AccountGuardTest, AnotherProcessBlocksUntilItIsKilled)
{
    const pid_t child = holdInChild(QStringLiteral("alice"));
    // -1 means the pipe failed or the child could not take the lock.
    ASSERT_GT(child, 0);
    qxos::AccountGuard guard;
    EXPECT_FALSE(guard.probe(QStringLiteral("alice")));
    EXPECT_TRUE(guard.probe(QStringLiteral("bob")));

    ::kill(child, SIGKILL);
    // Waiting for the killed child makes sure it has exited before the probes run.
    int status = 0;
    ::waitpid(child, &status, 0);
    // The dead holder's file is still there, and is taken over.
    EXPECT_TRUE(QFileInfo::exists(qxos::AccountGuard::lockFilePathFor(QStringLiteral("alice"))));
    EXPECT_TRUE(guard.probe(QStringLiteral("alice")));
    EXPECT_TRUE(guard.hold(QStringLiteral("alice")));
}

TEST_F(AccountGuardTest, UpdaterStartsByAbsolutePathOrReportsItMissing)
{
    const QString folder = path(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Given a folder, updaterPath joins the fixed name qxrenew.exe to it; without one it still
    // gives an absolute path.
    EXPECT_EQ(qxos::updaterPath(folder), QDir(folder).filePath(QStringLiteral("qxrenew.exe")));
    EXPECT_TRUE(QFileInfo(qxos::updaterPath()).isAbsolute());

    // A program of that name in the working folder is never the one started.
    QFile decoy(path(QStringLiteral("qxrenew.exe")));
    ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
    decoy.write("#!/bin/sh\necho decoy > decoy.marker\n");
    decoy.close();
    decoy.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Only the decoy exists, so launchUpdater must report the updater missing rather than run the
    // file in the working folder.
    EXPECT_FALSE(qxos::launchUpdater(folder));

    QFile stub(qxos::updaterPath(folder));
    ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
    stub.write("#!/bin/sh\necho ran > updater.marker\n");
    stub.close();
    stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(qxos::launchUpdater(folder));
    // eventually polls because the script may still be running when launchUpdater returns; the
    // marker is written relative to the script's working folder.
    EXPECT_TRUE(eventually([&] { return QFileInfo::exists(path(QStringLiteral("updater.marker"))); }));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("decoy.marker"))));
}

} // namespace
