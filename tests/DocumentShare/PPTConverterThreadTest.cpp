// The conversion thread with the scripted converter: the output file is
// replaced whole on success only, and a failure is one signalErr() before
// finished().
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "Common/ProgramDir.h"
#include "DocumentShare/PPTConverterThread.h"
#include "platform/office/SofficeConverter.h"
#include "platform/office/fake/FakeSlideConverter.h"
#include "support/QxTestEnv.h"
#include "support/TinyPdf.h"

namespace {

// An unreadable or missing file gives empty bytes, so it compares equal to nothing but another
// empty result.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An ASSERT here returns only from this helper; the calling test goes on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// What a GUI-thread receiver saw of one run, in order.
struct Seen {
    // Events are appended on the GUI thread, in the order they are delivered there.
    QStringList events;
    bool done() const { return events.contains(QStringLiteral("finished")); }
};

void watch(PPTConverterThread *thread, QObject *context, Seen *run)
{
    // The thread emits from its worker, so these lambdas run queued on context's thread; they need
    // the event loop, which eventually() keeps running.
    QObject::connect(thread, &PPTConverterThread::signalErr, context, [run] { run->events << QStringLiteral("signalErr"); });
    QObject::connect(thread, &QThread::finished, context, [run] { run->events << QStringLiteral("finished"); });
}

class PPTConverterThreadTest : public QxTempDirTest
{
protected:
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        // The output gets a folder of its own, so outputFolder can show any leftover file, hidden
        // ones included.
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("out"))));
        output = path(QStringLiteral("out/ShowFile.pdf"));
        fixture = path(QStringLiteral("slides.pdf"));
        // The fake converter copies this two-page PDF as its result; deck.pptx is the source
        // handed to the thread, and its bytes are not a presentation.
        ASSERT_TRUE(TinyPdf::write(fixture, {TinyPdf::page(720, 540, Qt::red), TinyPdf::page(720, 540, Qt::blue)}));
        writeAll(path(QStringLiteral("deck.pptx")), "not really slides");
    }

    // Runs one conversion to its end and gives what the GUI thread saw.
    Seen convert(std::shared_ptr<SlideConverter> converter, const QString &target, int timeoutMs = 10000)
    {
        QObject context;
        Seen run;
        PPTConverterThread thread(QStringLiteral("deck.pptx"), nullptr, std::move(converter), target);
        thread.setTimeoutMs(timeoutMs);
        watch(&thread, &context, &run);
        thread.start();
        EXPECT_TRUE(eventually([&] { return run.done(); }));
        // run.done() only means finished has been delivered; wait() joins the worker before
        // succeeded() is read and the thread object is destroyed.
        thread.wait();
        succeeded = thread.succeeded();
        return run;
    }

    QStringList outputFolder() const
    {
        return QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QString output;
    QString fixture;
    bool succeeded = false;
};

TEST_F(PPTConverterThreadTest, ASuccessReplacesTheOutputWholeAndReportsOnlyFinished)
{
    writeAll(output, "an older document");
    auto converter = std::make_shared<FakeSlideConverter>();
    converter->copyFixture(fixture);

    const Seen run = convert(converter, output, 4321);
    EXPECT_EQ(run.events, QStringList{QStringLiteral("finished")});
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(readAll(output), readAll(fixture));
    EXPECT_EQ(outputFolder(), QStringList{QStringLiteral("ShowFile.pdf")}) << "no temporary file is left";

    const QList<FakeSlideConverter::Call> calls = converter->calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].source, path(QStringLiteral("deck.pptx"))) << "the source reaches the converter absolute";
    EXPECT_EQ(calls[0].timeoutMs, 4321);
    EXPECT_NE(calls[0].thread, QThread::currentThread()) << "the conversion runs on the worker";
    // The per-run folder the converter wrote into is gone after the run.
    EXPECT_FALSE(QFileInfo::exists(calls[0].outDir)) << "the private folder is removed";
}

TEST_F(PPTConverterThreadTest, AFailedRunReportsOnceBeforeFinishedAndLeavesTheOldFileAlone)
{
    // A valid one-page PDF stands in as the older file, so any write to it shows up as a byte
    // difference.
    const QByteArray older = TinyPdf::build({TinyPdf::page(100, 100, Qt::green)});
    struct Case {
        const char *name;
        std::function<std::shared_ptr<SlideConverter>()> converter;
        QString target;
        int timeoutMs;
    };
    // Three fakes: one that reports an error, one that holds until the 200 ms timeout runs out,
    // and one that succeeds but whose target lies under a plain file.
    const auto failing = [] {
        auto fake = std::make_shared<FakeSlideConverter>();
        fake->fail(QStringLiteral("cannot load the file"));
        return fake;
    };
    const QString fixturePath = fixture;
    const auto hanging = [fixturePath] {
        auto fake = std::make_shared<FakeSlideConverter>();
        fake->copyFixture(fixturePath);
        fake->hold();
        return fake;
    };
    const auto copying = [fixturePath] {
        auto fake = std::make_shared<FakeSlideConverter>();
        fake->copyFixture(fixturePath);
        return fake;
    };
    // "a file" is a regular file, so a folder of that name cannot be created for the target.
    writeAll(path(QStringLiteral("a file")), "in the way");
    const QList<Case> cases = {
        {"the converter fails", failing, output, 10000},
        {"the converter times out", hanging, output, 200},
        {"no converter", [] { return std::shared_ptr<SlideConverter>(); }, output, 10000},
        {"no office suite", [] { return std::make_shared<SofficeConverter>(QString()); }, output, 10000},
        {"the output folder cannot be written", copying, path(QStringLiteral("a file/ShowFile.pdf")), 10000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(output, older);
        const Seen run = convert(c.converter(), c.target, c.timeoutMs);
        // Exactly one signalErr, and it comes before finished.
        EXPECT_EQ(run.events, (QStringList{QStringLiteral("signalErr"), QStringLiteral("finished")}));
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(readAll(output), older);
        EXPECT_EQ(outputFolder(), QStringList{QStringLiteral("ShowFile.pdf")});
    }
    // Without an older file, a failure writes none.
    QFile::remove(output);
    // Without an older file, the failed run leaves the folder empty.
    convert(failing(), output);
    EXPECT_TRUE(outputFolder().isEmpty());
}

TEST_F(PPTConverterThreadTest, TwoRunsAtOnceNeverLeaveAPartialFile)
{
    // Big enough that a copy in place could be caught half written.
    QByteArray first = TinyPdf::build({TinyPdf::page(720, 540, Qt::red)});
    QByteArray second = TinyPdf::build({TinyPdf::page(960, 540, Qt::blue)});
    // 3 << 20 is 3 MiB and 2 << 20 is 2 MiB of padding, so each file takes long enough to write
    // that a reader could catch it half written.
    first += QByteArray(3 << 20, 'a');
    second += QByteArray(2 << 20, 'b');
    writeAll(path(QStringLiteral("first.pdf")), first);
    writeAll(path(QStringLiteral("second.pdf")), second);
    auto one = std::make_shared<FakeSlideConverter>();
    auto two = std::make_shared<FakeSlideConverter>();
    one->copyFixture(path(QStringLiteral("first.pdf")));
    two->copyFixture(path(QStringLiteral("second.pdf")));

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> stop{false};
        std::atomic<int> partial{0};
        std::atomic<int> reads{0};
        const QString target = output;
        // Reads the target over and over until stop is set; a read that fails to open is skipped,
        // and any read matching neither full file counts as partial.
        std::thread reader([&] {
            while (!stop.load()) {
                QFile file(target);
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray seen = file.readAll();
                ++reads;
                if (seen != first && seen != second)
                    ++partial;
            }
        });
        QObject context;
        Seen runOne, runTwo;
        PPTConverterThread a(QStringLiteral("deck.pptx"), nullptr, one, output);
        PPTConverterThread b(QStringLiteral("deck.pptx"), nullptr, two, output);
        watch(&a, &context, &runOne);
        watch(&b, &context, &runTwo);
        // Both runs write the same output at once, four rounds over.
        a.start();
        b.start();
        EXPECT_TRUE(eventually([&] { return runOne.done() && runTwo.done(); }));
        stop = true;
        reader.join();
        EXPECT_TRUE(a.succeeded() && b.succeeded());
        // Not a single read may see a partial file; the read count is printed with a failure.
        EXPECT_EQ(partial.load(), 0) << "of " << reads.load() << " reads";
        const QByteArray last = readAll(output);
        // Whichever run finished last leaves its whole file.
        EXPECT_TRUE(last == first || last == second);
        EXPECT_EQ(outputFolder(), QStringList{QStringLiteral("ShowFile.pdf")});
    }
}

TEST_F(PPTConverterThreadTest, AnExceptionReportIsAFailure)
{
    PPTConverterThread thread(QStringLiteral("deck.pptx"), nullptr);
    QSignalSpy errors(&thread, &PPTConverterThread::signalErr);
    // A report through someSlot with these arguments counts as a failure: exactly one signalErr.
    thread.someSlot(-2147352567, QStringLiteral("PowerPoint"), QStringLiteral("failed"), QString());
    EXPECT_EQ(errors.count(), 1);
}

TEST_F(PPTConverterThreadTest, TheDefaultOutputIsShowFileInTheProgramsWritableFolder)
{
    // Kept so it can be restored afterwards; isNull tells an unset variable from an empty one.
    const QByteArray old = qgetenv("QX_PROGRAM_DIR");
    qputenv("QX_PROGRAM_DIR", path(QStringLiteral("out")).toLocal8Bit());
    // With the variable set, the default output is ShowFile.pdf in that folder, and a thread built
    // without an output path uses it.
    EXPECT_EQ(PPTConverterThread::defaultOutputPath(), path(QStringLiteral("out")) + QStringLiteral("/ShowFile.pdf"));
    PPTConverterThread thread(QStringLiteral("deck.pptx"), nullptr);
    EXPECT_EQ(thread.outputPath(), path(QStringLiteral("out/ShowFile.pdf")));
    qunsetenv("QX_PROGRAM_DIR");
    // With the variable unset, the writable program folder is the test program's own folder.
    EXPECT_EQ(writableProgramDir(), QCoreApplication::applicationDirPath()) << "the test's folder is writable";
    // The default path uses only forward slashes.
    EXPECT_FALSE(PPTConverterThread::defaultOutputPath().contains(QLatin1Char('\\')));
    if (!old.isNull())
        qputenv("QX_PROGRAM_DIR", old);
}

} // namespace
