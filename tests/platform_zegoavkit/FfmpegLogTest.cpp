#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/codecs/FfmpegLog.h"
#include "platform/zegoavkit/RtmpWorker.h"
#include "support/EventDeadline.h"

namespace {

// What the program's message handler would get: the level, whether the line
// names its source (the handler drops lines that do not), the text.
struct Logged {
    QtMsgType type;
    bool hasFile;
    QString text;
};

std::mutex g_mutex;
std::vector<Logged> g_logged;

void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_logged.push_back({type, context.file && *context.file, text});
}

// Everything written to standard error (fd 2) while it exists.
class StderrCapture
{
public:
    StderrCapture()
    {
        char name[] = "/tmp/qx_stderr_XXXXXX";
        m_fd = mkstemp(name);
        unlink(name);
        std::fflush(stderr);
        m_saved = dup(2);
        dup2(m_fd, 2);
    }
    ~StderrCapture()
    {
        restore();
        close(m_fd);
    }
    std::string text()
    {
        restore();
        std::string out;
        char buf[4096];
        ssize_t n;
        lseek(m_fd, 0, SEEK_SET);
        while ((n = read(m_fd, buf, sizeof buf)) > 0)
            out.append(buf, size_t(n));
        return out;
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }
    int m_fd = -1;
    int m_saved = -1;
};

// An FFmpeg context as the libraries' own: its first member is its class.
struct ProbeContext {
    const AVClass *cls;
};
const AVClass *probeClass()
{
    static const AVClass cls = [] {
        AVClass c{};
        c.class_name = "probe";
        c.item_name = av_default_item_name;
        c.version = LIBAVUTIL_VERSION_INT;
        return c;
    }();
    return &cls;
}

// A writer that is slow on one line: it holds that line until another
// thread's lines are done (or, when they cannot be while it writes, for half
// a second), then records it.
struct SlowLine {
    std::mutex mutex;
    std::condition_variable changed;
    QString line;
    bool writing = false;
    bool othersDone = false;
};
SlowLine g_slow;

void recordSlowly(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text == g_slow.line) {
        std::unique_lock<std::mutex> lock(g_slow.mutex);
        g_slow.writing = true;
        g_slow.changed.notify_all();
        g_slow.changed.wait_for(lock, std::chrono::milliseconds(500), [] { return g_slow.othersDone; });
    }
    record(type, context, text);
}

void toStderr(QtMsgType, const QMessageLogContext &, const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

// FFmpeg logs from the stream threads, several at once. Errors and worse
// reach the program's log as warnings that name their source, one line each
// without FFmpeg's newline; the rest is dropped, and the terminal gets
// nothing. A line repeated at once is counted and told before the next one;
// a far side's control characters never start a line of their own.
TEST(FfmpegLog, ErrorsGoToTheProgramsLogAsWarningsAndNothingToTheTerminal)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_logged.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(record);
    zegoavkit::quietFfmpegLog();

    struct Level {
        int level;
        const char *name;
        bool kept;
    };
    const std::vector<Level> levels = {
        {AV_LOG_PANIC, "panic", true},     {AV_LOG_FATAL, "fatal", true},    {AV_LOG_ERROR, "error", true},
        {AV_LOG_WARNING, "warning", false}, {AV_LOG_INFO, "info", false},    {AV_LOG_VERBOSE, "verbose", false},
        {AV_LOG_DEBUG, "debug", false},     {AV_LOG_TRACE, "trace", false},
    };
    constexpr int Rounds = 50;
    std::string terminal;
    {
        StderrCapture err;
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([t, &levels] {
                for (int i = 0; i < Rounds; ++i)
                    for (const Level &l : levels)
                        av_log(nullptr, l.level, "probe %s %d/%d\n", l.name, t, i);
            });
        }
        for (std::thread &th : threads)
            th.join();

        ProbeContext ctx{probeClass()};
        for (int i = 0; i < 5; ++i)
            av_log(&ctx, AV_LOG_ERROR, "Server error: No such stream\n");
        av_log(&ctx, AV_LOG_ERROR, "Server error: %s\n", "gone\r\n[2026-01-01 00:00:00 ]Warning:: < forged");
        terminal = err.text();
    }
    qInstallMessageHandler(previous);

    EXPECT_EQ(terminal.find("probe"), std::string::npos) << terminal.substr(0, 400);
    EXPECT_EQ(terminal.find("Server error"), std::string::npos) << terminal.substr(0, 400);

    std::vector<Logged> logged;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        logged.swap(g_logged);
    }
    QStringList texts;
    for (const Logged &l : logged) {
        EXPECT_EQ(l.type, QtWarningMsg) << l.text.toStdString();
        EXPECT_TRUE(l.hasFile) << l.text.toStdString();
        texts << l.text;
    }
    QStringList wrong; // kept lines not written once, dropped ones written
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < Rounds; ++i)
            for (const Level &l : levels) {
                const QString text = QStringLiteral("FFmpeg: probe %1 %2/%3").arg(QLatin1String(l.name)).arg(t).arg(i);
                if (texts.count(text) != (l.kept ? 1 : 0))
                    wrong << text;
            }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.size() << " wrong, e.g. " << wrong.mid(0, 5).join(", ").toStdString();
    const int probeLines = texts.filter(QStringLiteral("probe")).size();
    EXPECT_EQ(probeLines, 2 * Rounds * 3 + 2);

    const QStringList tail = texts.mid(texts.size() - 3);
    EXPECT_EQ(tail.join('\n').toStdString(),
              "FFmpeg probe: Server error: No such stream\n"
              "FFmpeg: last message repeated 4 times\n"
              "FFmpeg probe: Server error: gone??[2026-01-01 00:00:00 ]Warning:: < forged")
        << texts.mid(texts.size() - 6).join(QLatin1Char('\n')).toStdString();
}

// A line equal to the one written last waits out the window from when that
// one was written; the repeats held back are told with the next line written.
TEST(FfmpegLog, RepeatsWaitOutTheWindowAndAreCountedOnTheNextLine)
{
    struct Step {
        const char *line;
        int64_t atMs;
        bool written;
        int told;
    };
    const std::vector<Step> steps = {
        {"a", 0, true, 0},      {"a", 1000, false, 0},  {"a", 59999, false, 0}, {"a", 60000, true, 2},
        {"a", 60001, false, 0}, {"b", 60002, true, 1},  {"a", 60003, true, 0},  {"b", 60004, true, 0},
        {"b", 200000, true, 0},
    };
    qxcodecs::RepeatFilter filter(60000);
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(s.line) + " at " + std::to_string(s.atMs));
        int told = -1;
        EXPECT_EQ(filter.admit(s.line, s.atMs, &told), s.written);
        EXPECT_EQ(told, s.told);
    }
}

// Two threads log the same line, then another; the first is slow to write
// its line. The count of the second's repeat and the line after it still
// come after the line they follow.
TEST(FfmpegLog, ACountNeverLandsBeforeTheLineItCounts)
{
    zegoavkit::quietFfmpegLog();
    // A line of its own each run, so that no earlier run's copy holds it back.
    static int run = 0;
    const std::string tag = std::to_string(getpid()) + "." + std::to_string(++run);
    const std::string slow = "Slow line " + tag, next = "Next line " + tag;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_logged.clear();
    }
    {
        std::lock_guard<std::mutex> lock(g_slow.mutex);
        g_slow.line = QStringLiteral("FFmpeg probe: ") + QString::fromStdString(slow);
        g_slow.writing = g_slow.othersDone = false;
    }
    const QtMessageHandler previous = qInstallMessageHandler(recordSlowly);

    ProbeContext ctx{probeClass()};
    std::thread first([&] { av_log(&ctx, AV_LOG_ERROR, "%s\n", slow.c_str()); });
    bool slowWriting;
    {
        std::unique_lock<std::mutex> lock(g_slow.mutex);
        slowWriting = g_slow.changed.wait_for(lock, std::chrono::milliseconds(kEventDeadlineMs),
                                              [] { return g_slow.writing; });
    }
    std::thread second([&] {
        av_log(&ctx, AV_LOG_ERROR, "%s\n", slow.c_str());
        av_log(&ctx, AV_LOG_ERROR, "%s\n", next.c_str());
        std::lock_guard<std::mutex> lock(g_slow.mutex);
        g_slow.othersDone = true;
        g_slow.changed.notify_all();
    });
    first.join();
    second.join();
    qInstallMessageHandler(previous);
    ASSERT_TRUE(slowWriting) << "the first line was not written";

    QStringList texts;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const Logged &l : g_logged)
            texts << l.text;
        g_logged.clear();
    }
    EXPECT_EQ(texts.join('\n').toStdString(),
              "FFmpeg probe: " + slow + "\nFFmpeg: last message repeated 1 times\nFFmpeg probe: " + next);
}

// Repeats still held back when the program ends are told as it ends.
TEST(FfmpegLog, RepeatsHeldBackAtTheEndAreTold)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            qInstallMessageHandler(toStderr);
            zegoavkit::quietFfmpegLog();
            ProbeContext ctx{probeClass()};
            for (int i = 0; i < 3; ++i)
                av_log(&ctx, AV_LOG_ERROR, "Server error: No such stream\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "FFmpeg probe: Server error: No such stream\nFFmpeg: last message repeated 2 times\n");
}
