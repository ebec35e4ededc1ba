/*
 * Tests the client's start-up path. Most tests run the qxclient_probe program as a child in a
 * temporary working folder, with the offscreen Qt platform, and judge it by its exit code, stdout,
 * stderr and the files it leaves: log.txt, the named-mutex lock, the updater files and crash
 * reports. The probe prints lines such as "named mutex: owner" and "kit calls: ..." that the tests
 * search for. A few tests call the start-up functions and LoginForm in this process instead.
 * CrashTest adds a lookup of the dump files a crashed probe writes.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <future>

#include "Form/LoginForm.h"
#include "Startup.h"
#include "platform/os/NamedMutex.h"
#include "platform/os/UpdaterLaunch.h"
#include "support/QxTestEnv.h"

namespace {

// The built probe, the default program for runProbe.
QString probe()
{
    return builtProgram(QStringLiteral("tests/main/qxclient_probe"));
}

// Yields an empty array when the file cannot be opened, so a missing file and an empty one compare
// equal; the updater cases rely on that for their "no exe" expectation.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only if the file opened and every byte was written; WriteOnly truncates an existing file.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

class StartupTest : public QxTempDirTest
{
protected:
    // The probe, or a copy of it elsewhere (program).
    ChildResult runProbe(const QStringList &args, int timeoutMs = kEventDeadlineMs, const QString &program = probe())
    {
        // The child runs in the test's working folder, which is where the tests look for log.txt,
        // the ini files and the .runtime lock. The offscreen platform lets it show windows without
        // a display.
        return runChild(program, args, workDir(), {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}},
                        timeoutMs);
    }
};

TEST_F(StartupTest, ReplaceUpdaterSwapsOnlyTwoRegularFiles)
{
    // exe and tmp say which files exist before the call, and tmpIsLink makes tmp a symlink.
    // exeAfter and tmpAfter give what must be left afterwards.
    struct Case {
        const char *name;
        bool exe, tmp, tmpIsLink;
        QByteArray exeAfter; // empty: no exe afterwards
        bool tmpAfter;
    };
    // Traced: with "both", exe "old" and tmp "new" leave exe reading "new" and no tmp. With "only
    // tmp", nothing is swapped and tmp stays. With "tmp is a link", exe keeps "old" and the link
    // stays.
    const Case cases[] = {
        {"none", false, false, false, QByteArray(), false},
        {"only tmp", false, true, false, QByteArray(), true},
        {"only exe", true, false, false, "old", false},
        {"both", true, true, false, "new", false},
        {"tmp is a link", true, true, true, "old", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so no file from one case is present in the next.
        const QString dir = path(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString exe = dir + QStringLiteral("/qxrenew.exe");
        const QString tmp = dir + QStringLiteral("/qxrenew.exe.tmp");
        // The file swapped in is the one "更新" starts.
        EXPECT_EQ(qxos::updaterPath(dir).toStdString(), exe.toStdString());
        if (c.exe) {
            ASSERT_TRUE(writeFile(exe, "old"));
        }
        if (c.tmp && c.tmpIsLink) {
            ASSERT_TRUE(writeFile(dir + QStringLiteral("/elsewhere"), "new"));
            // The link's target holds "new", so an exe reading "new" afterwards would show that
            // the link had been followed.
            ASSERT_TRUE(QFile::link(dir + QStringLiteral("/elsewhere"), tmp));
        } else if (c.tmp) {
            ASSERT_TRUE(writeFile(tmp, "new"));
        }

        replaceUpdater(dir);

        // With exeAfter empty the file must be absent, and readAll on the next line then also
        // yields empty.
        EXPECT_EQ(QFile::exists(exe), !c.exeAfter.isEmpty());
        EXPECT_EQ(readAll(exe), c.exeAfter);
        // isSymLink counts the link itself, whichever way exists() resolves it.
        EXPECT_EQ(QFileInfo(tmp).exists() || QFileInfo(tmp).isSymLink(), c.tmpAfter);
        if (c.tmpIsLink) {
            EXPECT_TRUE(QFileInfo(tmp).isSymLink());
        }
    }
}

// At start the updater is swapped in the program's folder, where "更新"
// starts it from; a pair in the working folder is left alone. The probe is
// copied into a folder of the test's own, so that its folder is one the test
// may fill.
TEST_F(StartupTest, StartSwapsTheUpdaterBesideTheProgramNotInTheWorkingFolder)
{
    // Copying the probe into its own bin folder makes the program's folder differ from the working
    // folder.
    const QString bin = path(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString program = bin + QStringLiteral("/qxclient_probe");
    ASSERT_TRUE(QFile::copy(probe(), program));
    // The same old/new pair is placed in both folders; only the pair beside the program is
    // expected to be swapped.
    for (const QString &dir : {bin, workDir()}) {
        ASSERT_TRUE(writeFile(dir + QStringLiteral("/qxrenew.exe"), "old"));
        ASSERT_TRUE(writeFile(dir + QStringLiteral("/qxrenew.exe.tmp"), "new"));
    }

    // The copy in bin is run, not the built probe.
    const ChildResult r = runProbe({QStringLiteral("--quit-after-show")}, kEventDeadlineMs, program);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    EXPECT_EQ(readAll(bin + QStringLiteral("/qxrenew.exe")).toStdString(), "new");
    EXPECT_FALSE(QFile::exists(bin + QStringLiteral("/qxrenew.exe.tmp")));
    EXPECT_EQ(readAll(path(QStringLiteral("qxrenew.exe"))).toStdString(), "old");
    EXPECT_EQ(readAll(path(QStringLiteral("qxrenew.exe.tmp"))).toStdString(), "new");
}

TEST_F(StartupTest, BannerFramesTheVersionWithAsterisks)
{
    // Traced: startBanner("v9") is 45 asterisks, the text ending in "版本号：v9", then 43 asterisks.
    EXPECT_EQ(clientVersion(), QStringLiteral("v2.0.0"));
    EXPECT_EQ(startBanner(QStringLiteral("v9")),
              QString(45, QLatin1Char('*')) + QStringLiteral("开始（Main Begin） 版本号：v9") + QString(43, QLatin1Char('*')));
}

TEST_F(StartupTest, LoginWindowQuitsByEitherCloseButton)
{
    // Each close button gets its own form and its own event loop.
    for (const char *name : {"pushButton_close", "pushButton_close_3"}) {
        SCOPED_TRACE(name);
        LoginForm form;
        form.show();
        auto *close = form.findChild<QPushButton *>(QLatin1String(name));
        ASSERT_NE(close, nullptr);
        EXPECT_TRUE(form.isVisible());
        // Posted with a zero delay, so the click happens inside exec below.
        QTimer::singleShot(0, close, &QPushButton::click);
        QTimer guard;
        guard.setSingleShot(true);
        // If the click does not end the loop within the deadline, the loop ends with 99 and the
        // test fails instead of hanging.
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(kEventDeadlineMs);
        EXPECT_EQ(QCoreApplication::exec(), 0);
    }
}

TEST_F(StartupTest, RefusedKitEndsBeforeAnyWindowWithCodeTwo)
{
    struct Case {
        const char *refuse;
        const char *calls;
    };
    // The recorded calls stop at the refused one. Refusing SetLogLevel leaves only that call;
    // refusing SetCallback leaves SetLogLevel and SetCallback.
    for (const Case &c : {Case{"loglevel", "kit calls: SetLogLevel\n"}, Case{"callback", "kit calls: SetLogLevel,SetCallback\n"}}) {
        SCOPED_TRACE(c.refuse);
        // Removed first, so the existence check below is about this run's log.
        QFile::remove(path(QStringLiteral("log.txt")));
        const ChildResult r = runProbe({QStringLiteral("--kit-refuse=%1").arg(QLatin1String(c.refuse))});
        ASSERT_TRUE(r.started);
        EXPECT_FALSE(r.crashed);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains("init zego sdk failed")) << r.err.toStdString();
        // The probe prints "named mutex" only when it reaches the window, so its absence shows the
        // run ended before that.
        EXPECT_FALSE(r.out.contains("named mutex")) << "a window was shown";
        EXPECT_TRUE(r.out.endsWith(c.calls)) << r.out.toStdString();
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("log.txt"))));
        // The log file is created but nothing is logged before the refusal ends the run.
        EXPECT_TRUE(readAll(path(QStringLiteral("log.txt"))).isEmpty());
    }
}

TEST_F(StartupTest, NormalRunLogsOneBannerTakesTheMutexAndExitsZero)
{
    const ChildResult r = runProbe({QStringLiteral("--quit-after-show")});
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("named mutex: owner\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("codec libraries mapped: no\n")) << r.out.toStdString();
    // The expected start of the kit calls in order, ending with InitSDK.
    EXPECT_TRUE(r.out.contains("kit calls: SetLogLevel,SetCallback,SetVideoCaptureFactory,SetUseTestEnv,InitSDK,"))
        << r.out.toStdString();

    const QString log = QString::fromUtf8(readAll(path(QStringLiteral("log.txt"))));
    // Matches a timestamp in brackets, the Warning level, the framed banner and the source
    // location. It requires a carriage return before the line end, so log lines end in CRLF.
    const QRegularExpression banner(QStringLiteral("^\\[[-0-9: ]+ \\]Warning:: < \\*{45}开始（Main Begin） 版本号：v2\\.0\\.0\\*{43} > "
                                                   "===>Startup\\.cpp:\\d+\\r$"),
                                    QRegularExpression::MultilineOption);
    EXPECT_EQ(log.count(QStringLiteral("Main Begin")), 1) << log.toStdString();
    EXPECT_TRUE(banner.match(log).hasMatch()) << log.toStdString();
    // The probe's own credential source uses a sign key beginning with this text, so it must never
    // reach the log.
    EXPECT_FALSE(log.contains(QStringLiteral("probe-sign-key")));

    // The lock must lie under the working folder's .runtime directory, and its file name must not
    // carry the program name as given.
    const QString lock = qxos::NamedMutex::lockFilePathFor(QStringLiteral("qxclient.exe"));
    EXPECT_TRUE(lock.startsWith(path(QStringLiteral(".runtime/")))) << lock.toStdString();
    EXPECT_TRUE(QFile::exists(lock));
    EXPECT_FALSE(lock.contains(QStringLiteral("qxclient.exe")));
}

TEST_F(StartupTest, TheClientsCompiledInImagesAllLoad)
{
    // The same check as the resource test, but in a program linked the way
    // the client is: a dropped resource initialiser would show here.
    const ChildResult r = runProbe({QStringLiteral("--check-images"), QStringLiteral("--quit-after-show")});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("image problems: 0\n")) << r.out.toStdString();
}

TEST_F(StartupTest, BannerShowsTheVersionSetting)
{
    // A version setting is shown as set; an empty value falls back to clientVersion's v2.0.0.
    const QVector<QPair<QByteArray, QString>> cases = {{"version=v9.9.9\n", QStringLiteral("v9.9.9")},
                                                       {"version=\n", QStringLiteral("v2.0.0")}};
    for (const auto &c : cases) {
        // Removed on each pass, so the count of 1 refers to this run alone.
        QFile::remove(path(QStringLiteral("log.txt")));
        ASSERT_TRUE(writeFile(path(QStringLiteral("systemSetting.ini")), c.first));
        const ChildResult r = runProbe({QStringLiteral("--quit-after-show")});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QString log = QString::fromUtf8(readAll(path(QStringLiteral("log.txt"))));
        EXPECT_EQ(log.count(QStringLiteral("Main Begin")), 1) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("版本号：") + c.second + QString(43, QLatin1Char('*'))))
            << log.toStdString();
    }
}

TEST_F(StartupTest, KitCredentialsComeFromInternetIniAndStayOutOfTheLog)
{
    const QByteArray signHex = "c0ffee00112233445566778899aabbccddeeff00112233445566778899aabbcc";
    // Holds the IM values and the kit's app id and hex sign key that the probe reads when given
    // --config-credentials.
    const QByteArray ini = "poro=1060\nyvCdqFjh=l1a7l4q5d4s61957171g0o6k4w2f5e30\nxsPxdmjgbm=Wd-Jepb-Eofql\n"
                           "imDataKey=Probe_Key1\nkitAppId=987654\nkitSignKey=" + signHex + "\n";
    ASSERT_TRUE(writeFile(path(QStringLiteral("internet.ini")), ini));
    QFile::setPermissions(path(QStringLiteral("internet.ini")), QFile::ReadOwner | QFile::WriteOwner);

    const ChildResult r = runProbe({QStringLiteral("--quit-after-show"), QStringLiteral("--config-credentials")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The probe prints the SHA-256 of the key bytes it passed to InitSDK. Hashing the hex-decoded
    // key here shows the kit received the decoded bytes, not the hex text.
    const QByteArray keyHash = QCryptographicHash::hash(QByteArray::fromHex(signHex), QCryptographicHash::Sha256).toHex();
    EXPECT_TRUE(r.out.contains("kit init: appId=987654 key-sha256=" + keyHash + "\n")) << r.out.toStdString();

    const QByteArray log = readAll(path(QStringLiteral("log.txt")));
    EXPECT_TRUE(log.contains("Main Begin"));
    // Each secret is checked in the form written to the file, and the sign key also as raw decoded
    // bytes.
    for (const QByteArray &secret : {QByteArray("a1f21ceeaab95adb242958711c60b9f0"), QByteArray("Im-Pass-Probe"),
                                     QByteArray("Probe_Key1"), signHex, QByteArray::fromHex(signHex)})
        EXPECT_FALSE(log.contains(secret)) << secret.constData();
}

TEST_F(StartupTest, ASecondInstanceStartsNormally)
{
    {
        // Another instance holds the mutex: the probe still runs and ends.
        qxos::NamedMutex other(QStringLiteral("qxclient.exe"));
        ASSERT_TRUE(other.isOwner());
        const ChildResult r = runProbe({QStringLiteral("--quit-after-show")});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("named mutex: busy\n")) << r.out.toStdString();
    }
    // Removed so the banner count below covers only the two concurrent runs.
    QFile::remove(path(QStringLiteral("log.txt")));
    // Both probes hold for 500 ms, so their runs overlap. Each must still exit 0 and log its own
    // banner, giving a count of 2.
    auto a = std::async(std::launch::async, [this] { return runProbe({QStringLiteral("--hold-ms=500")}); });
    auto b = std::async(std::launch::async, [this] { return runProbe({QStringLiteral("--hold-ms=500")}); });
    const ChildResult ra = a.get(), rb = b.get();
    EXPECT_EQ(ra.exitCode, 0) << ra.err.toStdString();
    EXPECT_EQ(rb.exitCode, 0) << rb.err.toStdString();
    EXPECT_FALSE(ra.crashed || rb.crashed || ra.timedOut || rb.timedOut);
    EXPECT_EQ(QString::fromUtf8(readAll(path(QStringLiteral("log.txt")))).count(QStringLiteral("Main Begin")), 2);
}

class CrashTest : public StartupTest
{
protected:
    // Lists files named like "qxclient_probe.123.dmp" in the given folder.
    QStringList dumps(const QString &dir) const
    {
        return QDir(dir).entryList({QStringLiteral("qxclient_probe.*.dmp")}, QDir::Files | QDir::System);
    }
};

TEST_F(CrashTest, EachCrashWritesOneOwnerOnlyReportAndExitsThree)
{
    struct Case {
        const char *how;
        const char *signal;
        const char *reason; // nullptr: none expected
    };
    // The throw case goes through a noexcept lambda, so std::terminate raises SIGABRT and the
    // report also names the exception. The other cases expect only the signal line.
    const Case cases[] = {
        {"segv", "signal: 11 SIGSEGV", nullptr},
        {"abort", "signal: 6 SIGABRT", nullptr},
        {"throw", "signal: 6 SIGABRT", "reason: std::terminate: std::runtime_error: probe exception"},
        {"thread-segv", "signal: 11 SIGSEGV", nullptr},
        {"fatal", "signal: 6 SIGABRT", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        const QString dir = path(QStringLiteral("dumps-%1").arg(QLatin1String(c.how)));
        ASSERT_TRUE(QDir().mkpath(dir));
        // The probe's run is bracketed by these two readings and the one after it, in whole
        // seconds.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const ChildResult r =
            runProbe({QStringLiteral("--crash=%1").arg(QLatin1String(c.how)), QStringLiteral("--dump-dir=%1").arg(dir)});
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        ASSERT_TRUE(r.started);
        // The probe must end itself with code 3 rather than being ended by the signal.
        EXPECT_FALSE(r.crashed) << "ended by a signal";
        EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();

        const QStringList found = dumps(dir);
        ASSERT_EQ(found.size(), 1) << found.join(QLatin1Char(' ')).toStdString();
        // The second dot-separated field of the name is the time of the crash in seconds. In
        // "qxclient_probe.123.dmp" it is 123, which must lie between before and after.
        const qint64 t = found[0].section(QLatin1Char('.'), 1, 1).toLongLong();
        EXPECT_GE(t, before);
        EXPECT_LE(t, after);
        const QString file = dir + QLatin1Char('/') + found[0];
        // Only the owner may read and write the report.
        EXPECT_EQ(fileMode(file), 0600);
        const QByteArray report = readAll(file);
        EXPECT_TRUE(report.contains(c.signal)) << report.left(400).toStdString();
        if (c.reason) {
            EXPECT_TRUE(report.contains(c.reason)) << report.left(400).toStdString();
        }
        const int trace = report.indexOf("backtrace:\n");
        ASSERT_GE(trace, 0);
        // The backtrace section must include at least one frame of the probe itself.
        EXPECT_TRUE(report.mid(trace).contains("qxclient_probe(")) << "no frame of the program";
        EXPECT_TRUE(report.contains("maps:\n"));
        EXPECT_FALSE(r.err.contains("Failed to"));
    }
    // A fatal message is logged like any other before the abort ends the run.
    const QByteArray log = readAll(path(QStringLiteral("log.txt")));
    EXPECT_EQ(log.count("]Fatal:: < probe fatal message > ===>tests/main/probe/qxclient_probe.cpp:"), 1) << log.toStdString();
}

TEST_F(CrashTest, AnUnwritableDumpFolderStillEndsWithThreeAndStaysSilent)
{
    // A plain file stands where the dump folder should be, so no report can be written into it.
    const QString notADir = path(QStringLiteral("dumps"));
    ASSERT_TRUE(writeFile(notADir, "a file"));
    const ChildResult r = runProbe({QStringLiteral("--crash=segv"), QStringLiteral("--dump-dir=%1").arg(notADir)});
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 3);
    // The file that blocks the path must stay untouched.
    EXPECT_EQ(readAll(notADir), QByteArray("a file"));
    // No report falls back into the working folder either.
    EXPECT_TRUE(dumps(workDir()).isEmpty());
    // The later MiniDumper(false) of the probe changed nothing: still silent.
    EXPECT_FALSE(r.err.contains("Failed to create dump file")) << r.err.toStdString();
}

} // namespace
