/*
 * Tests that a NamedMutex owns its name only while no other live NamedMutex of that name does,
 * keeps its lock file in .runtime with mode 0600, and names that file by 64 hex digits, so the
 * name's own text never reaches the path.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/os/NamedMutex.h"
#include "support/QxTestEnv.h"

namespace {

class NamedMutexTest : public QxTempDirTest
{
};

TEST_F(NamedMutexTest, OneHolderAtATimeOnAHashedOwnerOnlyFile)
{
    const QString name = QStringLiteral("qxclient.exe");
    {
        qxos::NamedMutex first(name);
        qxos::NamedMutex second(name);
        EXPECT_TRUE(first.isOwner());
        EXPECT_FALSE(second.isOwner());
        EXPECT_EQ(first.lockFilePath(), second.lockFilePath());
        EXPECT_EQ(QFileInfo(first.lockFilePath()).absolutePath(), path(QStringLiteral(".runtime")));
        EXPECT_EQ(fileMode(first.lockFilePath()), 0600);
        EXPECT_FALSE(first.lockFilePath().contains(name));
    }
    qxos::NamedMutex again(name);
    EXPECT_TRUE(again.isOwner());
    qxos::NamedMutex other(QStringLiteral("another name"));
    EXPECT_TRUE(other.isOwner());
}

TEST_F(NamedMutexTest, NamesNeverBecomePaths)
{
    // Even the empty name gets a file directly in .runtime.
    for (const QString &name : {QStringLiteral("../../escape"), QStringLiteral("/etc/passwd"), QString()}) {
        const QString lock = qxos::NamedMutex::lockFilePathFor(name);
        EXPECT_EQ(QFileInfo(lock).absolutePath(), path(QStringLiteral(".runtime"))) << lock.toStdString();
        EXPECT_TRUE(QFileInfo(lock).fileName().contains(QRegularExpression(QStringLiteral("^qx-[0-9a-f]{64}\\.lock$"))));
    }
}

} // namespace
