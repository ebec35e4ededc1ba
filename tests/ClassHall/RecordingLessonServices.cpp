/*
 * Writes every lesson-services call to one CallLog as a name and its arguments as text, and
 * answers from the public fields a test scripts. Room controls and chat sends take their client
 * ids from one counter, `m_chatIds`, so ids stay distinct across kinds within one instance.
 * Controls also keep the id in `lastControlId`, so a test can acknowledge the latest one.
 * `initMediaServer` chooses which of the three recorded roles `currentMediaRole` hands out, and
 * each role logs under its kind. The services' volume setters and the popup controls write into
 * the same `RecordedVolumes`, so a change made through either side reads back through both.
 */
#include "RecordingLessonServices.h"

#include "CommunicationWithServer/ClassSever.h"
#include "IMtool/callback/chatroom_callback.h"
#include "IMtool/callback/user_callback.h"
#include "IMtool/module/nim_client_chatroom.h"

#include <QDir>

namespace {
// Turns a number into its decimal text for log arguments, e.g. 100001 becomes "100001".
std::string n(qint64 value)
{
    return std::to_string(value);
}
} // namespace

bool RecordingMediaRole::DeleteMediaServer()
{
    // Every role's entry starts with its kind ("none", "student" or "teacher"), so the log shows
    // which role the window asked.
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
    // The call is logged whatever the answer, and the answer is the scripted `cameraStarts`, which
    // lets a test make the camera fail.
    return cameraStarts;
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

// The chat-room and user event sources start as the process's relay singletons, while the account
// session and the kit relay stay null. `current` starts at the "none" role until `initMediaServer`
// picks another. The popup controls write into this object's `volumes`.
RecordingLessonServices::RecordingLessonServices(CallLog &log)
    : chatRoom(nim_varorudez::ChatRoomCallback::GetInstance())
    , user(nim_varorudez::UserCallback::GetInstance())
    , popupControls(log, volumes)
    , baseRole(log, "none")
    , studentRole(log, "student")
    , teacherRole(log, "teacher")
    , current(&baseRole)
    , m_log(log)
{
}

RecordingLessonServices::~RecordingLessonServices() = default;

qint64 RecordingLessonServices::ownId() const { return id; }
// Derived from `id`, so scripting `id` changes both answers: 100001 gives "100001".
QString RecordingLessonServices::ownIdText() const { return QString::number(id); }
QString RecordingLessonServices::ownName() const { return name; }
QString RecordingLessonServices::ownNickname() const { return nickname; }
QString RecordingLessonServices::ownIcon() const { return icon; }

void RecordingLessonServices::requestStartLesson(int classId, qint64 teacherId, int status, int cdnType)
{
    m_log.add("RequestStartLesson", {n(classId), n(teacherId), n(status), n(cdnType)});
}

void RecordingLessonServices::settleLessonAtClose(int classId, qint64 teacherId)
{
    m_log.add("SettleLessonAtClose", {n(classId), n(teacherId)});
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
    // The switches are logged in the order camera, whiteBoard, screenShare, gag, rowOfWheat. The
    // three stream URLs follow as a single argument joined by '|', so three empty URLs log as
    // "||".
    m_log.add("RequestClassFunctionFlagV2", {n(classId), n(sw.camera), n(sw.whiteBoard), n(sw.screenShare),
                                             n(sw.gag), n(sw.rowOfWheat), urls.rtmpUrl + "|" + urls.flvUrl + "|" + urls.hlsUrl});
}

void RecordingLessonServices::requestStudentOnWheat(int classId, qint64 studentId, qint64 teacherId,
                                                    const QString &nickname)
{
    m_log.add("RequestStudentOnWheat", {n(classId), n(studentId), n(teacherId), nickname.toStdString()});
}

void RecordingLessonServices::requestStudentOnWheatSuccess(int classId, qint64 studentId, qint64 teacherId,
                                                           const ClientProtocol::StreamUrls &urls)
{
    m_log.add("RequestStudentOnWheatSuccess",
              {n(classId), n(studentId), n(teacherId), urls.rtmpUrl + "|" + urls.flvUrl + "|" + urls.hlsUrl});
}

void RecordingLessonServices::requestOnWheatOrderAndStatus(int classId, qint64 teacherId)
{
    m_log.add("RequestOnWheatOrderAndStatus", {n(classId), n(teacherId)});
}

void RecordingLessonServices::requestOffWheat(int classId, qint64 teacherId, qint64 studentId)
{
    m_log.add("RequestOffWheat", {n(classId), n(teacherId), n(studentId)});
}

ClientProtocol::LessonSetting RecordingLessonServices::lessonSetting() const
{
    return setting;
}

void RecordingLessonServices::closeClassConnect()
{
    m_log.add("CloseConnect");
}

void RecordingLessonServices::reportSendNotice(const QString &text)
{
    m_log.add("ReportSendNotice", {text.toStdString()});
}

void RecordingLessonServices::setOwnClassRole(ClassRole role)
{
    // Nothing is logged here. With no class session installed the call does nothing; otherwise the
    // role is mapped by `userRoleOf` and stored for the scripted `id`.
    if (const auto classSession = ClassSever::instance())
        classSession->setUserRole(id, ClassSever::userRoleOf(role));
}

std::string RecordingLessonServices::sendStartLessonMsg(qint64 roomId, const std::string &attach)
{
    m_log.add("SendStartLessonMsg", {n(roomId), attach});
    // The counter is pre-incremented, so the first id is "control-1". Because chat and history
    // share the counter, a text sent first ("text-1") makes the next control "control-2".
    return lastControlId = "control-" + n(++m_chatIds);
}

std::string RecordingLessonServices::sendChatRoomMembEnterMsg(qint64 roomId, int status, const std::string &userId,
                                                              const std::string &nick)
{
    m_log.add("SendChatRoomMembEnterMsg", {n(roomId), n(status), userId, nick});
    return lastControlId = "control-" + n(++m_chatIds);
}

void RecordingLessonServices::exitChatRoom(qint64 roomId)
{
    m_log.add("Exit", {n(roomId)});
}

void RecordingLessonServices::getMembersOnline(qint64 roomId)
{
    m_log.add("GetMembersOnlineAsync", {n(roomId)});
}

std::string RecordingLessonServices::sendAllMebTempMuteMsg(qint64 roomId, const std::string &attach)
{
    m_log.add("SendAllMebTempMuteMsg", {n(roomId), attach});
    return lastControlId = "control-" + n(++m_chatIds);
}

void RecordingLessonServices::setRoomMute(qint64 roomId, bool muted)
{
    m_log.add("SetRoomMuteAsync", {n(roomId), muted ? "1" : "0"});
}

void RecordingLessonServices::setMuteList(qint64 roomId, const std::string &account, bool set)
{
    m_log.add("SetMuteListAsync", {n(roomId), account, set ? "1" : "0"});
}

void RecordingLessonServices::kickMember(qint64 roomId, const std::string &account, const std::string &notifyExt)
{
    m_log.add("KickMemberAsync", {n(roomId), account, notifyExt});
}

std::string RecordingLessonServices::sendMicStatus(qint64 roomId, int status)
{
    m_log.add("SendMicStatus", {n(roomId), n(status)});
    return lastControlId = "control-" + n(++m_chatIds);
}

std::string RecordingLessonServices::sendHandsMicStatus(qint64 roomId, int status, const std::string &userId,
                                                        const std::string &nick)
{
    m_log.add("SendHandsMicStatus", {n(roomId), n(status), userId, nick});
    return lastControlId = "control-" + n(++m_chatIds);
}

std::string RecordingLessonServices::sendHandsMicSuccStatus(qint64 roomId, int status, const std::string &userId)
{
    m_log.add("SendHandsMicSuccStatus", {n(roomId), n(status), userId});
    return lastControlId = "control-" + n(++m_chatIds);
}

std::string RecordingLessonServices::sendMicList(qint64 roomId,
                                                 const std::list<nim_chatroom::ChatRoomMemberInfo> &members)
{
    // The room id comes first, then one "account:nick" argument per member in list order; an empty
    // list logs the room id alone.
    std::vector<std::string> args{n(roomId)};
    for (const nim_chatroom::ChatRoomMemberInfo &m : members)
        args.push_back(m.account_id + ":" + m.nick);
    m_log.add("SendMicList", args);
    return lastControlId = "control-" + n(++m_chatIds);
}

std::string RecordingLessonServices::sendTextMsg(qint64 roomId, const std::string &text)
{
    m_log.add("SendTextMsg", {n(roomId), text});
    // The log entry is written before the hand-off. With `chatToManager` set, the id returned is
    // the manager's, and the local counter does not move.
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

qint64 RecordingLessonServices::getMsgHistoryOnline(qint64 roomId, int64_t startTime, int limit)
{
    m_log.add("GetMsgHistoryOnlineAsync", {n(roomId), std::to_string(startTime), n(limit)});
    // The start time and limit go into the manager's history query. `lastHistoryAsk` keeps
    // whichever id was returned, so a test can answer under that id.
    if (chatToManager) {
        nim_chatroom::ChatRoomGetMsgHistoryParameters query;
        query.start_timetag = startTime;
        query.limit = limit;
        lastHistoryAsk = nim_varorudez::QXChatRoomManager::GetMsgHistoryOnlineAsync(roomId, query);
    } else {
        lastHistoryAsk = ++m_chatIds;
    }
    return lastHistoryAsk;
}

QString RecordingLessonServices::pictureBase() const
{
    // An empty `pictures` falls back to the working directory as it stands at call time, not when
    // the services were built.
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
    // The lookup is logged even when it misses; a miss returns no profile rather than an empty
    // one.
    m_log.add("FindFriendProfile", {accid});
    auto it = friends.find(accid);
    if (it == friends.end())
        return std::nullopt;
    return it->second;
}

void RecordingLessonServices::stopPublish(int flag)
{
    m_log.add("StopPublish", {n(flag)});
}

void RecordingLessonServices::stopLessonStream(const std::string &userId)
{
    m_log.add("StopLessonStream", {userId});
}

void RecordingLessonServices::startOnWheatPublish(const std::string &userId)
{
    m_log.add("StartOnWheatPublish", {userId});
}

void RecordingLessonServices::playOnWheatStream(const std::string &userId)
{
    m_log.add("PlayOnWheatStream", {userId});
}

void RecordingLessonServices::setOnWheatReplay(bool on)
{
    m_log.add("SetOnWheatReplay", {on ? "true" : "false"});
}

bool RecordingLessonServices::kitLoggedIn() const { return loggedIn; }

void RecordingLessonServices::setChannel(int classId)
{
    m_log.add("SetChannel", {n(classId)});
}

void RecordingLessonServices::setRole(int role)
{
    m_log.add("SetRole", {n(role)});
}
namespace {
// Renders a flag as "true" or "false" for the kit calls below; some earlier logs spell out the
// same text inline.
std::string b(bool on)
{
    return on ? "true" : "false";
}
} // namespace


void RecordingLessonServices::loginChannel(const std::string &channel, int netType)
{
    m_log.add("LoginChannel", {channel, n(netType)});
}

void RecordingLessonServices::startPublish(const std::string &title, const std::string &streamId)
{
    m_log.add("StartPublish", {title, streamId});
}

void RecordingLessonServices::enableCamera(bool on) { m_log.add("EnableCamera", {b(on)}); }
void RecordingLessonServices::setVideoSending(bool on) { m_log.add("SetVideoSending", {b(on)}); }
void RecordingLessonServices::enableOSAux(bool on) { m_log.add("EnableOSAux", {b(on)}); }
void RecordingLessonServices::enableMic(bool on) { m_log.add("EnableMic", {b(on)}); }

void RecordingLessonServices::setVideoEncodeResolution(int width, int height)
{
    m_log.add("SetVideoEncodeResolution", {n(width), n(height)});
}

QStringList RecordingLessonServices::videoDeviceNames() { return cameras; }

std::string RecordingLessonServices::sendFunctionFlag(qint64 roomId, int function, bool on)
{
    m_log.add("SendFunctionFlag", {n(roomId), n(function), b(on)});
    return lastControlId = "control-" + n(++m_chatIds);
}

bool RecordingLessonServices::initMediaServer(int kind)
{
    m_log.add("InitMediaServer", {n(kind)});
    // Kind 2 selects the teacher role and kinds 0 and 1 the student role. Any other kind is
    // logged, returns false and leaves `current` as it was; `initMediaServer(3)` is an example.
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

VolumeControls *RecordingLessonServices::volumeControls() { return &popupControls; }

void RecordingLessonServices::setMicVolume(int volume)
{
    m_log.add("setMicVolume", {n(volume)});
    // The value is clamped to 0–100 before it is stored, so 150 is kept as 100 and -5 as 0; the
    // log keeps the value as passed.
    volumes.micAsSet = qBound(0, volume, 100);
}

int RecordingLessonServices::micVolumeAsSet() const { return volumes.micAsSet; }

void RecordingLessonServices::setMicMuted(bool muted)
{
    m_log.add("setMicMuted", {muted ? "true" : "false"});
    volumes.micMuted = muted;
}

bool RecordingLessonServices::isMicMuted() const { return volumes.micMuted; }

void RecordingLessonServices::setSpeakerVolume(int volume)
{
    m_log.add("setSpeakerVolume", {n(volume)});
    volumes.speaker = qBound(0, volume, 100);
}

int RecordingLessonServices::speakerVolume() const { return volumes.speaker; }

void RecordingLessonServices::setOutputVolume(int volume)
{
    m_log.add("AudioOutput::setVolume", {n(volume)});
    // This writes the same `speaker` field as `setSpeakerVolume`, so `outputVolume` and
    // `speakerVolume` always agree. Only the log name tells the two calls apart.
    volumes.speaker = qBound(0, volume, 100);
}

int RecordingLessonServices::outputVolume() const { return volumes.speaker; }

void RecordingLessonServices::setOutputMuted(bool muted)
{
    m_log.add("AudioOutput::setMuted", {muted ? "true" : "false"});
    volumes.outputMuted = muted;
}

bool RecordingLessonServices::isOutputMuted() const { return volumes.outputMuted; }

// Returns the scripted `clock`; time stands still unless the test moves it.
QDateTime RecordingLessonServices::now() const { return clock; }
int RecordingLessonServices::flowerIntervalMs() const { return flowerMs; }
int RecordingLessonServices::micListPollMs() const { return pollMs; }
int RecordingLessonServices::publishHeldMs() const { return publishHoldMs; }
int RecordingLessonServices::lessonRequestTimeoutMs() const { return requestTimeoutMs; }
// The account session is null unless the test sets `account`, so code that subscribes through it
// has to handle null.
UserSelf *RecordingLessonServices::accountEvents() { return account; }
nim_varorudez::ChatRoomCallback *RecordingLessonServices::chatRoomEvents() { return chatRoom; }
nim_varorudez::UserCallback *RecordingLessonServices::userEvents() { return user; }
CZegoSDKCallBackSignal *RecordingLessonServices::kitEvents() { return kit; }

void RecordingVolumeControls::setSpeakerVolume(int volume)
{
    // The popup setters log with a "popup." prefix and share the services' `RecordedVolumes`. For
    // example, `popup.setMicVolume(80)` makes `micVolumeAsSet` read 80 and the popup's `micVolume`
    // read 40.
    m_log.add("popup.setSpeakerVolume", {n(volume)});
    m_v.speaker = qBound(0, volume, 100);
}

void RecordingVolumeControls::setSpeakerMuted(bool muted)
{
    m_log.add("popup.setSpeakerMuted", {muted ? "true" : "false"});
    m_v.outputMuted = muted;
}

void RecordingVolumeControls::setMicVolume(int volume)
{
    m_log.add("popup.setMicVolume", {n(volume)});
    m_v.micAsSet = qBound(0, volume, 100);
}

void RecordingVolumeControls::setMicMuted(bool muted)
{
    m_log.add("popup.setMicMuted", {muted ? "true" : "false"});
    m_v.micMuted = muted;
}

void RecordingVolumeControls::setPlayVolume(int volume)
{
    m_log.add("popup.setPlayVolume", {n(volume)});
    // The play volume is kept only for the popup; no services getter shown here reads it.
    m_v.play = qBound(0, volume, 100);
}
