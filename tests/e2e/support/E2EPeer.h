#pragma once

// Another participant of the lesson, in the program's process: a frame
// client of the account service (never a UserSelf, whose replies would drive
// the program's own objects), an IM client in the lesson's chat room, and a
// live kit of its own on the shared stream hub.

#include "E2EWorld.h"
#include "KitEvents.h"

#include "support/EventDeadline.h"

#include "IMtool/module/ChatRoomProtocol.h"
#include "platform/nim/fake/ChatRoomScript.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace google {
namespace protobuf {
class Message;
}
} // namespace google

class QTimer;
class QWidget;
class OneColourFactory;

class E2EPeer : public QObject
{
    Q_OBJECT
public:
    explicit E2EPeer(const E2EAccount &account, QObject *parent = nullptr);
    ~E2EPeer() override;

    const E2EAccount &account() const { return m_account; }
    std::string id() const { return m_account.imAccount(); }

    // --- account service
    // Connects and signs in; false with a reason.
    bool signIn(QString *error);
    void send(const google::protobuf::Message &message);
    // Type names of the answers read so far.
    std::vector<std::string> answers() const { return m_answers; }

    // --- chat room
    bool enterRoom(QString *error);
    void exitRoom();
    nim_chatroom::RoomPeer &room() { return *m_room; }
    void say(const nim_varorudez::RoomPayload &payload);
    void sayRaw(int type, const std::string &attach, const std::string &ext = std::string());
    // A message received from `from` of exactly this payload, since the
    // peer entered.
    bool heard(const std::string &from, const nim_varorudez::RoomPayload &payload, int timeoutMs = kEventDeadlineMs);
    bool heardText(const std::string &from, const std::string &text, int timeoutMs = kEventDeadlineMs);
    // A message from `from` whose meaning satisfies pred.
    bool heardEvent(const std::string &from, const std::function<bool(const nim_varorudez::RoomEvent &)> &pred,
                    int timeoutMs = kEventDeadlineMs);
    bool exitedWithReason(int reason, int timeoutMs = kEventDeadlineMs);
    // Notifications of this id naming the target, so far.
    int notificationCount(int id, const std::string &target) const;

    // --- live kit
    // Logs into the class channel and publishes a one-colour picture.
    bool publish(const std::string &streamId, const QColor &colour, QString *error);
    void stopPublish();
    // Plays a stream into the peer's own view.
    bool play(const std::string &streamId, QString *error);
    void stopPlay(const std::string &streamId);
    KitEvents &kitEvents() { return m_events; }
    QWidget *view() const;
    // The colour the view shows at a point given as fractions of its size.
    QColor viewColour(double fx, double fy) const;

private:
    void readFrames();
    bool loginChannel(QString *error);

    E2EAccount m_account;
    QTcpSocket m_socket;
    std::string m_signature;
    QByteArray m_buffer;
    std::vector<std::string> m_answers;

    std::unique_ptr<nim_chatroom::RoomPeer> m_room;

    KitEvents m_events;
    std::unique_ptr<OneColourFactory> m_factory;
    std::unique_ptr<QWidget> m_view;
    std::shared_ptr<zegoavkit::LocalKit> m_kit;
    bool m_inChannel = false;
    QTimer *m_pump = nullptr;
};
