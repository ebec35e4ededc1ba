#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include "UiShared/SystemSettingAudio.h"
#include "support/QxTestEnv.h"

class SystemSetting;

// The dialog's child of that type and object name (a test failure when
// there is none).
template <typename T>
T *child(const QWidget &w, const char *name)
{
    T *found = w.findChild<T *>(QLatin1String(name));
    EXPECT_TRUE(found) << name;
    return found;
}

// The sound page's engine for tests: volumes and device lists set by the
// test, every call recorded in order, levels emitted from a worker thread.
class FakeSettingAudio : public SystemSettingAudio
{
    Q_OBJECT
public:
    int micVolume() override;
    int micVolumeAsSet() override;
    void setMicVolume(int volume) override;
    int speakerVolume() override;
    void setSpeakerVolume(int volume) override;
    void micTestStart(int index) override;
    void micTestStop() override;
    void speakerTestStart(int index) override;
    void speakerTestStop() override;
    QStringList captureDeviceNames() override;
    QStringList renderDeviceNames() override;
    QStringList videoDeviceNames() override;
    void setSystemSoundCapture(bool on) override;
    bool isSystemSoundCapture() override;

    // Emits each (device type, level) on a thread of its own and waits for
    // that thread; the receivers get them queued.
    void emitFromWorker(const QList<QPair<int, int>> &levels);

    // Calls of setters, tests and stops ("setMicVolume 40", "micTestStart 1",
    // "setSystemSoundCapture true"), and of the getters of lists and of the
    // system-sound switch when listCalls is on; the test may add its own.
    QStringList calls;
    bool listCalls = false;
    // Run at every recorded call, after it is recorded.
    std::function<void(const QString &)> onCall;

    int mic = 0; // on the setter's scale
    int speaker = 99;
    QStringList mics;
    QStringList speakers;
    QStringList cameras;
    bool systemSound = false;

private:
    void record(const QString &call);
};

// Records the local-file URLs handed to the desktop.
class FileUrlRecorder : public QObject
{
    Q_OBJECT
public:
    FileUrlRecorder();
    ~FileUrlRecorder() override;
    QList<QUrl> urls;

public slots:
    void record(const QUrl &url);
};

// A fresh working folder and XDG_CONFIG_HOME, settings loaded from the
// "systemSetting.ini" the test writes, and the fake engine installed.
class SystemSettingFixture : public QxTempDirTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes "systemSetting.ini" with these lines and loads it into the store.
    void loadIni(const QString &lines);
    // A value of the saved "systemSetting.ini" (read fresh).
    QVariant saved(const QString &key) const;
    QString autostartEntry() const;
    // Runs the event loop until cond holds or timeoutMs passed.
    static bool waitFor(const std::function<bool()> &cond, int timeoutMs = kEventDeadlineMs);

    std::unique_ptr<FakeSettingAudio> m_audio;

private:
    QByteArray m_oldConfig;
    bool m_hadConfig = false;
};
