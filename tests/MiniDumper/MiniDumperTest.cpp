/*
 * Tests MiniDumper: the first live instance stays the one that instance() returns, and instance()
 * becomes null when that instance is destroyed. The dump folder defaults to the application
 * directory, and makeDumpPath builds folder/executable.time.dmp, printing 64-bit times in full and
 * cutting the path to fit the buffer. writeDump creates an owner-only report holding the signal
 * line. If it cannot create the file, it prints the failure to stderr unless the instance is
 * silent. captureStderr redirects descriptor 2 around a call so the tests can check what was
 * printed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <QDir>
#include <QFile>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "MiniDumper.h"
#include "platform/os/CrashHandler.h"
#include "support/QxTestEnv.h"

namespace {

TEST(MiniDumperTest, TheFirstInstanceStaysInForce)
{
    MiniDumper first(true);
    // A later instance does not replace the first, nor change its silent flag.
    MiniDumper later(false);
    EXPECT_EQ(MiniDumper::instance(), &first);
    EXPECT_TRUE(MiniDumper::instance()->isSilent());
}

TEST(MiniDumperTest, AReplacedInstanceLeavesNoneBehind)
{
    {
        MiniDumper only(true);
        EXPECT_EQ(MiniDumper::instance(), &only);
    }
    // Destroying the instance in force leaves none, so the next one constructed takes over.
    EXPECT_EQ(MiniDumper::instance(), nullptr);
    MiniDumper next(false);
    EXPECT_EQ(MiniDumper::instance(), &next);
}

TEST(MiniDumperTest, DumpPathIsFolderExecutableAndSixtyFourBitTime)
{
    MiniDumper dumper(true);
    EXPECT_EQ(QString::fromLocal8Bit(dumper.dumpFolder()), QCoreApplication::applicationDirPath());
    EXPECT_STREQ(dumper.executableName(), "test_minidumper");

    dumper.setDumpFolder("/var/crash");
    struct Case {
        std::int64_t time;
        const char *path;
    };
    const Case cases[] = {
        {0, "/var/crash/test_minidumper.0.dmp"},
        {1700000000, "/var/crash/test_minidumper.1700000000.dmp"},
        {2147483648LL, "/var/crash/test_minidumper.2147483648.dmp"}, // one second past 2038
        {4102444800LL, "/var/crash/test_minidumper.4102444800.dmp"}, // 2100
    };
    for (const Case &c : cases) {
        char out[256];
        dumper.makeDumpPath(out, sizeof out, c.time);
        EXPECT_STREQ(out, c.path);
    }

    char small[16];
    dumper.makeDumpPath(small, sizeof small, 42);
    // A 16-byte buffer keeps 15 characters plus the terminator, which is exactly
    // "/var/crash/test".
    EXPECT_STREQ(small, "/var/crash/test");

    // By default there are no user streams and the error text is empty.
    EXPECT_EQ(dumper.userStreams(), nullptr);
    EXPECT_STREQ(dumper.errorText(), "");
}

// Runs f with stderr sent to a file and returns what it wrote there.
template <typename F>
QByteArray captureStderr(const QString &file, F f)
{
    // The saved duplicate lets stderr be restored after f runs.
    const int saved = ::dup(STDERR_FILENO);
    // The capture file is truncated, so each capture starts empty.
    const int fd = ::open(QFile::encodeName(file).constData(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ::dup2(fd, STDERR_FILENO);
    f();
    ::dup2(saved, STDERR_FILENO);
    ::close(fd);
    ::close(saved);
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

class MiniDumperWriteTest : public QxTempDirTest
{
};

TEST_F(MiniDumperWriteTest, WritesAnOwnerOnlyReportOrSaysWhyNotUnlessSilent)
{
    qxos::CrashInfo info;
    info.signal = SIGSEGV;
    info.code = 1;
    info.threadId = 99;

    MiniDumper loud(false); // the only instance: it is in force
    ASSERT_EQ(MiniDumper::instance(), &loud);
    const QByteArray folder = QFile::encodeName(workDir());
    loud.setDumpFolder(folder.constData());
    // A successful write prints nothing.
    EXPECT_TRUE(captureStderr(path(QStringLiteral("err1")), [&] { loud.writeDump(info); }).isEmpty());
    const QStringList dumps = QDir(workDir()).entryList({QStringLiteral("test_minidumper.*.dmp")}, QDir::Files);
    ASSERT_EQ(dumps.size(), 1);
    EXPECT_EQ(fileMode(path(dumps[0])), 0600);
    QFile report(path(dumps[0]));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(report.readAll().contains("signal: 11 SIGSEGV\n"));

    const QByteArray missing = QFile::encodeName(path(QStringLiteral("missing")));
    loud.setDumpFolder(missing.constData());
    const QByteArray err = captureStderr(path(QStringLiteral("err2")), [&] { loud.writeDump(info); });
    // A missing folder yields errno 2 (ENOENT), and the message quotes the full path it tried.
    EXPECT_TRUE(err.startsWith("Failed to create dump file '" + missing + "/test_minidumper.")) << err.constData();
    EXPECT_TRUE(err.endsWith(".dmp' (error 2)\n")) << err.constData();
}

TEST_F(MiniDumperWriteTest, SilentDumperSaysNothing)
{
    qxos::CrashInfo info;
    info.signal = SIGABRT;
    MiniDumper silent(true);
    const QByteArray missing = QFile::encodeName(path(QStringLiteral("missing")));
    silent.setDumpFolder(missing.constData());
    // Even when the file cannot be created, a silent dumper prints nothing.
    EXPECT_TRUE(captureStderr(path(QStringLiteral("err")), [&] { silent.writeDump(info); }).isEmpty());
}

} // namespace
