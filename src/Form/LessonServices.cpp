/*
 * Chooses which LessonServices the lesson window talks to, and gives the default
 * AppLessonServices, which forwards each call to a process-wide object. An installed pointer
 * overrides the default object, which is built on first use. Account calls go through the current
 * UserSelf instance, and class calls through ClassSever's instance. With neither session present,
 * these calls send nothing and give zero, empty or default values. Chat calls go to static chat
 * room manager functions, and kit calls go through the live kit interface, dropped when it has no
 * instance. Timings are fixed constants.
 */
#include "Form/LessonServices.h"

#include "AudioVideoFunction/AudioFunction.h"
#include "AudioVideoFunction/AudioOutput.h"
#include "AudioVideoFunction/ClassMediaServer.h"
#include "AudioVideoFunction/MediaDevice.h"
#include "AudioVideoFunction/TeacherMedia.h"
#include "CommunicationWithServer/ClassSever.h"
#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/VolumeControls.h"
#include "IMtool/callback/chatroom_callback.h"
#include "IMtool/callback/user_callback.h"
#include "IMtool/module/nim_client_chatroom.h"
#include "IMtool/module/nim_client_friend.h"
#include "IMtool/module/nim_client_user.h"
#include "InformationHanding/SystemInformation.h"
#include "ZEGO-SDK/src/CZegoSDKCallBackSignal.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"

#include <QDir>

using namespace nim_varorudez;

namespace {
// The pointer is a function-local static returned by reference, so setInstance assigns through it.
// It starts out null before any caller can read it, whatever the order in which files are
// initialised.
LessonServices *&installed()
{
    static LessonServices *services = nullptr;
    return services;
}

// The session is asked for afresh on every call, so a session that was replaced or has gone is
// seen. Each caller holds the shared_ptr only for the length of its own call.
std::shared_ptr<UserSelf> session()
{
    return UserSelf::instance();
}
} // namespace

// Defined out of line, so that deleting through a LessonServices pointer runs the derived class's
// destructor.
LessonServices::~LessonServices() = default;

LessonServices *LessonServices::instance()
{
    // The default object lives until the process exits. Passing null to setInstance makes the
    // default current again, and it never destroys the object that was installed.
    static AppLessonServices defaultServices;
    return installed() ? installed() : &defaultServices;
}

void LessonServices::setInstance(LessonServices *services)
{
    // The caller must keep the installed object alive until it is replaced, since instance() hands
    // out the raw pointer.
    installed() = services;
}

qint64 AppLessonServices::ownId() const
{
    const auto self = session();
    // With no session the id is 0, and the text getters below give empty strings.
    return self ? self->id() : 0;
}

QString AppLessonServices::ownIdText() const
{
    const auto self = session();
    return self ? self->idText() : QString();
}

QString AppLessonServices::ownName() const
{
    const auto self = session();
    return self ? self->name() : QString();
}

QString AppLessonServices::ownNickname() const
{
    const auto self = session();
    return self ? self->nickname() : QString();
}

QString AppLessonServices::ownIcon() const
{
    const auto self = session();
    return self ? self->icon() : QString();
}

void AppLessonServices::requestStartLesson(int classId, qint64 teacherId, int status, int cdnType)
{
    // With no session the request is not written and nothing is reported back to the caller.
    if (const auto self = session())
        self->RequestStartLesson(classId, teacherId, status, cdnType);
}

void AppLessonServices::requestEndLessonAtClose(int classId, qint64 teacherId)
{
    if (const auto self = session())
        self->RequestEndLessonAtClose(classId, teacherId);
}

void AppLessonServices::settleLessonAtClose(int classId, qint64 teacherId)
{
    if (const auto self = session())
        self->SettleLessonAtClose(classId, teacherId);
}

void AppLessonServices::sendHeartBeat()
{
    if (const auto self = session())
        self->SendHeartBeat();
}

bool AppLessonServices::classStatusIsCurrent() const
{
    const auto self = session();
    // With no session this reads as current, so any class status counts as answering the newest
    // heartbeat.
    return !self || self->classStatusIsCurrent();
}

void AppLessonServices::requestEnterLessonV2(const ClientProtocol::ClassroomIdentify &classroom, int handleStatus)
{
    if (const auto self = session())
        self->RequestEnterLessonV2(classroom, handleStatus);
}

void AppLessonServices::requestClassFunctionFlagV2(int classId, const ClientProtocol::FunctionSwitch &switches,
                                                   const ClientProtocol::StreamUrls &urls)
{
    if (const auto self = session())
        self->RequestClassFunctionFlagV2(classId, switches, urls);
}

void AppLessonServices::requestStudentOnWheat(int classId, qint64 studentId, qint64 teacherId,
                                              const QString &nickname)
{
    if (const auto self = session())
        self->RequestStudentOnWheat(classId, studentId, teacherId, nickname);
}

void AppLessonServices::requestStudentOnWheatSuccess(int classId, qint64 studentId, qint64 teacherId,
                                                     const ClientProtocol::StreamUrls &urls)
{
    if (const auto self = session())
        self->RequestStudentOnWheatSuccess(classId, studentId, teacherId, urls);
}

void AppLessonServices::requestOnWheatOrderAndStatus(int classId, qint64 teacherId)
{
    if (const auto self = session())
        self->RequestOnWheatOrderAndStatus(classId, teacherId);
}

void AppLessonServices::requestOffWheat(int classId, qint64 teacherId, qint64 studentId)
{
    if (const auto self = session())
        self->RequestOffWheat(classId, teacherId, studentId);
}

ClientProtocol::LessonSetting AppLessonServices::lessonSetting() const
{
    const auto classSession = ClassSever::instance();
    // With no class session the window gets a default-constructed LessonSetting.
    return classSession ? classSession->lessonSetting() : ClientProtocol::LessonSetting();
}

void AppLessonServices::closeClassConnect()
{
    if (const auto classSession = ClassSever::instance())
        classSession->CloseConnect();
}

void AppLessonServices::reportSendNotice(const QString &text)
{
    if (const auto classSession = ClassSever::instance())
        classSession->ReportSendNotice(text);
}

void AppLessonServices::setOwnClassRole(ClassRole role)
{
    const auto classSession = ClassSever::instance();
    // Both sessions are needed: the id comes from the account session, and the role is converted
    // by ClassSever::userRoleOf before the class session keeps it.
    if (classSession && session())
        classSession->setUserRole(session()->id(), ClassSever::userRoleOf(role));
}

std::string AppLessonServices::sendStartLessonMsg(qint64 roomId, const std::string &attach)
{
    // The chat senders pass back whatever client id the manager returns. An empty id is one that
    // LessonRequests::controlSent does not note.
    return QXChatRoomManager::SendStartLessonMsg(roomId, attach);
}

std::string AppLessonServices::sendChatRoomMembEnterMsg(qint64 roomId, int status, const std::string &userId,
                                                        const std::string &nick)
{
    return QXChatRoomManager::SendChatRoomMembEnterMsg(roomId, status, userId, nick);
}

void AppLessonServices::exitChatRoom(qint64 roomId)
{
    // The second argument of Exit is an empty string.
    QXChatRoomManager::Exit(roomId, std::string());
}

void AppLessonServices::getMembersOnline(qint64 roomId)
{
    QXChatRoomManager::GetMembersOnlineAsync(roomId);
}

std::string AppLessonServices::sendAllMebTempMuteMsg(qint64 roomId, const std::string &attach)
{
    return QXChatRoomManager::SendAllMebTempMuteMsg(roomId, attach);
}

void AppLessonServices::setRoomMute(qint64 roomId, bool muted)
{
    QXChatRoomManager::SetRoomMuteAsync(roomId, muted);
}

void AppLessonServices::setMuteList(qint64 roomId, const std::string &account, bool set)
{
    QXChatRoomManager::SetMuteListAsync(roomId, account, set);
}

void AppLessonServices::kickMember(qint64 roomId, const std::string &account, const std::string &notifyExt)
{
    QXChatRoomManager::KickMemberAsync(roomId, account, notifyExt);
}

std::string AppLessonServices::sendMicStatus(qint64 roomId, int status)
{
    return QXChatRoomManager::SendMicStatus(roomId, status);
}

std::string AppLessonServices::sendHandsMicStatus(qint64 roomId, int status, const std::string &userId,
                                                  const std::string &nick)
{
    return QXChatRoomManager::SendHandsMicStatus(roomId, status, userId, nick);
}

std::string AppLessonServices::sendHandsMicSuccStatus(qint64 roomId, int status, const std::string &userId)
{
    // An empty string fills the manager's fourth argument.
    return QXChatRoomManager::SendHandsMicSuccStatus(roomId, status, userId, std::string());
}

std::string AppLessonServices::sendMicList(qint64 roomId, const std::list<nim_chatroom::ChatRoomMemberInfo> &members)
{
    return QXChatRoomManager::SendMicList(roomId, members);
}

std::string AppLessonServices::sendTextMsg(qint64 roomId, const std::string &text)
{
    return QXChatRoomManager::SendTextMsg(roomId, text);
}

std::string AppLessonServices::sendImageMsg(qint64 roomId, const QString &path)
{
    return QXChatRoomManager::SendImageMsg(roomId, path);
}

std::string AppLessonServices::sendFlowerMsg(qint64 roomId)
{
    return QXChatRoomManager::SendFlowerMsg(roomId);
}

qint64 AppLessonServices::getMsgHistoryOnline(qint64 roomId, int64_t startTime, int limit)
{
    // Only the start time tag and the limit are set; every other query field keeps its default.
    nim_chatroom::ChatRoomGetMsgHistoryParameters query;
    query.start_timetag = startTime;
    query.limit = limit;
    return QXChatRoomManager::GetMsgHistoryOnlineAsync(roomId, query);
}

QString AppLessonServices::pictureBase() const
{
    // The working directory, beside "./icon": an installed executable's
    // folder is not writable.
    return QDir::currentPath();
}

int AppLessonServices::chatDownloadTimeoutMs() const
{
    // 30000 ms, so a single picture download may take up to 30 s.
    return 30000;
}

void AppLessonServices::getChatRoomUserCard(const std::string &accid)
{
    QXUserManager::GetChatRoomUserCard(accid);
}

void AppLessonServices::getChatRoomTeacherUserCard(const std::string &accid)
{
    QXUserManager::GetChatRoomTeacherUserCard(accid);
}

std::optional<nim::FriendProfile> AppLessonServices::findFriendProfile(const std::string &accid)
{
    return QXFriendManager::FindFriendProfile(accid);
}

void AppLessonServices::stopPublish(int flag)
{
    // Each kit call checks GetInstance first; with no kit the call is dropped without any report.
    if (CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance())
        kit->StopPublish(flag);
}

void AppLessonServices::stopLessonStream(const std::string &userId)
{
    // The c_str pointer stays valid only for this call, because userId lives until the call
    // returns.
    if (CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance())
        kit->StopLessonStream(userId.c_str());
}

void AppLessonServices::startOnWheatPublish(const std::string &userId)
{
    if (CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance())
        kit->StartOnWheatPublish(userId.c_str());
}

void AppLessonServices::playOnWheatStream(const std::string &userId)
{
    if (CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance())
        kit->PlayOnWheatStream(userId.c_str());
}

void AppLessonServices::setOnWheatReplay(bool on)
{
    if (CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance())
        kit->SetOnWheatReplay(on);
}

bool AppLessonServices::kitLoggedIn() const
{
    CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance();
    // With no kit this reports not logged in, the state that needs a channel login first.
    return kit && kit->IsLoggedIn();
}

void AppLessonServices::setChannel(int classId)
{
    if (CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance())
        kit->SetChannel(classId);
}

void AppLessonServices::setRole(int role)
{
    if (CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance())
        kit->SetRole(role);
}

void AppLessonServices::loginChannel(const std::string &channel, int netType)
{
    if (CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance())
        kit->LoginChannel(channel.c_str(), netType);
}

void AppLessonServices::startPublish(const std::string &title, const std::string &streamId)
{
    // The kit's remaining publish parameters are passed as a null pointer and zeros.
    if (CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance())
        kit->StartPublish(title.c_str(), streamId.c_str(), nullptr, 0, 0, 0);
}

void AppLessonServices::enableCamera(bool on)
{
    if (CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance())
        kit->EnableCamera(on);
}

void AppLessonServices::setVideoSending(bool on)
{
    if (CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance())
        kit->SetVideoSending(on);
}

void AppLessonServices::enableOSAux(bool on)
{
    if (CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance())
        kit->EnableOSAux(on);
}

void AppLessonServices::enableMic(bool on)
{
    if (CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance())
        kit->EnableMic(on);
}

void AppLessonServices::setVideoEncodeResolution(int width, int height)
{
    if (CZegoSDKInterface *kit = CZegoSDKInterface::GetInstance())
        kit->SetVideoEncodeResolution(width, height);
}

QStringList AppLessonServices::videoDeviceNames()
{
    // Unlike the kit calls, MediaDevice::Instance() is used without a null check.
    return MediaDevice::Instance()->videoDeviceNames();
}

std::string AppLessonServices::sendFunctionFlag(qint64 roomId, int function, bool on)
{
    return QXChatRoomManager::SendFunctionFlag(roomId, function, on);
}

bool AppLessonServices::initMediaServer(int kind)
{
    // ClassMediaServer::Instance() is also what currentMediaRole returns, so that call sees the
    // role set up here.
    return ClassMediaServer::Instance()->InitMediaServer(kind);
}

ClassMediaServer *AppLessonServices::currentMediaRole()
{
    return ClassMediaServer::Instance();
}

ClassMediaServer *AppLessonServices::teacherMediaRole()
{
    // TeacherMedia::Instance() is returned as a ClassMediaServer pointer, its base class.
    return TeacherMedia::Instance();
}

bool AppLessonServices::microphoneWorks() const
{
    return AudioFunction::microphoneWorks();
}

bool AppLessonServices::captureSound() const
{
    // Read from the stored setting field; setSystemSoundCapture goes to the audio engine and does
    // not write this field.
    return SystemInformation::instance()->CaptureSound;
}

void AppLessonServices::setSystemSoundCapture(bool on)
{
    AudioFunction::Instance()->setSystemSoundCapture(on);
}

VolumeControls *AppLessonServices::volumeControls()
{
    return VolumeControls::instance();
}

void AppLessonServices::setMicVolume(int volume)
{
    AudioFunction::Instance()->setMicVolume(volume);
}

int AppLessonServices::micVolumeAsSet() const
{
    return AudioFunction::Instance()->micVolumeAsSet();
}

void AppLessonServices::setMicMuted(bool muted)
{
    AudioFunction::Instance()->setMicMuted(muted);
}

bool AppLessonServices::isMicMuted() const
{
    return AudioFunction::Instance()->isMicMuted();
}

void AppLessonServices::setSpeakerVolume(int volume)
{
    AudioFunction::Instance()->setSpeakerVolume(volume);
}

int AppLessonServices::speakerVolume() const
{
    return AudioFunction::Instance()->speakerVolume();
}

void AppLessonServices::setOutputVolume(int volume)
{
    // The output volume goes through AudioOutput, kept apart from the microphone engine's speaker
    // volume.
    AudioOutput::Instance()->setVolume(volume);
}

int AppLessonServices::outputVolume() const
{
    return AudioOutput::Instance()->volume();
}

void AppLessonServices::setOutputMuted(bool muted)
{
    AudioOutput::Instance()->setMuted(muted);
}

bool AppLessonServices::isOutputMuted() const
{
    return AudioOutput::Instance()->isMuted();
}

QDateTime AppLessonServices::now() const
{
    // Local time, read from the system clock on each call.
    return QDateTime::currentDateTime();
}

int AppLessonServices::flowerIntervalMs() const
{
    // 5000 ms, that is 5 s.
    return 5000;
}

int AppLessonServices::micListPollMs() const
{
    // 2000 ms, that is 2 s.
    return 2000;
}

int AppLessonServices::publishHeldMs() const
{
    // 3000 ms, that is 3 s.
    return 3000;
}

int AppLessonServices::lessonRequestTimeoutMs() const
{
    // 15000 ms, that is 15 s.
    return 15000;
}

UserSelf *AppLessonServices::accountEvents()
{
    // The shared_ptr returned by session() ends with this statement, so the raw pointer stays
    // valid only while UserSelf::instance() keeps owning the session; with no session it is null.
    return session().get();
}

ChatRoomCallback *AppLessonServices::chatRoomEvents()
{
    // Each event object is its class's process-wide instance, so every caller gets the same
    // object.
    return ChatRoomCallback::GetInstance();
}

UserCallback *AppLessonServices::userEvents()
{
    return UserCallback::GetInstance();
}

CZegoSDKCallBackSignal *AppLessonServices::kitEvents()
{
    return CZegoSDKCallBackSignal::GetInstance();
}
