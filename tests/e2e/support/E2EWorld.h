#pragma once

// The one world a road runs in: the account service, the IM service with the
// lesson's chat room, the live kit's stream hub, the sound and camera fakes
// and the run folder's files. The program is the only real client; the other
// participants are peers (E2EPeer.h).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>

class DevServer;
class ImServer;
class LoopbackHttpServer;
class RtmpTestServer;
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

    // What a road needs beyond the in-process services; chosen before
    // installBeforeClient.
    struct Options {
        // The IM service reached over TCP, as the local server hosts it for
        // several programs; its refusals are kept (imRefusals()).
        bool imOverTcp = false;
        // The network live kit against a private nginx that refuses every
        // publish (a road with it skips where nginx is missing).
        bool refusingStreamServer = false;
        // The sound server offers no microphone.
        bool noMicrophone = false;
    };
    void setOptions(const Options &options) { m_options = options; }
    const Options &options() const { return m_options; }

    // Before runClient: the live kit, the sound and camera fakes and
    // "systemSetting.ini" (the application does not exist yet).
    void installBeforeClient();
    // Once the application exists: the HTTP fixture, the account service,
    // the IM service with the accounts and the room, and "internet.ini".
    // False with a reason.
    bool startInApplication(QString *error);
    // After the event loop: everything stops, the live kit included.
    void stop();

    DevServer &server() const { return *m_server; }
    quint16 serverPort() const;
    LoopbackHttpServer &http() const { return *m_http; }
    TappedKit &kit() const { return *m_kit; }
    qxcamera::FakeCameraBackend &camera() const { return *m_camera; }

    const E2EAccount &account(const QString &name) const;
    int classId() const { return 3001; }
    qint64 roomId() const { return 5000000001LL; }
    const std::string &imPassword() const { return m_imPassword; }

    // "QObject::connect:" warnings seen so far.
    QStringList connectWarnings() const;
    // The IM service's log lines of refused requests so far (imOverTcp).
    QStringList imRefusals() const;
    // Why the stream server of refusingStreamServer does not run; empty
    // when it runs.
    QString streamServerProblem() const { return m_streamProblem; }

private:
    E2EWorld();
    ~E2EWorld();
    // "internet.ini"'s lines but the account service's address.
    QByteArray serviceLines() const;

    Options m_options;
    quint16 m_imPort = 0;
    quint16 m_rtmpPort = 0;
    std::unique_ptr<ImServer> m_im;
    std::unique_ptr<RtmpTestServer> m_rtmp;
    QString m_streamProblem;
    std::unique_ptr<DemoData> m_data;
    std::unique_ptr<DevServer> m_server;
    LoopbackHttpServer *m_http = nullptr;
    std::shared_ptr<TappedKit> m_kit;
    std::unique_ptr<qxaudio::FakeAudioBackend> m_audio;
    std::unique_ptr<qxcamera::FakeCameraBackend> m_camera;
    std::string m_imPassword = "e2e-im-secret";
    QString m_today; // "yyyy-MM-dd"
    E2EAccount m_accounts[3];
};
