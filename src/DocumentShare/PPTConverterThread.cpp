/*
 * Runs one conversion on the thread: run() asks the SlideConverter for a PDF in a fresh temporary
 * folder under the system temp directory, then publish() copies it over the output path. Each
 * failure logs, emits signalErr and returns with m_succeeded false; m_succeeded becomes true only
 * after the output has been replaced. The timeout and output path are fixed before start() and
 * read by the thread.
 */
#include "DocumentShare/PPTConverterThread.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <utility>

#include "Common/ProgramDir.h"
#include "platform/office/SofficeConverter.h"

PPTConverterThread::PPTConverterThread(QString sourcePath, QObject *parent)
    : PPTConverterThread(std::move(sourcePath), parent, std::make_shared<SofficeConverter>(), defaultOutputPath())
{
}

PPTConverterThread::PPTConverterThread(QString sourcePath, QObject *parent, std::shared_ptr<SlideConverter> converter,
                                       QString outputPath)
    : QThread(parent)
    , m_sourcePath(std::move(sourcePath))
    , m_converter(std::move(converter))
    , m_outputPath(std::move(outputPath))
    , m_timeoutMs(SlideConverter::DefaultTimeoutMs)
{
}

PPTConverterThread::~PPTConverterThread()
{
    // A thread object deleted with its owner must not leave a run behind.
    wait();
}

QString PPTConverterThread::defaultOutputPath()
{
    return writableProgramDir() + QStringLiteral("/ShowFile.pdf");
}

void PPTConverterThread::someSlot(int code, QString source, QString description, QString help)
{
    Q_UNUSED(code)
    Q_UNUSED(source)
    Q_UNUSED(description)
    Q_UNUSED(help)
    emit signalErr();
}

void PPTConverterThread::run()
{
    // Reset first, so a later start() that fails does not report the earlier run's success.
    m_succeeded = false;
    if (!m_converter) {
        qWarning().noquote() << QStringLiteral("PPTConverterThread: no converter");
        emit signalErr();
        return;
    }

    // The folder and whatever the converter left in it are removed when work goes out of scope, on
    // every return below.
    QTemporaryDir work(QDir::temp().filePath(QStringLiteral("qx-slides-XXXXXX")));
    if (!work.isValid()) {
        qWarning().noquote() << QStringLiteral("PPTConverterThread: cannot make a working folder");
        emit signalErr();
        return;
    }

    // The source is passed as an absolute path, resolved against this process's working directory.
    const SlideConverter::Result result =
        m_converter->convert(QFileInfo(m_sourcePath).absoluteFilePath(), work.path(), m_timeoutMs);
    if (!result.ok) {
        qWarning().noquote() << QStringLiteral("PPTConverterThread: the conversion failed: %1").arg(result.message);
        emit signalErr();
        return;
    }
    if (!publish(result.pdfPath)) {
        emit signalErr();
        return;
    }
    m_succeeded = true;
}

// Copies the PDF into a temporary file beside the output and renames it over
// the output: the old file stays whole until the new one is complete.
bool PPTConverterThread::publish(const QString &pdfPath)
{
    QFile in(pdfPath);
    // An empty PDF counts as no PDF, so it never replaces the output.
    if (!in.open(QIODevice::ReadOnly) || in.size() <= 0) {
        qWarning().noquote() << QStringLiteral("PPTConverterThread: the converter gave no PDF");
        return false;
    }
    QSaveFile out(m_outputPath);
    if (!out.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << QStringLiteral("PPTConverterThread: cannot write %1: %2").arg(m_outputPath, out.errorString());
        return false;
    }
    QByteArray chunk;
    // Copies in 1 MiB chunks; read returns an empty array both at the end and on error, which the
    // check after the loop tells apart.
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            qWarning().noquote() << QStringLiteral("PPTConverterThread: cannot write %1: %2").arg(m_outputPath, out.errorString());
            return false; // the temporary file goes with out
        }
    }
    if (in.error() != QFile::NoError || !out.commit()) {
        qWarning().noquote() << QStringLiteral("PPTConverterThread: cannot replace %1").arg(m_outputPath);
        return false;
    }
    return true;
}
