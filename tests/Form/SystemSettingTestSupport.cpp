/*
 * Support code for the system-setting dialog tests. FakeSettingAudio acts as the sound engine: it
 * logs each setter call and each test start or stop into calls, and logs the list getters too when
 * listCalls is set, then runs the onCall hook. FileUrlRecorder captures the file URLs the desktop
 * would open, for as long as it lives. SystemSettingFixture points XDG_CONFIG_HOME at a folder
 * inside the test's temporary directory, installs the fake engine and loads an empty
 * systemSetting.ini into the process-wide settings store. TearDown undoes these steps in reverse
 * order. Tests write settings with loadIni, read back what was saved with saved, and poll with
 * waitFor.
 */
#include "SystemSettingTestSupport.h"

#include <thread>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QSettings>

#include "InformationHanding/SystemInformation.h"

// ---- FakeSettingAudio

void FakeSettingAudio::record(const QString &call)
{
    calls.append(call);
    // The entry is appended before onCall runs, so a hook that inspects calls already sees the
    // call that triggered it.
    if (onCall)
        onCall(call);
}

int FakeSettingAudio::micVolume()
{
    return mic / 2; // the engine's own reading, at half the set scale
}

// Returns the value last given to setMicVolume, without halving: after setMicVolume(40) this gives
// 40 while micVolume gives 20.
int FakeSettingAudio::micVolumeAsSet()
{
    return mic;
}

void FakeSettingAudio::setMicVolume(int volume)
{
    mic = volume;
    record(QStringLiteral("setMicVolume %1").arg(volume));
}

int FakeSettingAudio::speakerVolume()
{
    return speaker;
}

void FakeSettingAudio::setSpeakerVolume(int volume)
{
    speaker = volume;
    record(QStringLiteral("setSpeakerVolume %1").arg(volume));
}

void FakeSettingAudio::micTestStart(int index)
{
    record(QStringLiteral("micTestStart %1").arg(index));
}

void FakeSettingAudio::micTestStop()
{
    record(QStringLiteral("micTestStop"));
}

void FakeSettingAudio::speakerTestStart(int index)
{
    record(QStringLiteral("speakerTestStart %1").arg(index));
}

void FakeSettingAudio::speakerTestStop()
{
    record(QStringLiteral("speakerTestStop"));
}

QStringList FakeSettingAudio::captureDeviceNames()
{
    if (listCalls)
        record(QStringLiteral("captureDeviceNames"));
    return mics;
}

QStringList FakeSettingAudio::renderDeviceNames()
{
    if (listCalls)
        record(QStringLiteral("renderDeviceNames"));
    return speakers;
}

QStringList FakeSettingAudio::videoDeviceNames()
{
    if (listCalls)
        record(QStringLiteral("videoDeviceNames"));
    return cameras;
}

void FakeSettingAudio::setSystemSoundCapture(bool on)
{
    systemSound = on;
    // The flag is logged as a word, e.g. "setSystemSoundCapture true", so tests compare against
    // readable strings rather than 1 or 0.
    record(QStringLiteral("setSystemSoundCapture %1").arg(on ? QStringLiteral("true") : QStringLiteral("false")));
}

bool FakeSettingAudio::isSystemSoundCapture()
{
    if (listCalls)
        record(QStringLiteral("isSystemSoundCapture"));
    return systemSound;
}

void FakeSettingAudio::emitFromWorker(const QList<QPair<int, int>> &levels)
{
    // levels is captured by value, so the thread works on its own copy. Because the signal is
    // emitted from a thread other than the receivers', Qt queues it, and receivers see the levels
    // only once their event loop runs.
    std::thread worker([this, levels] {
        for (const auto &level : levels)
            emit signal_volumeLevel(level.first, level.second);
    });
    // Joining before returning means every level has been posted when this call ends, though none
    // has been delivered yet.
    worker.join();
}

// ---- FileUrlRecorder

FileUrlRecorder::FileUrlRecorder()
{
    // While this object lives, QDesktopServices::openUrl hands every file: URL to the record slot
    // instead of opening it.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "record");
}

FileUrlRecorder::~FileUrlRecorder()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void FileUrlRecorder::record(const QUrl &url)
{
    urls.append(url);
}

// ---- SystemSettingFixture

void SystemSettingFixture::SetUp()
{
    QxTempDirTest::SetUp();
    // Both the old value and whether the variable existed are kept, so TearDown can restore an
    // empty variable differently from an unset one.
    m_hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config")).toLocal8Bit());
    m_audio = std::make_unique<FakeSettingAudio>();
    SystemSettingAudio::install(m_audio.get());
    // Writing an empty file loads the store's defaults before each test body runs.
    loadIni(QString());
}

void SystemSettingFixture::TearDown()
{
    // The store is process-wide: leave it with its defaults for the tests
    // that follow (a "Port" left behind would redirect their connections).
    loadIni(QString());
    // The fake is uninstalled before the unique_ptr destroys it, so the installed pointer never
    // outlives the object.
    SystemSettingAudio::install(nullptr);
    m_audio.reset();
    // Runs pending deleteLater deletions now, before the environment variable and the temporary
    // folder are restored.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (m_hadConfig)
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
    QxTempDirTest::TearDown();
}

void SystemSettingFixture::loadIni(const QString &lines)
{
    QFile file(path(QStringLiteral("systemSetting.ini")));
    // An ASSERT failure here returns only from loadIni, not from the calling test, and the store
    // is then not reloaded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(lines.toUtf8());
    file.close();
    // The store is reloaded at once so it matches the file that was just written.
    SystemInformation::instance()->loadSettings();
}

QVariant SystemSettingFixture::saved(const QString &key) const
{
    // A new QSettings on every call reads the file as it is now on disk, including whatever the
    // dialog saved after loadIni.
    QSettings s(path(QStringLiteral("systemSetting.ini")), QSettings::IniFormat);
    return s.value(key);
}

QString SystemSettingFixture::autostartEntry() const
{
    // The entry lies under the XDG_CONFIG_HOME that SetUp chose: config/autostart/<application
    // name>.desktop inside the test folder.
    return path(QStringLiteral("config/autostart/%1.desktop").arg(QCoreApplication::applicationName()));
}

bool SystemSettingFixture::waitFor(const std::function<bool()> &cond, int timeoutMs)
{
    return eventually(cond, timeoutMs);
}
