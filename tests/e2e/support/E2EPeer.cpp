/*
 * Plays another lesson participant inside the test process over three channels that share only the
 * account record. The account-service side connects a TCP socket, sends a signature packet, then
 * writes signed protobuf frames and records the type names of the length-prefixed answers. The
 * chat-room side signs in at the scripted IM service once, enters the lesson room and polls the
 * room's inbox and messages. The live-kit side logs into the class channel lazily and publishes a
 * solid-colour I420 picture that a 40 ms timer pushes through the capture factory, or plays a
 * stream into its own widget.
 */
#include "E2EPeer.h"

#include "DevFrames.h"
#include "support/RoomPeerSend.h"

#include "platform/nim/NimClientDef.h"
#include "platform/nim/fake/NimScript.h"
#include "platform/zegoavkit/StreamHub.h"
#include "platform/zegoavkit/VideoCapture.h"

#include <google/protobuf/message.h>

#include <QImage>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <json/json.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// Bad JSON or a non-object gives an empty object, so callers' get() and isMember() calls see
// defaults rather than failing.
Json::Value parsed(const std::string &text)
{
    Json::Value v;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &v, &errors) || !v.isObject())
        return Json::Value(Json::objectValue);
    return v;
}

// One solid I420 picture of a colour, as the publishing side's camera.
class OneColourDevice : public AVE::NullVideoCaptureDevice
{
public:
    // Only stores the client; frames reach it when the factory's tick calls deliver.
    void AllocateAndStart(Client *client) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        this->client = client;
    }
    void StopCapture() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Releasing and clearing under the lock makes any later deliver a no-op.
        if (client)
            client->Release();
        client = nullptr;
    }
    void deliver(const std::vector<char> &frame, const AVE::VideoCaptureFormat &format)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (client)
            client->OnFrame(frame.data(), int(frame.size()), format, ++stamp * 40, 1000);
    }
    std::mutex mutex;
    Client *client = nullptr;
    uint64_t stamp = 0;
};

} // namespace

// Holds the one picture and the current device; tick locks the factory mutex, then the device's,
// always in that order.
class OneColourFactory : public AVE::VideoCaptureFactory
{
public:
    AVE::VideoCaptureDevice *Create(const char *) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Each Create replaces the current device, so only the newest one receives ticks.
        device = new OneColourDevice;
        return device;
    }
    void Destroy(AVE::VideoCaptureDevice *d) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Destroying an older device leaves the current pointer alone.
        if (d == device)
            device = nullptr;
        delete static_cast<OneColourDevice *>(d);
    }
    void setColour(const QColor &c)
    {
        const int w = 320, h = 240;
        const int r = c.red(), g = c.green(), b = c.blue();
        // Integer RGB-to-YUV; white (255,255,255) gives y = (56228 >> 8) + 16 = 235, with u and v
        // both 128.
        const int y = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
        const int u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
        const int v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
        // The whole buffer starts as v; at 320x240 that is 76800 Y bytes plus 2 × 19200 chroma
        // bytes, 115200 in all, and the next two fills overwrite the Y plane and then the U plane,
        // so the last 19200 stay v.
        frame.assign(size_t(w * h + 2 * (w / 2) * (h / 2)), char(v));
        std::fill(frame.begin(), frame.begin() + w * h, char(y));
        std::fill(frame.begin() + w * h, frame.begin() + w * h + (w / 2) * (h / 2), char(u));
        format = AVE::VideoCaptureFormat();
        format.width = w;
        format.height = h;
        format.strides[0] = w;
        format.strides[1] = format.strides[2] = w / 2;
        format.pixel_format = AVE::PIXEL_FORMAT_I420;
    }
    void tick()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (device)
            device->deliver(frame, format);
    }

private:
    std::mutex mutex;
    OneColourDevice *device = nullptr;
    std::vector<char> frame;
    AVE::VideoCaptureFormat format{};
};

E2EPeer::E2EPeer(const E2EAccount &account, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_factory(std::make_unique<OneColourFactory>())
{
    connect(&m_socket, &QTcpSocket::readyRead, this, &E2EPeer::readFrames);
    m_view = std::make_unique<QWidget>();
    m_view->setWindowTitle(m_account.account + QStringLiteral(" (peer view)"));
    m_view->resize(320, 240);
    // The kit sits on the shared stream hub, so streams it publishes can be played by the
    // program's kit and the other way round.
    m_kit = std::make_shared<zegoavkit::LocalKit>(zegoavkit::StreamHub::shared());
    m_kit->SetCallback(&m_events);
    m_kit->SetVideoCaptureFactory(m_factory.get());
    m_pump = new QTimer(this);
    m_pump->setInterval(40);
    // The pump only starts in publish; until then no frames flow.
    connect(m_pump, &QTimer::timeout, this, [this] { m_factory->tick(); });
}

E2EPeer::~E2EPeer()
{
    m_pump->stop();
    if (m_kit) {
        // The capture device goes with its factory, here and now; a logout
        // first would leave it to the kit's thread, which ends with the kit.
        m_kit->SetVideoCaptureFactory(nullptr);
        m_kit->LogoutChannel();
        m_kit->SetCallback(nullptr);
        m_kit.reset();
    }
    m_view.reset();
}

bool E2EPeer::signIn(QString *error)
{
    m_socket.connectToHost(QStringLiteral("127.0.0.1"), E2EWorld::instance().serverPort());
    if (!QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, kEventDeadlineMs)) {
        *error = QStringLiteral("%1 cannot reach the account service").arg(m_account.account);
        return false;
    }
    // The signature comes from the account name alone, so the same peer always signs the same way;
    // send() uses it for every later frame.
    m_signature = DevFrames::signature32("peer-" + m_account.account.toStdString());
    const std::string packet = DevFrames::signaturePacket(m_signature);
    // No answer is awaited here; replies arrive through readFrames.
    m_socket.write(packet.data(), qint64(packet.size()));
    return true;
}

void E2EPeer::send(const google::protobuf::Message &message)
{
    const std::string bytes = DevFrames::frame(m_signature, message);
    m_socket.write(bytes.data(), qint64(bytes.size()));
    m_socket.flush();
}

void E2EPeer::readFrames()
{
    m_buffer += m_socket.readAll();
    // Frames are a 4-byte big-endian length and a body; with 12 bytes buffered and a length of 10
    // the loop waits for 14.
    while (m_buffer.size() >= 4) {
        const std::uint32_t length = DevFrames::readBe32(m_buffer.constData());
        if (m_buffer.size() < int(4 + length))
            return;
        const DevFrames::Decoded d = DevFrames::decodeBody(std::string(m_buffer.constData() + 4, length));
        // A body that fails to decode is recorded as "?" followed by the error, so answers() keeps
        // one entry per frame.
        m_answers.push_back(d.ok ? d.typeName : "?" + d.error);
        m_buffer.remove(0, int(4 + length));
    }
}

bool E2EPeer::enterRoom(QString *error)
{
    const E2EWorld &world = E2EWorld::instance();
    // The IM login and room client are made once and kept for every later enterRoom.
    if (!m_room) {
        nim::NimPeer client = nim::NimScript::peer(id(), nim::kNIMClientTypePC);
        client.login(world.imPassword());
        if (!client.waitForKind("nim_client_login")) {
            *error = QStringLiteral("%1 cannot sign in at the IM service").arg(m_account.account);
            return false;
        }
        m_room = std::make_unique<nim_chatroom::RoomPeer>(client);
    }
    // Only inbox entries added after this point count, so an earlier successful entry cannot
    // satisfy this wait.
    const size_t before = m_room->inbox().size();
    m_room->enterRoom(world.roomId());
    const bool entered = QTest::qWaitFor(
        [&] {
            const std::vector<nim::NimInboxEntry> inbox = m_room->inbox();
            for (size_t i = before; i < inbox.size(); ++i)
                if (inbox[i].kind == "nim_chatroom_reg_enter_cb") {
                    const Json::Value v = parsed(inbox[i].json);
                    // Entry succeeds only on the auth-over step with error code 200; earlier steps
                    // of the same callback are skipped.
                    if (v.get("step", 0).asInt() == nim_chatroom::kNIMChatRoomEnterStepRoomAuthOver
                        && v.get("error_code", 0).asInt() == 200)
                        return true;
                }
            return false;
        },
        kEventDeadlineMs);
    if (!entered) {
        std::string kinds;
        // The error lists every inbox kind with the first 80 characters of its JSON.
        for (const nim::NimInboxEntry &e : m_room->inbox())
            kinds += e.kind + " " + e.json.substr(0, 80) + "; ";
        *error = QStringLiteral("%1 did not enter the room: %2").arg(m_account.account, QString::fromStdString(kinds));
    }
    return entered;
}

void E2EPeer::exitRoom()
{
    if (m_room)
        m_room->exitRoom(E2EWorld::instance().roomId());
}

void E2EPeer::say(const nim_varorudez::RoomPayload &payload)
{
    // Needs a prior enterRoom, which creates m_room; sayRaw, heard, heardEvent, exitedWithReason
    // and notificationCount dereference it the same way.
    peerSend(*m_room, E2EWorld::instance().roomId(), payload);
}

void E2EPeer::sayRaw(int type, const std::string &attach, const std::string &ext)
{
    m_room->sendRoomMsg(E2EWorld::instance().roomId(), type, attach, ext);
}

bool E2EPeer::heard(const std::string &from, const nim_varorudez::RoomPayload &p, int timeoutMs)
{
    return m_room->waitForMessage(
        [&](const nim_chatroom::ChatRoomMessage &m) {
            // Type, attachment and extension must all match exactly.
            return m.from_id == from && m.msg_type == p.type && m.msg_attach == p.attach && m.ext == p.ext;
        },
        timeoutMs);
}

bool E2EPeer::heardText(const std::string &from, const std::string &text, int timeoutMs)
{
    return heard(from, nim_varorudez::ChatRoomProtocol::text(text), timeoutMs);
}

bool E2EPeer::heardEvent(const std::string &from,
                         const std::function<bool(const nim_varorudez::RoomEvent &)> &pred, int timeoutMs)
{
    return m_room->waitForMessage(
        [&](const nim_chatroom::ChatRoomMessage &m) {
            return m.from_id == from && pred(nim_varorudez::ChatRoomProtocol::decode(m));
        },
        timeoutMs);
}

bool E2EPeer::exitedWithReason(int reason, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            // Scans the whole inbox, so an exit reported before this call also counts.
            for (const nim::NimInboxEntry &e : m_room->inbox()) {
                if (e.kind != "nim_chatroom_reg_exit_cb")
                    continue;
                const Json::Value v = parsed(e.json);
                if (v.isMember("reason") && v["reason"].asInt() == reason)
                    return true;
            }
            return false;
        },
        timeoutMs);
}

int E2EPeer::notificationCount(int id, const std::string &target) const
{
    int n = 0;
    // A notification counts once when its id matches and its target list contains target, however
    // often target appears.
    for (const nim_chatroom::ChatRoomNotification &note : m_room->notifications())
        if (note.id == id && std::find(note.target_ids.begin(), note.target_ids.end(), target) != note.target_ids.end())
            ++n;
    return n;
}

bool E2EPeer::loginChannel(QString *error)
{
    // Once in, later calls return at once; a failed login leaves the flag false so the next call
    // retries.
    if (m_inChannel)
        return true;
    // The channel is the class id in decimal, 3001 giving "3001".
    const std::string channel = std::to_string(E2EWorld::instance().classId());
    m_kit->LoginChannel(id().c_str(), m_account.nickname.toStdString().c_str(), channel.c_str(), 0);
    m_inChannel = QTest::qWaitFor([this] { return m_events.has("login 0"); }, kEventDeadlineMs);
    if (!m_inChannel)
        *error = QStringLiteral("%1 cannot log into the channel").arg(m_account.account);
    return m_inChannel;
}

bool E2EPeer::publish(const std::string &streamId, const QColor &colour, QString *error)
{
    if (!loginChannel(error))
        return false;
    // The colour is set before the pump starts, so the first tick carries the new picture.
    m_factory->setColour(colour);
    m_pump->start();
    m_kit->StartPublish("test", streamId.c_str(), "", 0, 0, 0);
    // Success is the kit's "publish 0 <id>" event for this stream.
    if (!QTest::qWaitFor([&] { return m_events.has("publish 0 " + streamId); }, kEventDeadlineMs)) {
        *error = QStringLiteral("%1 cannot publish %2").arg(m_account.account, QString::fromStdString(streamId));
        return false;
    }
    return true;
}

void E2EPeer::stopPublish()
{
    m_kit->StopPublish(0);
    m_pump->stop();
}

bool E2EPeer::play(const std::string &streamId, QString *error)
{
    if (!loginChannel(error))
        return false;
    // The view is shown first so that winId refers to a native window the kit can draw into.
    m_view->show();
    m_kit->SetView(reinterpret_cast<void *>(m_view->winId()), 0);
    m_kit->PlayStream(streamId.c_str(), 0);
    // True here only means the play was asked for; whether frames arrive is checked through
    // viewColour or kitEvents.
    return true;
}

void E2EPeer::stopPlay(const std::string &streamId)
{
    m_kit->StopPlayStream(streamId.c_str());
}

QWidget *E2EPeer::view() const
{
    return m_view.get();
}

QColor E2EPeer::viewColour(double fx, double fy) const
{
    const QImage shot = m_view->grab().toImage();
    // Fractions map onto the last pixel index: fx 0.5 on a 320-wide grab gives column int(0.5 ×
    // 319) = 159.
    return QColor(shot.pixel(int(fx * (shot.width() - 1)), int(fy * (shot.height() - 1))));
}
