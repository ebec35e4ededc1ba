#pragma once

// Shared by the session tests: a recording SessionPeers, a recorder of the
// session's signals (connected as windows connect them), and a fixture with
// a devserver, "internet.ini" pointing at it and a fresh session.

#include "CommunicationWithServer/SessionPeers.h"
#include "CommunicationWithServer/UserSelf.h"
#include "DevServer.h"
#include "support/QxTestEnv.h"

#include <QObject>
#include <QStringList>
#include <QThread>

#include <mutex>
#include <thread>
#include <vector>

class RecordingPeers : public SessionPeers
{
public:
    struct Call {
        QString name;
        QStringList args;
        std::thread::id thread;
    };

    void imLogin(const QString &account, const QString &password) override { add("imLogin", {account, password}); }
    void enterChatRoom(qint64 roomId) override { add("enterChatRoom", {QString::number(roomId)}); }
    void setAvUser(const QString &idText, const QString &name) override { add("setAvUser", {idText, name}); }
    void setSelfNameCard(const SelfNameCardFields &f) override
    {
        add("setSelfNameCard", {f.name, f.mail, f.mobile, f.signature, f.icon, QString::number(f.gender)});
    }

    std::vector<Call> calls(const QString &name = QString()) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Call> out;
        for (const Call &c : m_calls)
            if (name.isEmpty() || c.name == name)
                out.push_back(c);
        return out;
    }

private:
    void add(const char *name, QStringList args)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back({QString::fromLatin1(name), std::move(args), std::this_thread::get_id()});
    }
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// Lives on the GUI thread; every slot runs there.
class SessionRecorder : public QObject
{
    Q_OBJECT
public:
    explicit SessionRecorder(UserSelf *session, RecordingPeers *peers = nullptr);

    int connected = 0;
    int loginSuccess = 0;
    int loaded = 0;
    int closeHall = 0;
    int classOver = 0;
    std::vector<int> errors;
    std::vector<int> syncErrors;
    std::vector<int> loginOut;
    std::vector<ClientProtocol::ClassRoomStatus> statuses;
    std::vector<ClientProtocol::ClassroomIdentify> publicInfos;
    std::vector<ClientProtocol::ClassroomIdentify> joined;
    std::vector<std::size_t> chatEntersAtJoin;
    QStringList streams;
    std::vector<std::pair<qint64, ChatRoomMemberList>> micLists;
    std::vector<std::pair<qint64, std::string>> onWheat;
    bool offGuiThread = false;
    // Run inside signal_connected's slot (the login window sends its login).
    std::function<void()> onConnected;

    int total() const
    {
        return connected + loginSuccess + loaded + closeHall + classOver + int(errors.size() + syncErrors.size()
               + loginOut.size() + statuses.size() + publicInfos.size() + joined.size() + streams.size()
               + micLists.size() + onWheat.size());
    }

public slots:
    void onConnectedSlot();
    void onLoginSuccess() { check(); ++loginSuccess; }
    void onLoaded() { check(); ++loaded; }
    void onError(ClientProtocol::ERRORCODE c) { check(); errors.push_back(c); }
    void onSyncError(ClientProtocol::ERRORCODE c) { check(); syncErrors.push_back(c); }
    void onLoginOut(ClientProtocol::ERRORCODE c) { check(); loginOut.push_back(c); }
    void onStatus(ClientProtocol::ClassRoomStatus s) { check(); statuses.push_back(s); }
    void onPublic(ClientProtocol::ClassroomIdentify &c) { check(); publicInfos.push_back(c); }
    void onJoin(ClientProtocol::ClassroomIdentify c);
    void onStream(QString url) { check(); streams << url; }
    void onClassOver() { check(); ++classOver; }
    void onCloseHall() { check(); ++closeHall; }
    void onMicList(qint64 room, ChatRoomMemberList list) { check(); micLists.emplace_back(room, list); }
    void onWheatText(qint64 room, bool, std::string id) { check(); onWheat.emplace_back(room, id); }

private:
    void check()
    {
        if (QThread::currentThread() != thread())
            offGuiThread = true;
    }
    RecordingPeers *m_peers;
};

class SessionTest : public QxTempDirTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes "internet.ini" as scripts/run.sh does, plus the IM password.
    void writeIni(const QString &portLine);
    // Connects, then logs in with the account; true once the class lists
    // arrived.
    bool connectAndLogin(const QString &account, const QString &password);
    bool connectOnly();
    // Waits (delivering events) until pred holds.
    template <typename Pred>
    bool waitUntil(Pred pred, int ms = kEventDeadlineMs);

    DevServer server;
    std::shared_ptr<RecordingPeers> peers;
    std::shared_ptr<UserSelf> session;
    std::unique_ptr<SessionRecorder> rec;
};

#include <QTest>

template <typename Pred>
bool SessionTest::waitUntil(Pred pred, int ms)
{
    return eventually(pred, ms);
}

namespace google {
namespace protobuf {
class Message;
}
} // namespace google
// Sets every required field still missing (also in nested messages) to its
// default, so that a test builds only the fields it is about.
void fillRequired(google::protobuf::Message *message);
