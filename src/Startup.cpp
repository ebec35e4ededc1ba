#include "Startup.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QString>
#include <QWidget>

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "AudioVideoFunction/AudioFunction.h"
#include "AudioVideoFunction/AudioVolumeControls.h"
#include "AudioVideoFunction/VideoFunction.h"
#include "CommunicationWithServer/ClassSever.h"
#include "CommunicationWithServer/SessionPeers.h"
#include "CommunicationWithServer/UserSelf.h"
#include "ExitCodes.h"
#include "Form/LoginForm.h"
#include "Form/MainForm.h"
#include "Form/MenuList.h"
#include "Form/ShowImage.h"
#include "IMtool/module/IMLoginInformation.h"
#include "InformationHanding/ServiceConfig.h"
#include "InformationHanding/SystemInformation.h"
#include "LogHandler.h"
#include "MiniDumper.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "platform/audio/AudioBackend.h"
#include "platform/nim/NimClient.h"
#include "platform/os/NamedMutex.h"
#include "platform/os/StopSignals.h"
#include "platform/os/UpdaterLaunch.h"
#include "platform/zegoavkit/DeviceProviders.h"
#include "platform/zegoavkit/KitRegistry.h"
#include "platform/zegoavkit/RtmpKit.h"

namespace {

std::mutex &shutdownMutex()
{
    static auto *m = new std::mutex;
    return *m;
}

std::vector<std::function<void()>> &shutdownSteps()
{
    static auto *steps = new std::vector<std::function<void()>>;
    return *steps;
}

void runShutdownSteps()
{
    std::vector<std::function<void()>> steps;
    {
        std::lock_guard<std::mutex> lock(shutdownMutex());
        steps.swap(shutdownSteps());
    }
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        (*it)();
}

bool isRegularFile(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

void setKitUser(const QString &idText, const QString &name)
{
    if (CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance())
        kit->SetUser(idText, name);
}

std::vector<zegoavkit::DeviceEntry> kitEntries(const std::vector<qxaudio::AudioDevice> &devices)
{
    std::vector<zegoavkit::DeviceEntry> entries;
    entries.reserve(devices.size());
    for (const qxaudio::AudioDevice &d : devices)
        entries.push_back({d.key, d.description});
    return entries;
}

const char *stopSignalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    default:
        return "?";
    }
}

// A stop signal leaves as the main menu's "退出" does: one logout to the
// server when signed in, the main window goes, the event loop ends (the
// window's IM logout follows from that), then the shutdown steps.
void quitOnStopSignal(LoginForm *loginWindow, int signalNumber)
{
    MainForm *panel = loginWindow ? loginWindow->mainForm() : nullptr;
    if (panel)
        MenuList::sendLogout();
    qWarning().noquote() << QStringLiteral("main :收到结束信号 %1，按退出流程结束程序").arg(QLatin1String(stopSignalName(signalNumber)));
    if (panel)
        panel->deleteLater();
    QCoreApplication::quit();
}

} // namespace

void registerAudioDeviceProviders()
{
    zegoavkit::setDeviceProvider(zegoavkit::DeviceKind::AudioInput,
                                 [] { return kitEntries(qxaudio::AudioBackend::instance()->sources()); });
    zegoavkit::setDeviceProvider(zegoavkit::DeviceKind::AudioOutput,
                                 [] { return kitEntries(qxaudio::AudioBackend::instance()->sinks()); });
}

void createCoreObjects()
{
    IMLoginInformation::instance();
    // The kit lists the cameras from the camera backend, so before its Init.
    VideoFunction::registerCameraLists();
    // The class session first, then the account session; both start their
    // network threads here and stop them among the shutdown steps.
    if (!ClassSever::instance()) {
        ClassSever::setInstance(std::make_shared<ClassSever>());
        addShutdownStep([] { ClassSever::setInstance(nullptr); });
    }
    if (!UserSelf::instance()) {
        auto session = std::make_shared<UserSelf>();
        session->setPeers(std::make_shared<ImSessionPeers>(&setKitUser));
        UserSelf::setInstance(session);
        addShutdownStep([] {
            if (const auto s = UserSelf::instance())
                s->shutdownNetwork();
        });
    }
    // The chat text box opens pictures in the IM windows' viewer.
    ShowImage::installAsViewer();
}

bool chooseLiveKit(const ServiceConfig &config)
{
    if (config.streamUrl.isEmpty())
        return false;
    zegoavkit::installKit(std::make_shared<zegoavkit::RtmpKit>(config.streamUrl.toStdString()));
    return true;
}

bool chooseImService(const ServiceConfig &config)
{
    if (config.imPort == 0)
        return false;
    nim::UseRemoteService(config.imHost.toStdString(), config.imPort);
    return true;
}

void replaceUpdater(const QString &programDir)
{
    const QString updater = qxos::updaterPath(programDir);
    const QByteArray exe = QFile::encodeName(updater);
    const QByteArray tmp = QFile::encodeName(updater + QStringLiteral(".tmp"));
    if (isRegularFile(exe) && isRegularFile(tmp))
        ::rename(tmp.constData(), exe.constData());
}

QString clientVersion()
{
    return SystemInformation::instance()->versionOrDefault();
}

QString startBanner(const QString &version)
{
    return QString(45, QLatin1Char('*')) + QStringLiteral("开始（Main Begin） 版本号：") + version
           + QString(43, QLatin1Char('*'));
}

void addShutdownStep(std::function<void()> step)
{
    std::lock_guard<std::mutex> lock(shutdownMutex());
    shutdownSteps().push_back(std::move(step));
}

int runClient(int argc, char **argv, const StartupDeps &deps)
{
    createCoreObjects();

    openLogFile(QStringLiteral("log.txt"));

    // The kit comes first: without it there is no lesson, so no window.
    // The message handler is not installed yet, so this goes to stderr.
    registerAudioDeviceProviders();
    const ServiceConfig services = ServiceConfig::load();
    chooseLiveKit(services);
    chooseImService(services);
    CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance();
    if (!kit || !kit->Init()) {
        qWarning("init zego sdk failed");
        return ExitCodes::KitRefused;
    }

    qInstallMessageHandler(logMessageHandler);

    // Declared before the application so that it outlives it: a crash while
    // the application shuts down is still reported.
    std::optional<MiniDumper> dumper;
    int result = ExitCodes::Normal;
    {
        QApplication app(argc, argv);
        dumper.emplace(true);
        // The program's folder is known once the application exists.
        replaceUpdater(QCoreApplication::applicationDirPath());
        QApplication::setQuitOnLastWindowClosed(false);

        // The volume popup drives the real sound output, microphone engine
        // and live kit from here on (they are made on first use).
        static AudioVolumeControls volumeControls;
        VolumeControls::install(&volumeControls);

        // The settings load here, as the login window is built.
        SystemInformation::instance();
        auto loginWindow = std::make_unique<LoginForm>();

        qWarning().noquote() << startBanner(clientVersion());

        loginWindow->show();

        const qxos::NamedMutex mutex(QStringLiteral("qxclient.exe"));

        // The desktop session ends the program with SIGTERM at log-out, a
        // terminal with SIGINT: the first one takes the normal exit road;
        // later ones change nothing. Kept up to the end of the shutdown.
        qxos::StopSignals stopSignals;
        bool stopping = false;
        QObject::connect(&stopSignals, &qxos::StopSignals::stopRequested, &app,
                         [&loginWindow, &stopping](int signalNumber) {
                             if (stopping)
                                 return;
                             stopping = true;
                             quitOnStopSignal(loginWindow.get(), signalNumber);
                         });

        if (deps.beforeEventLoop) {
            StartupRun run;
            run.loginWindow = loginWindow.get();
            run.dumper = &*dumper;
            run.mutex = &mutex;
            deps.beforeEventLoop(run);
        }

        result = app.exec();

        // Sound threads still playing or recording end before the sound
        // backend and the application go away.
        AudioFunction::stopAllAtExit();
        runShutdownSteps();
        loginWindow.reset();
        VolumeControls::install(nullptr);
        // The IM thread may be blocked delivering to a window: it is joined
        // while this thread still delivers posted events.
        nim::ShutdownService();
        // The live kit likewise: the wrapper's replays and its hold on the
        // kit first (no report reaches it afterwards), then the kit's
        // callback thread.
        kit->Shutdown();
        zegoavkit::shutdownKit();
    }
    return result;
}
