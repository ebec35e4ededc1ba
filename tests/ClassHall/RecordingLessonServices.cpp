#include "RecordingLessonServices.h"

#include "IMtool/callback/chatroom_callback.h"
#include "IMtool/callback/user_callback.h"
#include "IMtool/module/nim_client_chatroom.h"

#include <QDir>

namespace {
std::string n(qint64 value)
{
    return std::to_string(value);
}
} // namespace

bool RecordingMediaRole::DeleteMediaServer()
{
    m_log.add("DeleteMediaServer", {m_kind});
    return true;
}

bool RecordingMediaRole::ScreenShareStart(unsigned int mode, QWidget *)
{
    m_log.add("ScreenShareStart", {m_kind, n(mode)});
    return true;
}

bool RecordingMediaRole::ScreenShareStop()
{
    m_log.add("ScreenShareStop", {m_kind});
    return true;
}

void RecordingMediaRole::setParam(int value)
{
    m_log.add("setParam", {m_kind, n(value)});
}

void RecordingMediaRole::setParam2(int value)
{
    m_log.add("setParam2", {m_kind, n(value)});
}

bool RecordingMediaRole::CameraStart(QWidget *)
{
    m_log.add("CameraStart", {m_kind});
    return true;
}

bool RecordingMediaRole::CameraStop()
{
    m_log.add("CameraStop", {m_kind});
    return true;
}

void RecordingMediaRole::setId(int classId)
{
    m_log.add("setId", {m_kind, n(classId)});
}

void RecordingMediaRole::setParams(int a, int b)
{
    m_log.add("setParams", {m_kind, n(a), n(b)});
}

RecordingLessonServices::RecordingLessonServices(CallLog &log)
    : chatRoom(nim_varorudez::ChatRoomCallback::GetInstance())
    , user(nim_varorudez::UserCallback::GetInstance())
    , baseRole(log, "none")
    , studentRole(log, "student")
    , teacherRole(log, "teacher")
    , current(&baseRole)
    , m_log(log)
{
}

RecordingLessonServices::~RecordingLessonServices() = default;

qint64 RecordingLessonServices::ownId() const { return id; }
QString RecordingLessonServices::ownIdText() const { return QString::number(id); }
QString RecordingLessonServices::ownName() const { return name; }
QString RecordingLessonServices::ownNickname() const { return nickname; }
QString RecordingLessonServices::ownIcon() const { return icon; }

void RecordingLessonServices::requestStartLesson(int classId, qint64 teacherId, int status, int cdnType)
{
    m_log.add("RequestStartLesson", {n(classId), n(teacherId), n(status), n(cdnType)});
}

void RecordingLessonServices::sendHeartBeat()
{
    m_log.add("SendHeartBeat");
}

void RecordingLessonServices::requestEnterLessonV2(const ClientProtocol::ClassroomIdentify &classroom, int handleStatus)
{
    m_log.add("RequestEnterLessonV2", {n(classroom.ClassID), n(handleStatus)});
}

void RecordingLessonServices::requestClassFunctionFlagV2(int classId, const ClientProtocol::FunctionSwitch &sw,
                                                         const ClientProtocol::StreamUrls &urls)
{
    m_log.add("RequestClassFunctionFlagV2", {n(classId), n(sw.camera), n(sw.whiteBoard), n(sw.screenShare),
                                             n(sw.gag), n(sw.rowOfWheat), urls.rtmpUrl + "|" + urls.flvUrl + "|" + urls.hlsUrl});
}

ClientProtocol::LessonSetting RecordingLessonServices::lessonSetting() const
{
    return setting;
}

void RecordingLessonServices::closeClassConnect()
{
    m_log.add("CloseConnect");
}

void RecordingLessonServices::sendStartLessonMsg(qint64 roomId, const std::string &attach)
{
    m_log.add("SendStartLessonMsg", {n(roomId), attach});
}

void RecordingLessonServices::sendChatRoomMembEnterMsg(qint64 roomId, int status, const std::string &userId,
                                                       const std::string &nick)
{
    m_log.add("SendChatRoomMembEnterMsg", {n(roomId), n(status), userId, nick});
}

void RecordingLessonServices::exitChatRoom(qint64 roomId)
{
    m_log.add("Exit", {n(roomId)});
}

void RecordingLessonServices::getMembersOnline(qint64 roomId)
{
    m_log.add("GetMembersOnlineAsync", {n(roomId)});
}

void RecordingLessonServices::sendMicStatus(qint64 roomId, int status)
{
    m_log.add("SendMicStatus", {n(roomId), n(status)});
}

std::string RecordingLessonServices::sendTextMsg(qint64 roomId, const std::string &text)
{
    m_log.add("SendTextMsg", {n(roomId), text});
    if (chatToManager)
        return nim_varorudez::QXChatRoomManager::SendTextMsg(roomId, text);
    return "text-" + n(++m_chatIds);
}

std::string RecordingLessonServices::sendImageMsg(qint64 roomId, const QString &path)
{
    m_log.add("SendImageMsg", {n(roomId), path.toStdString()});
    if (chatToManager)
        return nim_varorudez::QXChatRoomManager::SendImageMsg(roomId, path);
    return "image-" + n(++m_chatIds);
}

std::string RecordingLessonServices::sendFlowerMsg(qint64 roomId)
{
    m_log.add("SendFlowerMsg", {n(roomId)});
    if (chatToManager)
        return nim_varorudez::QXChatRoomManager::SendFlowerMsg(roomId);
    return "flower-" + n(++m_chatIds);
}

void RecordingLessonServices::getMsgHistoryOnline(qint64 roomId, int64_t startTime, int limit)
{
    m_log.add("GetMsgHistoryOnlineAsync", {n(roomId), std::to_string(startTime), n(limit)});
    if (chatToManager) {
        nim_chatroom::ChatRoomGetMsgHistoryParameters query;
        query.start_timetag = startTime;
        query.limit = limit;
        nim_varorudez::QXChatRoomManager::GetMsgHistoryOnlineAsync(roomId, query);
    }
}

QString RecordingLessonServices::pictureBase() const
{
    return pictures.isEmpty() ? QDir::currentPath() : pictures;
}

int RecordingLessonServices::chatDownloadTimeoutMs() const
{
    return downloadTimeoutMs;
}

void RecordingLessonServices::getChatRoomUserCard(const std::string &accid)
{
    m_log.add("GetChatRoomUserCard", {accid});
}

void RecordingLessonServices::getChatRoomTeacherUserCard(const std::string &accid)
{
    m_log.add("GetChatRoomTeacherUserCard", {accid});
}

std::optional<nim::FriendProfile> RecordingLessonServices::findFriendProfile(const std::string &accid)
{
    m_log.add("FindFriendProfile", {accid});
    return std::nullopt;
}

void RecordingLessonServices::stopPublish(int flag)
{
    m_log.add("StopPublish", {n(flag)});
}

void RecordingLessonServices::stopLessonStream(const std::string &userId)
{
    m_log.add("StopLessonStream", {userId});
}

bool RecordingLessonServices::initMediaServer(int kind)
{
    m_log.add("InitMediaServer", {n(kind)});
    if (kind == 2)
        current = &teacherRole;
    else if (kind == 0 || kind == 1)
        current = &studentRole;
    else
        return false;
    return true;
}

ClassMediaServer *RecordingLessonServices::currentMediaRole() { return current; }
ClassMediaServer *RecordingLessonServices::teacherMediaRole() { return &teacherRole; }
bool RecordingLessonServices::captureSound() const { return captureSoundOn; }

void RecordingLessonServices::setSystemSoundCapture(bool on)
{
    m_log.add("setSystemSoundCapture", {on ? "true" : "false"});
}

QDateTime RecordingLessonServices::now() const { return clock; }
int RecordingLessonServices::flowerIntervalMs() const { return flowerMs; }
int RecordingLessonServices::micListPollMs() const { return 2000; }
UserSelf *RecordingLessonServices::accountEvents() { return account; }
nim_varorudez::ChatRoomCallback *RecordingLessonServices::chatRoomEvents() { return chatRoom; }
nim_varorudez::UserCallback *RecordingLessonServices::userEvents() { return user; }
CZegoSDKCallBackSignal *RecordingLessonServices::kitEvents() { return kit; }
