#pragma once

// The one world a road runs in: the account service, the IM service with the
// lesson's chat room, the live kit's stream hub, the sound and camera fakes
// and the run folder's files. The program is the only real client; the other
// participants are peers (E2EPeer.h).

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>

class DevServer;
class LoopbackHttpServer;
struct DemoData;

namespace qxaudio {
class FakeAudioBackend;
}
namespace qxcamera {
class FakeCameraBackend;
}

class TappedKit;

struct E2EAccount {
    QString account;
    QString password;
    qint64 userId = 0;
    QString nickname;
    std::string imAccount() const { return std::to_string(userId); }
};

class E2EWorld
{
public:
    static E2EWorld &instance();

    // Before runClient: the live kit, the sound and camera fakes and
    // "systemSetting.ini" (the application does not exist yet).
    void installBeforeClient();
    // Once the application exists: the HTTP fixture, the account service,
    // the IM service with the accounts and the room, and "internet.ini".
    // False with a reason.
    bool startInApplication(QString *error);
    // After the event loop: everything stops.
    void stop();

    DevServer &server() const { return *m_server; }
    quint16 serverPort() const;
    LoopbackHttpServer &http() const { return *m_http; }
    TappedKit &kit() const { return *m_kit; }
    qxcamera::FakeCameraBackend &camera() const { return *m_camera; }

    const E2EAccount &account(const QString &name) const;
    int classId() const { return 3001; }
    qint64 roomId() const { return 5000000001LL; }
    QString className() const;
    const std::string &imPassword() const { return m_imPassword; }

    // "QObject::connect:" warnings seen so far.
    QStringList connectWarnings() const;

private:
    E2EWorld();
    ~E2EWorld();

    std::unique_ptr<DemoData> m_data;
    std::unique_ptr<DevServer> m_server;
    LoopbackHttpServer *m_http = nullptr;
    std::shared_ptr<TappedKit> m_kit;
    std::unique_ptr<qxaudio::FakeAudioBackend> m_audio;
    std::unique_ptr<qxcamera::FakeCameraBackend> m_camera;
    std::string m_imPassword = "e2e-im-secret";
    E2EAccount m_accounts[3];
};
