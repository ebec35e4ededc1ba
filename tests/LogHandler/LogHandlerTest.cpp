/*
 * Tests the log message handler and openLogFile by calling the handler directly, or through Qt
 * after qInstallMessageHandler, and then reading back the bytes written to log.txt in the test's
 * temporary folder. Each logged message must appear as one CR LF terminated line that matches
 * kLine: a bracketed time, a type label, the message in angle brackets, and the source file and
 * line. SetUp opens the log before each test. TearDown reopens the log at a path that cannot be
 * opened, so later messages are dropped. The cases cover dropped types and empty fields, locale
 * code page conversion, a message raised inside the handler, concurrent threads, appending on
 * reopen, the file mode and a failed open.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextCodec>

#include <thread>
#include <vector>

#include "LogHandler.h"
#include "support/QxTestEnv.h"

namespace {

// Captures 1 to 4 are the label, the message, the file and the line; DotMatchesEverythingOption
// lets the message capture span a bare LF.
const QRegularExpression kLine(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\](Debug|Warning|Critical|Fatal):: "
                                              "< (.*) > ===>([^:]+):(\\d+)\\r\\n$"),
                               QRegularExpression::DotMatchesEverythingOption);

class LogHandlerTest : public QxTempDirTest
{
protected:
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        ASSERT_TRUE(openLogFile(QStringLiteral("log.txt")));
    }
    void TearDown() override
    {
        // Resets the locale code page so that a codec set by one test does not carry into the
        // next.
        QTextCodec::setCodecForLocale(nullptr);
        QxTestEnv::installConnectGuard();
        // The folder does not exist, so this open fails; the last test shows that a failed open
        // leaves messages unwritten.
        openLogFile(QStringLiteral("/nonexistent-dir/log.txt"));
        QxTempDirTest::TearDown();
    }

    QByteArray logBytes() const
    {
        QFile f(path(QStringLiteral("log.txt")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Whole lines: each ends with CR LF; a bare LF inside a message stays.
    QList<QByteArray> logLines() const
    {
        QList<QByteArray> lines;
        QByteArray all = logBytes();
        int start = 0;
        // Each piece keeps its CR LF; for example "a\r\nb\nc\r\n" gives "a\r\n" and "b\nc\r\n".
        for (int i; (i = all.indexOf("\r\n", start)) >= 0; start = i + 2)
            lines << all.mid(start, i + 2 - start);
        // start reaches the size only if the bytes are empty or end in CR LF.
        EXPECT_EQ(start, all.size()) << "text after the last CR LF";
        return lines;
    }
};

void logAt(QtMsgType type, const char *file, int line, const QString &text)
{
    // The function and category are fixed, so only the type, file, line and text vary between
    // calls.
    QMessageLogContext context(file, line, "f()", "default");
    logMessageHandler(type, context, text);
}

TEST_F(LogHandlerTest, WritesOneLinePerLabelledMessageAndDropsTheRest)
{
    struct Case {
        QtMsgType type;
        const char *file;
        QString text;
        const char *label; // nullptr: nothing written
    };
    // Info messages, a null or empty file, and an empty text write nothing; "%1"-style markers
    // must stay literal, and the Chinese text must survive being read back as UTF-8.
    const Case cases[] = {
        {QtDebugMsg, "Form/LoginForm.cpp", QStringLiteral("debug text"), "Debug"},
        {QtWarningMsg, "main.cpp", QStringLiteral("warn text"), "Warning"},
        {QtCriticalMsg, "a/b.cpp", QStringLiteral("critical text"), "Critical"},
        {QtFatalMsg, "c.cpp", QStringLiteral("fatal text"), "Fatal"},
        {QtInfoMsg, "d.cpp", QStringLiteral("info text"), nullptr},
        {QtWarningMsg, nullptr, QStringLiteral("no file"), nullptr},
        {QtWarningMsg, "", QStringLiteral("empty file"), nullptr},
        {QtWarningMsg, "e.cpp", QString(), nullptr},
        {QtWarningMsg, "f.cpp", QStringLiteral("two\nlines"), "Warning"},
        {QtWarningMsg, "g.cpp", QStringLiteral("keeps %1 and %4 and %2"), "Warning"},
        {QtDebugMsg, "h.cpp", QStringLiteral("中文 text"), "Debug"},
    };
    // Each case logs at its own line, 11 to 21, so a wrong line number points to its case; the
    // check loop replays the same counter.
    int line = 10;
    for (const Case &c : cases)
        logAt(c.type, c.file, ++line, c.text);

    const QList<QByteArray> lines = logLines();
    // at advances only for labelled cases, so the written lines must come in case order with
    // nothing between them.
    int at = 0;
    line = 10;
    for (const Case &c : cases) {
        ++line;
        if (!c.label)
            continue;
        ASSERT_LT(at, lines.size()) << c.text.toStdString();
        const QRegularExpressionMatch m = kLine.match(QString::fromUtf8(lines[at++]));
        ASSERT_TRUE(m.hasMatch()) << lines[at - 1].toStdString();
        EXPECT_EQ(m.captured(1), QLatin1String(c.label));
        EXPECT_EQ(m.captured(2), c.text);
        EXPECT_EQ(m.captured(3), QLatin1String(c.file));
        EXPECT_EQ(m.captured(4).toInt(), line);
    }
    // No line may be written beyond the labelled cases.
    EXPECT_EQ(at, lines.size());
}

TEST_F(LogHandlerTest, LogsThroughQtWithThePathBelowTheSourceRoot)
{
    qInstallMessageHandler(logMessageHandler);
    qWarning("through the logger");
    // Points at the qWarning line above.
    const int line = __LINE__ - 1;
    qInfo("info is dropped");
    qInstallMessageHandler(nullptr);

    const QList<QByteArray> lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    // The file part must be the path below the source root.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" < through the logger > ===>tests/LogHandler/LogHandlerTest.cpp:%1\r\n")
                                      .arg(line)
                                      .toUtf8()))
        << lines[0].toStdString();
}

TEST_F(LogHandlerTest, CharactersOutsideTheLocaleCodePageBecomeItsReplacement)
{
    // Latin-1 has no code for 中, which must become '?', while é becomes the single byte 0xE9.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    logAt(QtWarningMsg, "x.cpp", 1, QStringLiteral("中 é"));
    QTextCodec::setCodecForLocale(nullptr);
    const QByteArray all = logBytes();
    EXPECT_TRUE(all.contains(QByteArray("< ? \xE9 >"))) << all.toStdString();
}

// A code page that logs while it converts the time text, which the handler
// does under its lock: the handler meets a message of its own thread.
class LoggingCodec : public QTextCodec
{
public:
    QByteArray name() const override { return "x-qx-logging-codec"; }
    int mibEnum() const override { return -4711; }

protected:
    QString convertToUnicode(const char *in, int length, ConverterState *) const override
    {
        return QString::fromLatin1(in, length);
    }
    QByteArray convertFromUnicode(const QChar *in, int length, ConverterState *) const override
    {
        const QString text(in, length);
        // Only the time text matches, so the nested message is raised during the handler's own
        // conversion.
        if (text.contains(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))))
            qWarning("raised inside the handler");
        return QString(in, length).toLatin1();
    }
};

TEST_F(LogHandlerTest, AMessageRaisedInsideTheHandlerIsDropped)
{
    static LoggingCodec *codec = new LoggingCodec; // codecs stay registered for the process
    qInstallMessageHandler(logMessageHandler);
    QTextCodec::setCodecForLocale(codec);
    // Called directly, as Qt's own recursion check only covers messages
    // that came through Qt.
    logAt(QtWarningMsg, "outer.cpp", 1, QStringLiteral("outer message"));
    QTextCodec::setCodecForLocale(nullptr);
    qInstallMessageHandler(nullptr);

    const QList<QByteArray> lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    // The nested qWarning reaches the same handler on the same thread and must add no line.
    EXPECT_TRUE(lines[0].contains("< outer message >"));
}

TEST_F(LogHandlerTest, ThreadsWriteWholeLinesAndNoneIsLost)
{
    // 8 threads × 2000 messages make 16000 lines in all.
    const int threads = 8, perThread = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            for (int n = 0; n < perThread; ++n)
                logAt(QtDebugMsg, "w.cpp", t, QStringLiteral("thread %1 line %2").arg(t).arg(n));
        });
    }
    for (std::thread &w : workers)
        w.join();

    const QList<QByteArray> lines = logLines();
    ASSERT_EQ(lines.size(), threads * perThread);
    QSet<QString> seen;
    for (const QByteArray &l : lines) {
        const QRegularExpressionMatch m = kLine.match(QString::fromUtf8(l));
        ASSERT_TRUE(m.hasMatch()) << l.toStdString();
        seen.insert(m.captured(2));
    }
    EXPECT_EQ(seen.size(), threads * perThread);
}

TEST_F(LogHandlerTest, ReopeningAppendsAndTheFileIsOwnerOnly)
{
    logAt(QtWarningMsg, "a.cpp", 1, QStringLiteral("first run"));
    // The second open of the same file must keep the first run's line.
    ASSERT_TRUE(openLogFile(QStringLiteral("log.txt")));
    logAt(QtWarningMsg, "a.cpp", 2, QStringLiteral("second run"));
    const QList<QByteArray> lines = logLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("first run"));
    EXPECT_TRUE(lines[1].contains("second run"));
    EXPECT_EQ(fileMode(path(QStringLiteral("log.txt"))), 0600);
}

TEST_F(LogHandlerTest, AFileThatCannotBeOpenedLeavesLoggingSilent)
{
    // The folder is missing, so the open fails and must not create it.
    EXPECT_FALSE(openLogFile(path(QStringLiteral("missing/log.txt"))));
    logAt(QtWarningMsg, "a.cpp", 1, QStringLiteral("lost"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("missing/log.txt"))));
    EXPECT_TRUE(logBytes().isEmpty());
}

} // namespace
