// The LibreOffice converter with shell scripts standing in for soffice: what
// counts as success, the time-out that takes the whole process group, and the
// arguments, which reach the program as they are.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/types.h>

#include <gtest/gtest.h>

#include "platform/office/SofficeConverter.h"
#include "platform/office/fake/FakeSlideConverter.h"
#include "support/LogCapture.h"
#include "support/QxTestEnv.h"

namespace {

// Reads what every stand-in writes: its arguments, one a line, its process
// id, and the output folder and profile it was given with their modes.
const char *const Prologue = R"(#!/bin/sh
log="$QX_FAKE_SOFFICE_LOG"
printf '%s\n' "$@" > "$log/args"
echo $$ > "$log/pid"
prev=""
for a in "$@"; do
  [ "$prev" = "--outdir" ] && outdir="$a"
  case "$a" in -env:UserInstallation=file://*) profile="${a#-env:UserInstallation=file://}";; esac
  prev="$a"; src="$a"
done
echo "$outdir" > "$log/outdir"; stat -c %a "$outdir" > "$log/outmode"
echo "$profile" > "$log/profile"; stat -c %a "$profile" > "$log/profilemode"
base="${src##*/}"; pdf="$outdir/${base%.*}.pdf"
)";

// Whether the process runs (a zombie waiting for its reaper does not).
bool alive(qint64 pid)
{
    // A missing stat file means the process is gone and already reaped, so it counts as not
    // running.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The line reads "pid (comm) state …", and the state letter sits two characters after the last
    // ')'; searching from the end keeps a ')' inside comm from misplacing it.
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

// The processes of a group that are still alive (zombies waiting for their
// reaper do not count).
QStringList liveMembers(qint64 group)
{
    QStringList live;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        // Only numeric entries of /proc are processes; the rest, such as "self" or "sys", are
        // skipped.
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // A process can end between the listing and the open; it is then skipped, not counted.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // pid (comm) state ppid pgrp ...
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // After the last ')' and its space, field 0 is the state and field 2 the group: for "1234
        // (sh) S 1 1234 …" the fields are S, 1, 1234, so the process counts for group 1234 unless
        // its state is Z.
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z")
            live << entry;
    }
    return live;
}

class SofficeConverterTest : public QxTempDirTest
{
protected:
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        log = path(QStringLiteral("log"));
        ASSERT_TRUE(QDir().mkpath(log));
        qputenv("QX_FAKE_SOFFICE_LOG", log.toLocal8Bit());
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("result"))));
        QFile slides(path(QStringLiteral("deck.pptx")));
        ASSERT_TRUE(slides.open(QIODevice::WriteOnly));
        slides.write("slides");
    }
    void TearDown() override
    {
        qunsetenv("QX_FAKE_SOFFICE_LOG");
        QxTempDirTest::TearDown();
    }

    QString script(const QByteArray &body)
    {
        const QString file = path(QStringLiteral("soffice"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QByteArray(Prologue) + body + "\n");
        out.close();
        // Owner read, write and execute, so the converter can start the file as a program.
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return file;
    }
    QString logged(const QString &name) const
    {
        QFile file(QDir(log).filePath(name));
        // A missing log gives an empty string, which toLongLong turns into 0, and the later
        // ASSERT_GT checks reject that.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }

    QString log;
};

TEST_F(SofficeConverterTest, OnlyACleanExitWithAPdfCounts)
{
    struct Case {
        const char *name;
        QByteArray body;
        bool ok;
    };
    // Only the first case both exits 0 and leaves a file starting "%PDF"; each other case misses
    // exactly one of those. In printf's format "%%" prints one "%", so "%%PDF-1.4" writes
    // "%PDF-1.4".
    const QList<Case> cases = {
        {"writes a PDF, exits 0", "printf '%%PDF-1.4\\n%%%%EOF\\n' > \"$pdf\"; exit 0", true},
        {"writes a PDF, exits 1", "printf '%%PDF-1.4\\n' > \"$pdf\"; exit 1", false},
        {"writes nothing, exits 0", "echo 'Error: source file could not be loaded' >&2; exit 0", false},
        {"writes an empty file", ": > \"$pdf\"; exit 0", false},
        {"writes something else", "echo 'hello' > \"$pdf\"; exit 0", false},
        {"dies by a signal", "printf '%%PDF-1.4\\n' > \"$pdf\"; kill -9 $$", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SofficeConverter converter(script(c.body));
        const SlideConverter::Result result =
            converter.convert(path(QStringLiteral("deck.pptx")), path(QStringLiteral("result")), kEventDeadlineMs);
        EXPECT_EQ(result.ok, c.ok) << result.message.toStdString();
        const QString expected = path(QStringLiteral("result/deck.pdf"));
        if (c.ok) {
            EXPECT_EQ(result.pdfPath, expected);
            QFile pdf(expected);
            ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
            EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));
            // Removed so that the next case's check that no PDF exists starts from an empty result
            // folder.
            QFile::remove(expected);
        } else {
            EXPECT_FALSE(result.message.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(expected));
        }
    }
}

TEST_F(SofficeConverterTest, AFailureLogsTheLastLinesOfItsErrorOutput)
{
    // Eight lines go to stderr before exit code 3; the log must keep the last line and the code
    // but not the first line.
    SofficeConverter converter(script("for i in 1 2 3 4 5 6 7 8; do echo \"line $i\" >&2; done; exit 3"));
    LogCapture capture;
    const SlideConverter::Result result =
        converter.convert(path(QStringLiteral("deck.pptx")), path(QStringLiteral("result")), kEventDeadlineMs);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(capture.mentions(QStringLiteral("line 8")));
    EXPECT_TRUE(capture.mentions(QStringLiteral("exited with code 3")));
    EXPECT_FALSE(capture.mentions(QStringLiteral("line 1 ")));
}

TEST_F(SofficeConverterTest, ATimeOutKillsTheWholeGroup)
{
    const int timeoutMs = 800;
    // The stand-in and its helper would end on their own only long after
    // any wait below has given up: an end seen here is the kill's.
    const QByteArray sleep = "sleep " + QByteArray::number(3 * kEventDeadlineMs / 1000);
    SofficeConverter converter(script(sleep + " & echo $! > \"$log/grandchild\"; " + sleep + "; exit 0"));
    QElapsedTimer clock;
    clock.start();
    const SlideConverter::Result result =
        converter.convert(path(QStringLiteral("deck.pptx")), path(QStringLiteral("result")), timeoutMs);
    const qint64 elapsed = clock.elapsed();
    EXPECT_FALSE(result.ok);
    // Ended by the time-out, not before it.
    EXPECT_TRUE(result.message.contains(QStringLiteral("did not finish"))) << result.message.toStdString();
    // An elapsed time of at least the time-out shows that the converter waited it out rather than
    // giving up early.
    EXPECT_GE(elapsed, timeoutMs);
    const qint64 group = logged(QStringLiteral("pid")).toLongLong();
    // Above 1 rules out a missing log, which reads as 0, and init.
    ASSERT_GT(group, 1);
    const qint64 grandchild = logged(QStringLiteral("grandchild")).toLongLong();
    ASSERT_GT(grandchild, 1);
    // SIGKILL is delivered at once but a busy machine may take a moment to
    // end the processes.
    EXPECT_TRUE(eventually([&] { return !alive(grandchild); })) << "the helper outlived the time-out";
    EXPECT_TRUE(eventually([&] { return liveMembers(group).isEmpty(); }))
        << "left of the group: " << liveMembers(group).join(QLatin1Char(' ')).toStdString();
}

TEST_F(SofficeConverterTest, TheSourceArrivesAsOneAbsoluteArgumentAndTheFoldersArePrivate)
{
    // The name looks like an option, a command substitution and quotes: had it passed through a
    // shell, "touch y" would have created a file. It is given as a relative path here.
    const QString name = QStringLiteral("-x $(touch y) 'q'.pptx");
    QFile source(path(name));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.close();
    // A stray file in each private folder lets the checks at the end show that both folders are
    // removed together with their contents.
    SofficeConverter converter(script("printf '%%PDF-1.4\\n' > \"$pdf\"; touch \"$outdir/leftover\" \"$profile/user\""));
    const SlideConverter::Result result = converter.convert(name, path(QStringLiteral("result")), kEventDeadlineMs);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.pdfPath, path(QStringLiteral("result/-x $(touch y) 'q'.pdf")));

    const QStringList args = logged(QStringLiteral("args")).split(QLatin1Char('\n'));
    const QString profile = logged(QStringLiteral("profile"));
    const QString outdir = logged(QStringLiteral("outdir"));
    const QStringList expected = {
        QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nolockcheck"),
        QStringLiteral("--nodefault"), QStringLiteral("--nologo"),
        QStringLiteral("-env:UserInstallation=file://") + profile, QStringLiteral("--convert-to"),
        QStringLiteral("pdf"), QStringLiteral("--outdir"), outdir, path(name)};
    EXPECT_EQ(args, expected);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("y"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(outdir).filePath(QStringLiteral("y"))));

    EXPECT_TRUE(profile.startsWith(QDir::tempPath()));
    EXPECT_NE(profile, outdir);
    // stat -c %a prints 700 for read, write and execute by the owner alone.
    EXPECT_EQ(logged(QStringLiteral("profilemode")), QStringLiteral("700"));
    EXPECT_EQ(logged(QStringLiteral("outmode")), QStringLiteral("700"));
    EXPECT_FALSE(QFileInfo::exists(profile)) << "the profile is removed";
    EXPECT_FALSE(QFileInfo::exists(outdir)) << "the output folder is removed";
}

TEST_F(SofficeConverterTest, WithoutTheProgramItFailsAtOnce)
{
    // At once: without waiting out the time-out it was given.
    const int timeoutMs = kEventDeadlineMs;
    // An empty path, a path that does not exist, and an existing file that was written without
    // execute permission.
    for (const QString &program : {QString(), path(QStringLiteral("no-such-soffice")), path(QStringLiteral("deck.pptx"))}) {
        SCOPED_TRACE(program.toStdString());
        QElapsedTimer clock;
        clock.start();
        const SlideConverter::Result result = SofficeConverter(program).convert(
            path(QStringLiteral("deck.pptx")), path(QStringLiteral("result")), timeoutMs);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, QStringLiteral("converter not found"));
        // Finishing under timeoutMs shows that the failure is found without any wait on a process.
        EXPECT_LT(clock.elapsed(), timeoutMs);
    }
}

TEST(FakeSlideConverter, CopiesFailsOrWaitsAsScriptedAndRecordsEachCall)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fixture = dir.filePath(QStringLiteral("f.pdf"));
    QFile out(fixture);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("%PDF-1.4 fixture");
    out.close();

    FakeSlideConverter fake;
    // With nothing scripted, a call fails.
    EXPECT_FALSE(fake.convert(QStringLiteral("/a/deck.pptx"), dir.path(), 1000).ok) << "nothing scripted";
    fake.copyFixture(fixture);
    // Only the last suffix is replaced: "deck.v2.pptx" gives "deck.v2.pdf" in the output folder.
    SlideConverter::Result result = fake.convert(QStringLiteral("/a/deck.v2.pptx"), dir.path(), 1000);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.pdfPath, dir.filePath(QStringLiteral("deck.v2.pdf")));
    fake.fail(QStringLiteral("broken"));
    EXPECT_EQ(fake.convert(QStringLiteral("/a/deck.pptx"), dir.path(), 1000).message, QStringLiteral("broken"));

    fake.copyFixture(fixture);
    fake.hold();
    // While held, a call with a 50 ms time-out gives up with "timed out".
    EXPECT_EQ(fake.convert(QStringLiteral("/a/deck.pptx"), dir.path(), 50).message, QStringLiteral("timed out"));
    // Held until released: its time-out only runs out when the release
    // never comes.
    QThread *worker =
        QThread::create([&] { result = fake.convert(QStringLiteral("/b/x.ppt"), dir.path(), kEventDeadlineMs); });
    worker->start();
    // The worker's call is the fifth one recorded, so this waits until it has begun before the
    // release.
    ASSERT_TRUE(fake.waitForCalls(5, kEventDeadlineMs));
    fake.release();
    // The held call ends once released, well before its own kEventDeadlineMs time-out could.
    ASSERT_TRUE(worker->wait(kEventDeadlineMs));
    EXPECT_TRUE(result.ok);

    const QList<FakeSlideConverter::Call> calls = fake.calls();
    ASSERT_EQ(calls.size(), 5);
    EXPECT_EQ(calls[4].source, QStringLiteral("/b/x.ppt"));
    EXPECT_EQ(calls[4].outDir, dir.path());
    EXPECT_EQ(calls[4].timeoutMs, kEventDeadlineMs);
    // Each call records the thread it ran on: the worker for the last call, this test's thread for
    // the first.
    EXPECT_EQ(calls[4].thread, worker);
    EXPECT_EQ(calls[0].thread, QThread::currentThread());
    // QThread::create returns a thread without a parent that the caller owns; it is deleted only
    // after wait has confirmed that it finished.
    delete worker;
}

} // namespace
