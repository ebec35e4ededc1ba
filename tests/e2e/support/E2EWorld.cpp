#include "E2EWorld.h"

#include "KitEvents.h"

#include "DemoData.h"
#include "DevServer.h"
#include "ImServer.h"
#include "platform_rtmpkit/RtmpTestServer.h"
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
#include <QDir>
#include <QFile>
#include <QSize>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

std::mutex g_chainMutex;
QStringList g_connectWarnings;
std::atomic<QtMessageHandler> g_previousHandler{nullptr};

// Qt's connect warnings carry no source file, and the log file drops lines
// without one: they are kept here, and any of them fails the road. Runs on
// any thread. The log handler serialises with a QMutex, which the thread
// sanitizer cannot see; this lock makes the order of its calls visible.
void connectGuard(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // A line logged from inside the log handler must not wait for itself.
    static thread_local bool inside = false;
    if (inside)
        return;
    inside = true;
    struct Leave {
        ~Leave() { inside = false; }
    } leave;
    std::lock_guard<std::mutex> lock(g_chainMutex);
    if (QtMessageHandler previous = g_previousHandler.load())
        previous(type, context, text);
    if (text.startsWith(QLatin1String("QObject::connect:")))
        g_connectWarnings << text;
}

std::mutex g_imLogMutex;
QStringList g_imRefusals;

// A free port of 127.0.0.1 for a server that starts later, once the
// application exists (the program reads its addresses before that).
quint16 reservePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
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

quint16 E2EWorld::serverPort() const
{
    return m_server ? m_server->port() : 0;
}

QStringList E2EWorld::connectWarnings() const
{
    std::lock_guard<std::mutex> lock(g_chainMutex);
    return g_connectWarnings;
}

QStringList E2EWorld::imRefusals() const
{
    std::lock_guard<std::mutex> lock(g_imLogMutex);
    return g_imRefusals;
}

QByteArray E2EWorld::serviceLines() const
{
    QByteArray lines = "imPassword=" + QByteArray::fromStdString(m_imPassword)
                       + "\nimAppKey=0123456789abcdef0123456789abcdef\nimDataKey=e2eDataKey\n";
    if (m_imPort)
        lines += "imHost=127.0.0.1\nimPort=" + QByteArray::number(m_imPort) + "\n";
    if (m_rtmpPort)
        lines += "streamUrl=rtmp://127.0.0.1:" + QByteArray::number(m_rtmpPort) + "/live\n";
    return lines;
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
    if (!m_options.noMicrophone)
        m_audio->setSources({{"e2e-mic", "E2E Microphone"}});
    m_audio->setSinks({{"e2e-speaker", "E2E Speaker"}});
    m_audio->setGenerator(qxaudio::FakeAudioBackend::Generator::Silence);
    qxaudio::AudioBackend::setInstance(m_audio.get());

    // Read before the program's threads run: local time is not thread-safe
    // to the sanitizers' eyes.
    m_today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));

    m_camera = std::make_unique<qxcamera::FakeCameraBackend>();
    m_camera->setCameraNames({{"e2e-camera", "E2E Camera"}});
    qxcamera::CameraBackend::setInstance(m_camera.get());

    writeFile(QStringLiteral("systemSetting.ini"),
              "[General]\nRemerberPassword=false\nSelfLogin=false\nIsExit=true\nPort=0\n");

    // The IM service and the live kit are chosen from "internet.ini" as the
    // program starts: their addresses are known before their servers run.
    if (m_options.imOverTcp)
        m_imPort = reservePort();
    if (m_options.refusingStreamServer)
        m_rtmpPort = reservePort();
    if (m_imPort || m_rtmpPort) {
        writeFile(QStringLiteral("internet.ini"), "[General]\n" + serviceLines());
        QFile::setPermissions(QStringLiteral("internet.ini"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

bool E2EWorld::startInApplication(QString *error)
{
    // Other threads log meanwhile: for the moment between the two calls
    // their lines go to Qt's default handler rather than nowhere.
    g_previousHandler.store(qInstallMessageHandler(nullptr));
    qInstallMessageHandler(connectGuard);
    // What this thread logged so far comes before any later line of another.
    { std::lock_guard<std::mutex> lock(g_chainMutex); }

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
    json.replace("@TODAY@", m_today.toUtf8());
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

    if (m_imPort) {
        m_im = std::make_unique<ImServer>();
        m_im->setLog([](const std::string &line) {
            if (line.find("refused") == std::string::npos)
                return;
            std::lock_guard<std::mutex> lock(g_imLogMutex);
            g_imRefusals << QString::fromStdString(line);
        });
        if (m_im->start(m_imPort) != m_imPort) {
            *error = QStringLiteral("the IM service does not listen on %1: %2").arg(m_imPort).arg(m_im->errorString());
            return false;
        }
    }
    if (m_rtmpPort) {
        m_rtmp = std::make_unique<RtmpTestServer>();
        m_streamProblem = m_rtmp->start(QDir::current().filePath(QStringLiteral("rtmp")), m_rtmpPort, true);
    }

    const QByteArray ini = "[General]\nhost=127.0.0.1\nport=" + QByteArray::number(m_server->port()) + "\n"
                           + serviceLines();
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
    if (m_im)
        m_im->stop();
    if (m_rtmp)
        m_rtmp->stop();
    // The program let go of the kit as it ended; the world's hold is the
    // last, and the kit's thread must end with it, as it does in the
    // program, rather than report on while the process unwinds.
    m_kit.reset();
}
