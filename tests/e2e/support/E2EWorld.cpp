#include "E2EWorld.h"

#include "KitEvents.h"

#include "DemoData.h"
#include "DevServer.h"
#include "support/LoopbackHttpServer.h"

#include "ZEGO-SDK/src/ZegoCredentials.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/fake/FakeAudioBackend.h"
#include "platform/camera/CameraBackend.h"
#include "platform/camera/fake/FakeCameraBackend.h"
#include "platform/nim/fake/ChatRoomScript.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/zegoavkit/KitRegistry.h"

#include <QColor>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSize>

namespace {

QMutex g_warningsMutex;
QStringList g_connectWarnings;
QtMessageHandler g_previousHandler = nullptr;

// Qt's connect warnings carry no source file, and the log file drops lines
// without one: they are kept here, and any of them fails the road.
void connectGuard(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.startsWith(QLatin1String("QObject::connect:"))) {
        QMutexLocker lock(&g_warningsMutex);
        g_connectWarnings << text;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

E2EWorld &E2EWorld::instance()
{
    // Lives to the end of the process: the kit's threads may report late.
    static auto *world = new E2EWorld;
    return *world;
}

E2EWorld::E2EWorld()
{
    m_accounts[0] = {QStringLiteral("teacher"), QStringLiteral("teacher"), 100001, QStringLiteral("王老师")};
    m_accounts[1] = {QStringLiteral("student"), QStringLiteral("student"), 100002, QStringLiteral("小李")};
    m_accounts[2] = {QStringLiteral("student2"), QStringLiteral("student2"), 100003, QStringLiteral("小张")};
}

E2EWorld::~E2EWorld() = default;

const E2EAccount &E2EWorld::account(const QString &name) const
{
    for (const E2EAccount &a : m_accounts)
        if (a.account == name)
            return a;
    return m_accounts[0];
}

QString E2EWorld::className() const
{
    return QStringLiteral("三班");
}

quint16 E2EWorld::serverPort() const
{
    return m_server ? m_server->port() : 0;
}

QStringList E2EWorld::connectWarnings() const
{
    QMutexLocker lock(&g_warningsMutex);
    return g_connectWarnings;
}

void E2EWorld::installBeforeClient()
{
    m_kit = std::make_shared<TappedKit>();
    zegoavkit::installKit(m_kit);
    ZegoCredentialsSource::setSource([] {
        ZegoCredentials c;
        c.appId = 4242;
        c.signKey = "e2e-sign-key-of-thirty-two-bytes";
        return c;
    });

    m_audio = std::make_unique<qxaudio::FakeAudioBackend>();
    m_audio->setSources({{"e2e-mic", "E2E Microphone"}});
    m_audio->setSinks({{"e2e-speaker", "E2E Speaker"}});
    m_audio->setGenerator(qxaudio::FakeAudioBackend::Generator::Silence);
    qxaudio::AudioBackend::setInstance(m_audio.get());

    m_camera = std::make_unique<qxcamera::FakeCameraBackend>();
    m_camera->setCameraNames({{"e2e-camera", "E2E Camera"}});
    qxcamera::CameraBackend::setInstance(m_camera.get());

    writeFile(QStringLiteral("systemSetting.ini"),
              "[General]\nRemerberPassword=false\nSelfLogin=false\nIsExit=true\nPort=0\n");
}

bool E2EWorld::startInApplication(QString *error)
{
    g_previousHandler = qInstallMessageHandler(connectGuard);

    m_http = new LoopbackHttpServer(qApp);
    if (!m_http->start()) {
        *error = QStringLiteral("the HTTP fixture does not start");
        return false;
    }
    m_http->serve(QStringLiteral("/head/teacher.png"), pngBytes(QSize(40, 40), QColor(200, 60, 60)));
    m_http->serve(QStringLiteral("/head/student.png"), pngBytes(QSize(40, 40), QColor(60, 200, 60)));
    m_http->serve(QStringLiteral("/head/student2.png"), pngBytes(QSize(40, 40), QColor(60, 60, 200)));
    m_http->serve(QStringLiteral("/class/3001.png"), pngBytes(QSize(80, 60), QColor(240, 200, 40)));

    QFile road(QStringLiteral(QX_E2E_ROAD_JSON));
    if (!road.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(road.fileName());
        return false;
    }
    QByteArray json = road.readAll();
    json.replace("@HTTP@", m_http->url(QString()).toUtf8());
    json.replace("@TODAY@", QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8());
    m_data = std::make_unique<DemoData>();
    if (!DemoData::fromJson(json, m_data.get(), error))
        return false;
    m_server = std::make_unique<DevServer>(*m_data);
    m_server->setLog([](const std::string &) {});
    if (m_server->start() == 0) {
        *error = QStringLiteral("the account service does not start: %1").arg(m_server->errorString());
        return false;
    }

    nim::NimScript::reset();
    for (const E2EAccount &a : m_accounts) {
        nim::UserNameCard card(a.imAccount());
        card.setName(a.nickname.toStdString());
        nim::NimScript::addAccount(a.imAccount(), m_imPassword, card);
    }
    nim_chatroom::ChatRoomScript::addRoom(roomId(), "数学", account(QStringLiteral("teacher")).imAccount());

    const QByteArray ini = QStringLiteral("[General]\nhost=127.0.0.1\nport=%1\nimPassword=%2\n"
                                          "imAppKey=0123456789abcdef0123456789abcdef\nimDataKey=e2eDataKey\n")
                               .arg(m_server->port())
                               .arg(QString::fromStdString(m_imPassword))
                               .toUtf8();
    if (!writeFile(QStringLiteral("internet.ini"), ini)) {
        *error = QStringLiteral("cannot write internet.ini");
        return false;
    }
    QFile::setPermissions(QStringLiteral("internet.ini"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

void E2EWorld::stop()
{
    if (m_server)
        m_server->stop();
}
