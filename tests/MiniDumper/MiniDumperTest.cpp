#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>

#include "MiniDumper.h"

namespace {

TEST(MiniDumperTest, TheFirstInstanceStaysInForce)
{
    MiniDumper first(true);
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
    EXPECT_STREQ(small, "/var/crash/test");

    EXPECT_EQ(dumper.userStreams(), nullptr);
    EXPECT_STREQ(dumper.errorText(), "");
}

} // namespace
