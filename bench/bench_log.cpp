// The log handler against a bare QFile append and flush per line of the same
// bytes, in the same folder.
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTextCodec>

#include "BenchRatio.h"
#include "LogHandler.h"

namespace {

// Given both to the handler's context and to the raw line, so the two write the same file name and
// line number.
const char *const kFile = "Form/LoginForm.cpp";
const int kLine = 42;

QString message()
{
    return QStringLiteral("登录成功 user=1000234 nick=student class=88 reply code 0 after 12 ms");
}

QTemporaryDir &folder()
{
    // One temporary folder for both benchmarks, kept for the whole run and removed at exit.
    static QTemporaryDir dir;
    return dir;
}

void BM_LogHandler(benchmark::State &state)
{
    const QString path = folder().filePath(QStringLiteral("handler.txt"));
    // Each run starts from an absent file.
    QFile::remove(path);
    openLogFile(path);
    const QMessageLogContext context(kFile, kLine, "LoginForm::onLogin", "default");
    const QString text = message();
    for (auto _ : state)
        logMessageHandler(QtWarningMsg, context, text);
    state.SetItemsProcessed(state.iterations());
    // Points the handler away from handler.txt, at a path under a subfolder this code never
    // creates.
    openLogFile(folder().filePath(QStringLiteral("closed/none.txt")));
}

void BM_RawFileAppend(benchmark::State &state)
{
    const QString path = folder().filePath(QStringLiteral("raw.txt"));
    QFile::remove(path);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Append);
    // The bytes the handler writes for the same message.
    const QByteArray line = QStringLiteral("[%1 ]Warning:: < %2 > ===>%3:%4\r\n")
                                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                     message(), QLatin1String(kFile), QString::number(kLine))
                                .toLocal8Bit();
    // The line is built once, timestamp included, so the loop times only the write and the
    // per-line flush.
    for (auto _ : state) {
        file.write(line);
        file.flush();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LogHandler);
BENCHMARK(BM_RawFileAppend);

} // namespace

int main(int argc, char **argv)
{
    // The handler must reach at least 0.8 times the raw append's rate.
    return bench::runWithRatios(argc, argv, {{"log_handler_vs_qfile", "BM_LogHandler", "BM_RawFileAppend", 0.8}});
}
