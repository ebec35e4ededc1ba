/*
 * Test harness for a client session. SessionRecorder subscribes to a UserSelf's signals and
 * records counts and payloads. SessionTest starts a local server, writes an ini pointing at it,
 * and builds a UserSelf wired to a RecordingPeers and to that recorder, so SetUp must run before
 * connectOnly or connectAndLogin, which start the session and wait on the recorder's counters.
 * fillRequired uses protobuf reflection to give unset required scalar fields a zero-like value. It
 * recurses into present or required submessages and into existing repeated elements, so the
 * message passes required-field checks when parsed.
 */
#include "SessionTestSupport.h"

#include "Common/CrossThread.h"
#include "InformationHanding/SystemInformation.h"

#include <QFile>

SessionRecorder::SessionRecorder(UserSelf *s, RecordingPeers *peers) : m_peers(peers)
{
    // Called before any connection below, so the ClientProtocol argument types are registered when
    // signals carrying them are delivered.
    ClientProtocol::registerMetaTypes();
    CrossThread::connect(s, SIGNAL(signal_connected()), this, SLOT(onConnectedSlot()));
    CrossThread::connect(s, SIGNAL(Signal_LoginSuccess()), this, SLOT(onLoginSuccess()));
    CrossThread::connect(s, SIGNAL(Signal_HaveLoadedAllClassrooms()), this, SLOT(onLoaded()));
    CrossThread::connect(s, SIGNAL(Signal_ErrorWarm(ClientProtocol::ERRORCODE)), this,
                         SLOT(onError(ClientProtocol::ERRORCODE)));
    // Unlike the others, these two signals use QObject::connect directly, so Qt's default
    // connection type applies to them.
    connect(s, SIGNAL(Signal_SyncErrorWarm(ClientProtocol::ERRORCODE)), this, SLOT(onSyncError(ClientProtocol::ERRORCODE)));
    connect(s, SIGNAL(Signal_ErrorLoginOut(ClientProtocol::ERRORCODE)), this, SLOT(onLoginOut(ClientProtocol::ERRORCODE)));
    CrossThread::connect(s, SIGNAL(Signal_classStatusChange(ClientProtocol::ClassRoomStatus)), this,
                         SLOT(onStatus(ClientProtocol::ClassRoomStatus)));
    CrossThread::connect(s, SIGNAL(signal_publicInfo(ClientProtocol::ClassroomIdentify &)), this,
                         SLOT(onPublic(ClientProtocol::ClassroomIdentify &)));
    CrossThread::connect(s, SIGNAL(Signal_JoinClass(ClientProtocol::ClassroomIdentify)), this,
                         SLOT(onJoin(ClientProtocol::ClassroomIdentify)));
    CrossThread::connect(s, SIGNAL(Signal_inStreamMedia(QString)), this, SLOT(onStream(QString)));
    CrossThread::connect(s, SIGNAL(signal_reportClassOver()), this, SLOT(onClassOver()));
    CrossThread::connect(s, SIGNAL(signal_closeClassHall()), this, SLOT(onCloseHall()));
    CrossThread::connect(s, SIGNAL(signal_ChatRoomMicListCallBack(qint64, ChatRoomMemberList)), this,
                         SLOT(onMicList(qint64, ChatRoomMemberList)));
    CrossThread::connect(s, SIGNAL(signal_sendCurrentOnWheatFromSer(qint64, bool, std::string)), this,
                         SLOT(onWheatText(qint64, bool, std::string)));
}

void SessionRecorder::onConnectedSlot()
{
    check();
    // The count rises before the hook runs, so the hook sees the new value; connectOnly compares
    // it with the value taken before StartConnect.
    ++connected;
    if (onConnected)
        onConnected();
}

void SessionRecorder::onJoin(ClientProtocol::ClassroomIdentify c)
{
    check();
    joined.push_back(c);
    // Keeps one entry per join, aligned with joined: the number of enterChatRoom calls the peers
    // had seen at that moment, or 0 when no peers were given.
    chatEntersAtJoin.push_back(m_peers ? m_peers->calls(QStringLiteral("enterChatRoom")).size() : 0);
}

void SessionTest::SetUp()
{
    QxTempDirTest::SetUp();
    // A zero return from start fails the setup.
    ASSERT_NE(server.start(), 0);
    SystemInformation::instance()->Port = 0;
    // Port is cleared and the server's real port written into the ini, e.g. "port=40123" if the
    // server bound 40123.
    writeIni(QStringLiteral("port=%1").arg(server.port()));
    peers = std::make_shared<RecordingPeers>();
    session = std::make_shared<UserSelf>();
    // The same RecordingPeers goes to the session and, below, to the recorder, so calls made by
    // the session can be read back in the tests.
    session->setPeers(peers);
    SessionTimings t;
    // A login reply is work of the machine: no false time-out on a slow one.
    // The tests of the time-out set a short one of their own.
    t.loginReplyMs = kEventDeadlineMs;
    // A 100 ms reconnect tick keeps reconnection attempts frequent within one test's wait.
    t.reconnectTickMs = 100;
    session->setTimings(t);
    session->RegisterCallbacks();
    // The recorder is built after RegisterCallbacks and before any connect, so it sees every
    // signal of the session.
    rec = std::make_unique<SessionRecorder>(session.get(), peers.get());
}

void SessionTest::TearDown()
{
    // Teardown runs in reverse of SetUp: network down first, then the recorder, the session and
    // finally the server.
    session->shutdownNetwork();
    rec.reset();
    session.reset();
    server.stop();
    QxTempDirTest::TearDown();
}

void SessionTest::writeIni(const QString &portLine)
{
    QFile f(QStringLiteral("internet.ini"));
    // Truncate drops an earlier file's content. On failure ASSERT_TRUE only returns from writeIni,
    // not from the test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QString text = QStringLiteral("[General]\n");
    // An empty portLine writes an ini with no port entry at all.
    if (!portLine.isEmpty())
        text += portLine + QLatin1Char('\n');
    text += QStringLiteral("host=127.0.0.1\nimPassword=im-test-secret\n");
    f.write(text.toUtf8());
}

bool SessionTest::connectOnly()
{
    const int before = rec->connected;
    if (!session->StartConnect())
        return false;
    // Both sides must see the connection: the recorder's signal count must rise past the snapshot,
    // and the server must accept within the deadline.
    return waitUntil([&] { return rec->connected > before; }) && server.waitForConnection(kEventDeadlineMs) != 0;
}

bool SessionTest::connectAndLogin(const QString &account, const QString &password)
{
    if (!connectOnly())
        return false;
    ClientProtocol::LoginInformation info;
    info.account = account;
    info.pswd = password;
    session->RequstLogin(info);
    // Login counts as done only when the classrooms have loaded and the state is kLoggedIn. It
    // returns false if the connect fails or either wait times out.
    return waitUntil([&] { return rec->loaded > 0 && session->loginState() == UserSelf::kLoggedIn; });
}

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

void fillRequired(google::protobuf::Message *m)
{
    using namespace google::protobuf;
    const Descriptor *d = m->GetDescriptor();
    const Reflection *r = m->GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor *f = d->field(i);
        // Repeated scalars are left alone; for repeated messages only the elements already present
        // are filled, and none are added.
        if (f->is_repeated()) {
            if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE)
                for (int k = 0; k < r->FieldSize(*m, f); ++k)
                    fillRequired(r->MutableRepeatedMessage(m, f, k));
            continue;
        }
        if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            // An absent optional submessage stays absent; a required one is created by
            // MutableMessage and then filled.
            if (r->HasField(*m, f) || f->is_required())
                fillRequired(r->MutableMessage(m, f));
            continue;
        }
        // Values that are already set are kept.
        if (!f->is_required() || r->HasField(*m, f))
            continue;
        switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: r->SetInt32(m, f, 0); break;
        case FieldDescriptor::CPPTYPE_INT64: r->SetInt64(m, f, 0); break;
        case FieldDescriptor::CPPTYPE_UINT32: r->SetUInt32(m, f, 0); break;
        case FieldDescriptor::CPPTYPE_UINT64: r->SetUInt64(m, f, 0); break;
        case FieldDescriptor::CPPTYPE_BOOL: r->SetBool(m, f, false); break;
        case FieldDescriptor::CPPTYPE_STRING: r->SetString(m, f, std::string()); break;
        // Enums take their declared default rather than 0, since 0 need not be a valid value of
        // the enum.
        case FieldDescriptor::CPPTYPE_ENUM: r->SetEnum(m, f, f->default_value_enum()); break;
        case FieldDescriptor::CPPTYPE_DOUBLE: r->SetDouble(m, f, 0); break;
        case FieldDescriptor::CPPTYPE_FLOAT: r->SetFloat(m, f, 0); break;
        default: break;
        }
    }
}
