// The link records and the profile record: defaults, value semantics, and
// the trip through queued signals.

#include "RecordSignals.h"

#include "CommunicationWithServer/ClientProtocol.h"
#include "CommunicationWithServer/User.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace ClientProtocol;

// The two status fields start at 100, while the numeric ids, power and free type start at 0; the
// expectations below pin each default.
TEST(Records, DefaultClassroomIdentify)
{
    const ClassroomIdentify c;
    EXPECT_EQ(c.enterStatus, 100);
    EXPECT_EQ(c.ClassStatus, 100);
    EXPECT_EQ(c.userid, 0);
    EXPECT_EQ(c.ClassID, 0);
    EXPECT_EQ(c.ChatRoomId, 0);
    EXPECT_EQ(c.power, 0);
    EXPECT_EQ(c.freetype, 0);
    EXPECT_FALSE(c.flag);
    EXPECT_TRUE(c.CourseName.isEmpty() && c.ClassName.isEmpty() && c.icon.isEmpty() && c.briefing.isEmpty()
                && c.flowUrl.isEmpty() && c.TeacherId.isEmpty() && c.startTime.isEmpty() && c.createTime.isEmpty());
    EXPECT_TRUE(c.NodeList.isEmpty());
    const FunctionSwitch &s = c.functionSwitch;
    // Adding the five switches checks them in one expectation.
    EXPECT_EQ(s.camera + s.whiteBoard + s.screenShare + s.gag + s.rowOfWheat, 0);

    // Defaults of the smaller records: a mic give-up duration of 600, role 0, is_banner false, and
    // empty friend text.
    EXPECT_EQ(LessonSetting().giveup_mic_duration, 600);
    EXPECT_EQ(LessonUserInfo().user_role, 0);
    EXPECT_FALSE(LessonUserInfo().is_banner);
    const Friendinfo f;
    EXPECT_TRUE(f.icon.isEmpty() && f.nickname.isEmpty() && f.signature.isEmpty() && f.accid.isEmpty()
                && f.remark.isEmpty());
}

TEST(Records, ErrorCodeValuesAreFixed)
{
    // Each enumerator is paired with its fixed integer, 0 through 16, so inserting or reordering
    // one breaks this table; the sizeof check pins the enum's storage at 4 bytes.
    const std::pair<ERRORCODE, int> table[] = {
        {MsgError, 0}, {AccountOrPasswordError, 1}, {UserCenterSystemExceptions, 2}, {UpdateVersion, 3},
        {Reserved4, 4}, {Reserved5, 5}, {EnterClassFailed, 6}, {ConnectFailed, 7}, {LoginElsewhere, 8},
        {ServerRefused, 9}, {LoginTimeOut, 10}, {CourseNotBought, 11}, {UnknownError, 12},
        {ImRegisterFailed, 13}, {LinkLost, 14}, {LoginFail, 15}, {UserDataFailed, 16}};
    for (const auto &row : table)
        EXPECT_EQ(int(row.first), row.second);
    EXPECT_EQ(sizeof(ERRORCODE), 4u);
}

TEST(Records, CopiesOwnTheirNodesAndKeep64BitIds)
{
    ClassroomIdentify a;
    // 2^31 + 12345 = 2147495993 does not fit a signed 32-bit int, and 5000000000 exceeds even an
    // unsigned one, so any narrowing on copy or assignment would change these values.
    a.ChatRoomId = (qint64(1) << 31) + 12345; // above 2^31
    a.userid = qint64(5000000000);
    for (int i = 1; i <= 3; ++i)
        a.NodeList << LessonPropertyInfo{i, QStringLiteral("第%1课").arg(i), QString(), QString()};
    a.functionSwitch.gag = 1;

    // Qt containers are implicitly shared, so the copy starts on the same node data; the append
    // and rename below must detach it and leave a's three nodes and first name as they were.
    ClassroomIdentify copy(a);
    copy.NodeList << LessonPropertyInfo{4, QStringLiteral("加课"), QString(), QString()};
    copy.NodeList[0].name = QStringLiteral("改");
    EXPECT_EQ(a.NodeList.size(), 3);
    EXPECT_EQ(a.NodeList[0].name, QStringLiteral("第1课"));
    EXPECT_EQ(copy.NodeList.size(), 4);
    EXPECT_EQ(copy.ChatRoomId, a.ChatRoomId);
    EXPECT_EQ(copy.functionSwitch.gag, 1);

    ClassroomIdentify assigned;
    // Copy assignment must carry the 64-bit ids and the node list just as the copy constructor
    // does.
    assigned = a;
    EXPECT_EQ(assigned.ChatRoomId, (qint64(1) << 31) + 12345);
    EXPECT_EQ(assigned.userid, qint64(5000000000));
    EXPECT_EQ(assigned.NodeList.size(), 3);

    // A default record placed over a used one resets every field.
    assigned = ClassroomIdentify();
    EXPECT_EQ(assigned.enterStatus, 100);
    EXPECT_EQ(assigned.ChatRoomId, 0);
    EXPECT_TRUE(assigned.NodeList.isEmpty());
    EXPECT_EQ(assigned.functionSwitch.gag, 0);
}

TEST(Records, TravelThroughQueuedTextConnections)
{
    // Queued connections copy their arguments through Qt's meta-type system, so the record types
    // are registered before any connect or emit.
    registerMetaTypes();
    RecordEmitter emitter;
    RecordSink sink;
    // The SIGNAL and SLOT macros match signatures as text, so these strings must spell the types
    // as the declarations do, namespace included; connect returns false on a mismatch.
    ASSERT_TRUE(QObject::connect(&emitter, SIGNAL(joined(ClientProtocol::ClassroomIdentify)), &sink,
                                 SLOT(takeJoined(ClientProtocol::ClassroomIdentify)), Qt::QueuedConnection));
    ASSERT_TRUE(QObject::connect(&emitter, SIGNAL(failed(ClientProtocol::ERRORCODE)), &sink,
                                 SLOT(takeFailed(ClientProtocol::ERRORCODE)), Qt::QueuedConnection));
    ASSERT_TRUE(QObject::connect(&emitter, SIGNAL(speaker(User, bool)), &sink, SLOT(takeSpeaker(User, bool)),
                                 Qt::QueuedConnection));
    ASSERT_TRUE(QObject::connect(&emitter, SIGNAL(members(LessonUserMap)), &sink, SLOT(takeMembers(LessonUserMap)),
                                 Qt::QueuedConnection));

    ClassroomIdentify c;
    c.ClassID = 1001;
    c.ChatRoomId = qint64(4000000001);
    LessonUserMap map;
    map.insert(qint64(6000000000), LessonUserInfo{qint64(6000000000), QStringLiteral("甲"), QString(), 2, true});
    emit emitter.joined(c);
    emit emitter.failed(LinkLost);
    emit emitter.speaker(User(qint64(7000000000), QStringLiteral("老师"), QString()), true);
    emit emitter.members(map);
    c.ChatRoomId = 0; // the queued copy must not see this
    // The four emits only posted events; this call delivers them here, after c was changed, so the
    // joined slot shows whether it received its own copy.
    QCoreApplication::processEvents();

    // One increment per slot call: all four queued calls arrived.
    EXPECT_EQ(sink.count, 4);
    EXPECT_EQ(sink.joined.ChatRoomId, qint64(4000000001));
    EXPECT_EQ(sink.failed, LinkLost);
    EXPECT_EQ(sink.speaker.id(), qint64(7000000000));
    EXPECT_TRUE(sink.speakerOn);
    ASSERT_TRUE(sink.members.contains(qint64(6000000000)));
    EXPECT_EQ(sink.members.value(qint64(6000000000)).user_role, 2);
}

TEST(UserRecord, Defaults)
{
    const User u;
    EXPECT_EQ(u.id(), 0);
    // A default user carries this fixed birthday text rather than an empty one.
    EXPECT_EQ(u.birthday(), QStringLiteral("1991-11-27"));
    EXPECT_TRUE(u.name().isEmpty() && u.nickname().isEmpty() && u.icon().isEmpty() && u.mail().isEmpty()
                && u.mobile().isEmpty() && u.zodiac().isEmpty() && u.sex().isEmpty() && u.qq().isEmpty()
                && u.idText().isEmpty() && u.dl_url().isEmpty());
    EXPECT_TRUE(u.friendList().isEmpty());
    EXPECT_EQ(u.identity(), 0);

    // The three-argument constructor sets id, name and icon and leaves the birthday at its
    // default; a negative id is stored as given.
    const User member(-5, QStringLiteral("小明"), QStringLiteral("http://x/y.png"));
    EXPECT_EQ(member.id(), qint64(-5));
    EXPECT_EQ(member.name(), QStringLiteral("小明"));
    EXPECT_EQ(member.icon(), QStringLiteral("http://x/y.png"));
    EXPECT_EQ(member.birthday(), QStringLiteral("1991-11-27"));
    // 2^40 = 1099511627776 checks that the constructor keeps a 64-bit id.
    EXPECT_EQ(User(qint64(1) << 40, QString(), QString()).id(), qint64(1) << 40);
}

TEST(UserRecord, SetBirthdayKeepsTheOldValueForNoText)
{
    // A null string, an empty string and exactly "--" leave the default birthday; the two other
    // rows, even "---", replace it.
    const struct {
        QString given;
        QString expected;
    } table[] = {
        {QString(), QStringLiteral("1991-11-27")},
        {QStringLiteral(""), QStringLiteral("1991-11-27")},
        {QStringLiteral("--"), QStringLiteral("1991-11-27")},
        {QStringLiteral("2000-01-02"), QStringLiteral("2000-01-02")},
        {QStringLiteral("---"), QStringLiteral("---")},
    };
    for (const auto &row : table) {
        User u;
        u.setBirthday(row.given);
        EXPECT_EQ(u.birthday(), row.expected) << row.given.toStdString();
    }
}

TEST(UserRecord, CopiesOwnTheirFriends)
{
    User a;
    FriendinfoList friends;
    for (int i = 0; i < 3; ++i)
        friends << Friendinfo{QString(), QStringLiteral("友%1").arg(i), QString(), QString::number(10000 + i), QString()};
    a.setFriendList(friends);
    // b starts as a copy of a; setting b's longer list must leave a's three friends and their
    // accid values untouched.
    User b = a;
    FriendinfoList more = b.friendList();
    more << Friendinfo();
    b.setFriendList(more);
    EXPECT_EQ(a.friendList().size(), 3);
    EXPECT_EQ(b.friendList().size(), 4);
    EXPECT_EQ(a.friendList().at(2).accid, QStringLiteral("10002"));
}
