#pragma once

#include <atomic>
#include <memory>

#include <QString>
#include <QThread>

class SlideConverter;

// Turns one slide file into "ShowFile.pdf" on a thread of its own. The office
// suite writes into a private folder; only a complete PDF replaces the output
// file, in one rename, so a reader never sees a partial or stale result as
// new. A failed run emits signalErr() exactly once, before finished(); after
// finished(), succeeded() tells which it was.
class PPTConverterThread : public QThread
{
    Q_OBJECT

public:
    // Converts with LibreOffice into "ShowFile.pdf" in writableProgramDir().
    PPTConverterThread(QString sourcePath, QObject *parent);
    // Converts with the given converter into outputPath.
    PPTConverterThread(QString sourcePath, QObject *parent, std::shared_ptr<SlideConverter> converter,
                       QString outputPath);
    ~PPTConverterThread() override;

    QString sourcePath() const { return m_sourcePath; }
    // The file a successful run replaced; read it after finished().
    QString outputPath() const { return m_outputPath; }
    bool succeeded() const { return m_succeeded.load(); }

    // How long the converter may take before the run fails; set before start().
    void setTimeoutMs(int timeoutMs) { m_timeoutMs = timeoutMs; }

    // "ShowFile.pdf" in writableProgramDir().
    static QString defaultOutputPath();

signals:
    void signalErr();

public slots:
    // Takes the arguments of an automation object's exception report; any
    // report is a failure.
    void someSlot(int code, QString source, QString description, QString help);

protected:
    void run() override;

private:
    bool publish(const QString &pdfPath);

    const QString m_sourcePath;
    const std::shared_ptr<SlideConverter> m_converter;
    const QString m_outputPath;
    int m_timeoutMs;
    std::atomic<bool> m_succeeded{false};
};
