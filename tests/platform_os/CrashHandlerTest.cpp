/*
 * Tests the crash handler's helpers, which fill fixed char buffers rather than build strings.
 * formatDecimal and appendText are checked for exact output and for truncation, writeCrashReport
 * for the fields it writes to a plain file descriptor, and executableLocation for splitting the
 * running test binary's path into folder and name.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <cstring>

#include <csignal>
#include <cstdint>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

#include "platform/os/CrashHandler.h"
#include "support/QxTestEnv.h"

namespace {

TEST(CrashHandlerText, DecimalTable)
{
    struct Case {
        std::int64_t value;
        const char *text;
    };
    // Zero, a negative value, a value beyond 32 bits and both int64 limits; the minimum has no
    // positive counterpart in int64.
    const Case cases[] = {
        {0, "0"},
        {7, "7"},
        {-15, "-15"},
        {2147483648LL, "2147483648"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const Case &c : cases) {
        char out[32];
        EXPECT_EQ(qxos::formatDecimal(out, sizeof out, c.value), std::strlen(c.text));
        EXPECT_STREQ(out, c.text);
    }
    char small[4];
    // A 4-byte buffer keeps three digits and the terminator, and the leading digits are the ones
    // kept.
    qxos::formatDecimal(small, sizeof small, 123456);
    EXPECT_STREQ(small, "123");
}

TEST(CrashHandlerText, AppendKeepsTheBufferTerminated)
{
    char out[8] = "ab";
    // Eight bytes hold "ab", five more characters and the terminator; the returned 7 is the
    // resulting length.
    EXPECT_EQ(qxos::appendText(out, sizeof out, "cdefghij"), 7u);
    EXPECT_STREQ(out, "abcdefg");
}

class CrashReportTest : public QxTempDirTest
{
};

TEST_F(CrashReportTest, ReportNamesTheSignalAndCarriesTraceAndMaps)
{
    const QString file = path(QStringLiteral("report"));
    const int fd = ::open(QFile::encodeName(file).constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    qxos::CrashInfo info;
    info.signal = SIGBUS;
    info.code = 2;
    info.address = reinterpret_cast<void *>(std::uintptr_t(0xdead0));
    info.threadId = 1234;
    info.reason = "std::terminate: int";
    EXPECT_TRUE(qxos::writeCrashReport(fd, info));
    ::close(fd);

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray report = f.readAll();
    // The report gives the signal by number and name; the backtrace must name the test binary, and
    // the maps section must include the stack mapping.
    for (const char *expected : {"signal: 7 SIGBUS\n", "code: 2\n", "address: 0xdead0\n", "thread: 1234\n",
                                 "reason: std::terminate: int\n", "backtrace:\n", "test_platform_os(", "maps:\n"})
        EXPECT_TRUE(report.contains(expected)) << expected;
    EXPECT_TRUE(report.mid(report.indexOf("maps:\n")).contains("[stack]"));
}

TEST(CrashHandlerLocation, ExecutableFolderAndName)
{
    char folder[4096], name[256];
    ASSERT_TRUE(qxos::executableLocation(folder, sizeof folder, name, sizeof name));
    EXPECT_STREQ(name, "test_platform_os");
    EXPECT_EQ(QString::fromLocal8Bit(folder), QCoreApplication::applicationDirPath());
    char tiny[4];
    // A 4-byte folder buffer cannot hold the path, so the call reports failure rather than a cut
    // path.
    EXPECT_FALSE(qxos::executableLocation(tiny, sizeof tiny, name, sizeof name));
}

} // namespace
