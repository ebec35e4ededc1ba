#pragma once

// The value records that the server links hand to the windows, and the error
// codes they report. Every user, lecturer, live and chat-room id is 64-bit.

#include "Common/LessonUser.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

#include <string>
#include <vector>

// The program's integer type names.
typedef qint64 INTUSERID;   // a user id
typedef int INTCLASSID;     // a class id
typedef qint64 INTTIME;     // a duration or time stamp in seconds

namespace ClientProtocol {

// Failures that the server links report. The values travel in signals and
// the login window keys its texts on them, so they never change.
enum ERRORCODE {
    MsgError = 0,                    // login refused: the server could not reach its data centre
    AccountOrPasswordError = 1,      // login refused: wrong account or password
    UserCenterSystemExceptions = 2,  // login refused: failure of the user centre
    UpdateVersion = 3,               // login refused: client version too old
    Reserved4 = 4,
    Reserved5 = 5,
    EnterClassFailed = 6,
    ConnectFailed = 7,               // connect failed or did not complete within 3 s
    LoginElsewhere = 8,              // the account logged in on another machine
    ServerRefused = 9,               // connection refused, or invalid network name
    LoginTimeOut = 10,               // the system timed the connect out, or no login reply in 30 s
    CourseNotBought = 11,
    UnknownError = 12,               // login refused for another reason
    ImRegisterFailed = 13,           // the server would not create the IM account
    LinkLost = 14,                   // the server closed or reset the link
    LoginFail = 15,                  // login refused: the login failed
    UserDataFailed = 16              // the user-data reply reported a failure
};

// The function switches of a lesson, each 1 for on and 0 for off.
struct FunctionSwitch {
    int camera = 0;
    int whiteBoard = 0;
    int screenShare = 0;
    int gag = 0;
    int rowOfWheat = 0;
};

// One node of a lesson (for a public course: one chapter).
struct LessonPropertyInfo {
    int id = 0;
    QString name;
    QString startTime;
    QString endTime;
};

// One class of the user or one public course and, while a lesson is entered,
// that lesson's state.
struct ClassroomIdentify {
    qint64 userid = 0;
    int ClassID = 0;
    QString CourseName;
    QString ClassName;
    QString icon;
    QString briefing;
    QList<LessonPropertyInfo> NodeList;
    QString flowUrl;
    qint64 ChatRoomId = 0;
    int enterStatus = 100;   // 100 nothing requested, 1 enter requested, 3 entered, 0 leave requested
    int ClassStatus = 100;
    QString TeacherId;
    int power = 0;           // 1: the user teaches the class
    int freetype = 0;
    bool flag = false;
    QString startTime;
    QString endTime;
    QString createTime;
    FunctionSwitch functionSwitch;
};

// The status of one class from the heartbeat reply.
struct ClassRoomStatus {
    int ClassID = 0;
    int OnlineNum = 0;
    int status = 0;
    QString CourseName;
    QString extra;
};

// The argument of the login and logout request.
struct LoginInformation {
    qint64 userid = 0;
    QString account;
    QString pswd;
    QString ip;
    QString ip_home;
    int change_time = 0;
    int login_dev_type = 0;
    int login_type = 0;      // 0 login, 1 logout
};

// One lesson member: LessonUserInfo, in Common/LessonUser.h.

// The running lesson.
struct LessoningData {
    qint64 lecturer = 0;
    QString about_lecturer;
    QString start_time;
    int function_code = 0;
    bool flag = false;
    QString new_topic;
};

// The chat settings of a lesson; the defaults are those of the class service.
struct LessonSetting {
    bool is_disable_message = false;
    int interval_duration = 0;
    int enable_message_time = 0;
    bool is_disable_flower = false;
    int giveup_mic_duration = 600;
};

struct StreamMediaInfo {
    qint64 live_id = 0;
    QString media_access_address;
};

// A chat message with its embedded pictures (key to picture text).
struct Msg {
    QString text;
    QMap<int, QString> img_infos;
};

// A member barred from the class.
struct DisableIDUserInfo {
    qint64 user_id = 0;
    QString nick;
    QString start_time;      // "yyyy-MM-dd hh:mm:ss"
};

// Named in signal signatures only.
struct DisableIPUserInfo {
};

struct CourseConnInfo {
};

// One member of an IM group: five texts and two flags.
struct GroupMemberInfo {
    QString accid;
    QString nickname;
    QString icon;
    QString remark;
    QString role;
    bool isOwner = false;
    bool isMuted = false;
};

// One IM group as the contact windows see it.
struct Groupinfo {
    QString field0;      // carried along, read by nobody
    QString name;        // the group row's first line
    QString brief;       // the group row's second line
    QString field3;      // read by nobody
    QString iconKey;     // key of the cached icon in "./GroupIcon"
    QString ownerId;     // the owner's user id in decimal
    QList<GroupMemberInfo> members;
};

// One friend: head-image URL, nickname, signature, IM account, remark.
struct Friendinfo {
    QString icon;
    QString nickname;
    QString signature;
    QString accid;
    QString remark;
};

// The addresses of one published stream (UTF-8 bytes).
struct StreamUrls {
    std::string rtmpUrl;
    std::string flvUrl;
    std::string hlsUrl;
};

// Registers every record above (and the list typedefs below) with Qt's
// meta-type system under the names that text-based connections use. Safe to
// call from any thread, any number of times.
void registerMetaTypes();

} // namespace ClientProtocol

// The user's role in a class as the lesson window keeps it (from
// ClassroomIdentify::power). Not the class service's protocol::UserRoleType,
// which orders assistant and teacher the other way round.
enum class ClassRole { Student = 0, Teacher = 1, Assistant = 2 };

// The names the account session's signals are declared with. List-typed
// parameters go through one typedef each so that SIGNAL()/SLOT() texts match.
typedef ClientProtocol::ClassroomIdentify Classroom;
typedef ClientProtocol::StreamUrls StreamUrls;
typedef QList<ClientProtocol::ClassroomIdentify> ClassroomList;
typedef std::vector<Classroom> ClassroomVector;
typedef QList<ClientProtocol::Friendinfo> FriendinfoList;
typedef QList<ClientProtocol::DisableIDUserInfo> DisableIDUserList;
typedef QList<ClientProtocol::DisableIPUserInfo> DisableIPUserList;
// LessonUserMap (the lesson's members by id) is in Common/LessonUser.h.

Q_DECLARE_METATYPE(ClientProtocol::ERRORCODE)
Q_DECLARE_METATYPE(ClientProtocol::FunctionSwitch)
Q_DECLARE_METATYPE(ClientProtocol::LessonPropertyInfo)
Q_DECLARE_METATYPE(ClientProtocol::ClassroomIdentify)
Q_DECLARE_METATYPE(ClientProtocol::ClassRoomStatus)
Q_DECLARE_METATYPE(ClientProtocol::LoginInformation)
Q_DECLARE_METATYPE(ClientProtocol::LessonUserInfo)
Q_DECLARE_METATYPE(ClientProtocol::LessoningData)
Q_DECLARE_METATYPE(ClientProtocol::LessonSetting)
Q_DECLARE_METATYPE(ClientProtocol::StreamMediaInfo)
Q_DECLARE_METATYPE(ClientProtocol::Msg)
Q_DECLARE_METATYPE(ClientProtocol::DisableIDUserInfo)
Q_DECLARE_METATYPE(ClientProtocol::DisableIPUserInfo)
Q_DECLARE_METATYPE(ClientProtocol::CourseConnInfo)
Q_DECLARE_METATYPE(ClientProtocol::Friendinfo)
Q_DECLARE_METATYPE(ClientProtocol::Groupinfo)
Q_DECLARE_METATYPE(ClientProtocol::StreamUrls)
Q_DECLARE_METATYPE(ClassroomVector)
Q_DECLARE_METATYPE(FriendinfoList)
Q_DECLARE_METATYPE(DisableIDUserList)
Q_DECLARE_METATYPE(DisableIPUserList)
Q_DECLARE_METATYPE(LessonUserMap)
