#pragma once

// Everything the lesson window asks of the rest of the program: the account
// session's lesson requests and the signed-in user, the class session, the
// chat room, name cards and friends, the live kit, the media roles, the
// settings it reads, the clock and its timings, and the objects whose
// signals it receives. The window calls nothing else outside itself, so a
// test can install a recording implementation (setInstance) and read the
// window's calls in order. AppLessonServices is the default and calls the
// process-wide objects.
//
// Calls are made on the GUI thread. Later lesson features add the calls
// they need here.

#include "CommunicationWithServer/ClientProtocol.h"
#include "platform/nim/ChatRoomDef.h"
#include "platform/nim/NimFriendDef.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <list>
#include <optional>
#include <string>

class ClassMediaServer;
class CZegoSDKCallBackSignal;
class UserSelf;
class VolumeControls;
namespace nim_varorudez {
class ChatRoomCallback;
class UserCallback;
} // namespace nim_varorudez

class LessonServices
{
public:
    virtual ~LessonServices();

    // The installed implementation, else the default one.
    static LessonServices *instance();
    // Installs services (not owned; null puts the default back).
    static void setInstance(LessonServices *services);

    // The signed-in user (the account session's own record).
    virtual qint64 ownId() const = 0;
    virtual QString ownIdText() const = 0;
    virtual QString ownName() const = 0;
    virtual QString ownNickname() const = 0;
    virtual QString ownIcon() const = 0;

    // Account session requests.
    virtual void requestStartLesson(int classId, qint64 teacherId, int status, int cdnType) = 0;
    // The end of a lesson its lecturer runs, made as the window closes: the
    // session keeps it until the server has it (the window does not wait).
    virtual void requestEndLessonAtClose(int classId, qint64 teacherId) { requestStartLesson(classId, teacherId, 0, 0); }
    // The close of a lecturer's window that does not show the lesson
    // running, with a start or end whose outcome it has not heard: the
    // session settles it, so that the lesson ends at the server unless the
    // server has answered its end as done.
    virtual void settleLessonAtClose(int classId, qint64 teacherId) = 0;
    virtual void sendHeartBeat() = 0;
    // While a class status is being reported: whether it answers the newest
    // heartbeat written (a later one's answer is still to come).
    virtual bool classStatusIsCurrent() const = 0;
    virtual void requestEnterLessonV2(const ClientProtocol::ClassroomIdentify &classroom, int handleStatus) = 0;
    virtual void requestClassFunctionFlagV2(int classId, const ClientProtocol::FunctionSwitch &switches,
                                            const ClientProtocol::StreamUrls &urls) = 0;
    // The hands-up queue (teacher and student ids are 64-bit; class first).
    virtual void requestStudentOnWheat(int classId, qint64 studentId, qint64 teacherId, const QString &nickname) = 0;
    virtual void requestStudentOnWheatSuccess(int classId, qint64 studentId, qint64 teacherId,
                                              const ClientProtocol::StreamUrls &urls) = 0;
    virtual void requestOnWheatOrderAndStatus(int classId, qint64 teacherId) = 0;
    virtual void requestOffWheat(int classId, qint64 teacherId, qint64 studentId) = 0;

    // Class session.
    virtual ClientProtocol::LessonSetting lessonSetting() const = 0;
    virtual void closeClassConnect() = 0;
    // The class notice, as the notice editor published it.
    virtual void reportSendNotice(const QString &text) = 0;
    // The signed-in user's role in this class, as the class record gives
    // it, kept by the class session for the lesson tools that ask it.
    virtual void setOwnClassRole(ClassRole role) = 0;

    // Chat room; every sender returns the message's client id, which its
    // acknowledgement carries back.
    virtual std::string sendStartLessonMsg(qint64 roomId, const std::string &attach) = 0;
    virtual std::string sendChatRoomMembEnterMsg(qint64 roomId, int status, const std::string &userId,
                                          const std::string &nick) = 0;
    virtual void exitChatRoom(qint64 roomId) = 0;
    virtual void getMembersOnline(qint64 roomId) = 0;
    // Mute all ("7" on, "8" off), the room's own mute, a member on or off
    // the mute list, a member removed.
    virtual std::string sendAllMebTempMuteMsg(qint64 roomId, const std::string &attach) = 0;
    virtual void setRoomMute(qint64 roomId, bool muted) = 0;
    virtual void setMuteList(qint64 roomId, const std::string &account, bool set) = 0;
    virtual void kickMember(qint64 roomId, const std::string &account, const std::string &notifyExt) = 0;
    virtual std::string sendMicStatus(qint64 roomId, int status) = 0;
    virtual std::string sendHandsMicStatus(qint64 roomId, int status, const std::string &userId,
                                    const std::string &nick) = 0;
    virtual std::string sendHandsMicSuccStatus(qint64 roomId, int status, const std::string &userId) = 0;
    virtual std::string sendMicList(qint64 roomId, const std::list<nim_chatroom::ChatRoomMemberInfo> &members) = 0;
    // Lesson chat (texts UTF-8).
    virtual std::string sendTextMsg(qint64 roomId, const std::string &text) = 0;
    virtual std::string sendImageMsg(qint64 roomId, const QString &path) = 0;
    virtual std::string sendFlowerMsg(qint64 roomId) = 0;
    // The room's history before startTime (-1: now), at most limit
    // messages; returns the request's id (0: none), which its answer
    // carries back.
    virtual qint64 getMsgHistoryOnline(qint64 roomId, int64_t startTime, int limit) = 0;
    // The folder under which received chat pictures are kept (per user id),
    // and the time-out of one picture download.
    virtual QString pictureBase() const = 0;
    virtual int chatDownloadTimeoutMs() const = 0;

    // Name cards and friends.
    virtual void getChatRoomUserCard(const std::string &accid) = 0;
    virtual void getChatRoomTeacherUserCard(const std::string &accid) = 0;
    virtual std::optional<nim::FriendProfile> findFriendProfile(const std::string &accid) = 0;

    // Live kit.
    virtual void stopPublish(int flag) = 0;
    virtual void stopLessonStream(const std::string &userId) = 0;
    // The on-mic stream: publishing the own microphone, playing another's,
    // and the channel login it needs first (kitLoggedIn false).
    virtual void startOnWheatPublish(const std::string &userId) = 0;
    virtual void playOnWheatStream(const std::string &userId) = 0;
    virtual void setOnWheatReplay(bool on) = 0;
    virtual bool kitLoggedIn() const = 0;
    virtual void setChannel(int classId) = 0;
    virtual void setRole(int role) = 0;
    virtual void loginChannel(const std::string &channel, int netType) = 0;
    // Teaching media: the kit's channel, publish and switches, the camera
    // names as last listed, the function message and the on-mic result.
    virtual void startPublish(const std::string &title, const std::string &streamId) = 0;
    virtual void enableCamera(bool on) = 0;
    virtual void setVideoSending(bool on) = 0;
    virtual void enableOSAux(bool on) = 0;
    virtual void enableMic(bool on) = 0;
    virtual void setVideoEncodeResolution(int width, int height) = 0;
    virtual QStringList videoDeviceNames() = 0;
    virtual std::string sendFunctionFlag(qint64 roomId, int function, bool on) = 0;

    // Media roles: makes the role of the user kind current (0 student,
    // 2 teacher); the current role; the teacher's role object.
    virtual bool initMediaServer(int kind) = 0;
    virtual ClassMediaServer *currentMediaRole() = 0;
    virtual ClassMediaServer *teacherMediaRole() = 0;

    // Settings and sound.
    virtual bool captureSound() const = 0;
    // Whether the microphone works: a student goes on the mic only with one.
    virtual bool microphoneWorks() const { return true; }
    virtual void setSystemSoundCapture(bool on) = 0;
    // The volume popups' controls, and the window's own volume and mute
    // calls: the microphone engine (microphone on its half scale; AsSet is
    // the setter's scale) and the sound output.
    virtual VolumeControls *volumeControls() = 0;
    virtual void setMicVolume(int volume) = 0;
    virtual int micVolumeAsSet() const = 0;
    virtual void setMicMuted(bool muted) = 0;
    virtual bool isMicMuted() const = 0;
    virtual void setSpeakerVolume(int volume) = 0;
    virtual int speakerVolume() const = 0;
    virtual void setOutputVolume(int volume) = 0;
    virtual int outputVolume() const = 0;
    virtual void setOutputMuted(bool muted) = 0;
    virtual bool isOutputMuted() const = 0;

    // Clock and timings.
    virtual QDateTime now() const = 0;
    virtual int flowerIntervalMs() const = 0;
    virtual int micListPollMs() const = 0;
    // How long a begun publish must go without a failure to count as good.
    virtual int publishHeldMs() const = 0;
    // How long a lesson request to the account server may go unanswered
    // before the window counts it as failed and says so.
    virtual int lessonRequestTimeoutMs() const = 0;

    // The objects whose signals the window receives (null: none).
    virtual UserSelf *accountEvents() = 0;
    virtual nim_varorudez::ChatRoomCallback *chatRoomEvents() = 0;
    virtual nim_varorudez::UserCallback *userEvents() = 0;
    virtual CZegoSDKCallBackSignal *kitEvents() = 0;
};

// The program's own: the account session, class session, IM managers, live
// kit and media roles of the process.
class AppLessonServices : public LessonServices
{
public:
    qint64 ownId() const override;
    QString ownIdText() const override;
    QString ownName() const override;
    QString ownNickname() const override;
    QString ownIcon() const override;

    void requestStartLesson(int classId, qint64 teacherId, int status, int cdnType) override;
    void requestEndLessonAtClose(int classId, qint64 teacherId) override;
    void settleLessonAtClose(int classId, qint64 teacherId) override;
    void sendHeartBeat() override;
    bool classStatusIsCurrent() const override;
    void requestEnterLessonV2(const ClientProtocol::ClassroomIdentify &classroom, int handleStatus) override;
    void requestClassFunctionFlagV2(int classId, const ClientProtocol::FunctionSwitch &switches,
                                    const ClientProtocol::StreamUrls &urls) override;
    void requestStudentOnWheat(int classId, qint64 studentId, qint64 teacherId, const QString &nickname) override;
    void requestStudentOnWheatSuccess(int classId, qint64 studentId, qint64 teacherId,
                                      const ClientProtocol::StreamUrls &urls) override;
    void requestOnWheatOrderAndStatus(int classId, qint64 teacherId) override;
    void requestOffWheat(int classId, qint64 teacherId, qint64 studentId) override;

    ClientProtocol::LessonSetting lessonSetting() const override;
    void closeClassConnect() override;
    void reportSendNotice(const QString &text) override;
    void setOwnClassRole(ClassRole role) override;

    std::string sendStartLessonMsg(qint64 roomId, const std::string &attach) override;
    std::string sendChatRoomMembEnterMsg(qint64 roomId, int status, const std::string &userId,
                                  const std::string &nick) override;
    void exitChatRoom(qint64 roomId) override;
    void getMembersOnline(qint64 roomId) override;
    std::string sendAllMebTempMuteMsg(qint64 roomId, const std::string &attach) override;
    void setRoomMute(qint64 roomId, bool muted) override;
    void setMuteList(qint64 roomId, const std::string &account, bool set) override;
    void kickMember(qint64 roomId, const std::string &account, const std::string &notifyExt) override;
    std::string sendMicStatus(qint64 roomId, int status) override;
    std::string sendHandsMicStatus(qint64 roomId, int status, const std::string &userId,
                                   const std::string &nick) override;
    std::string sendHandsMicSuccStatus(qint64 roomId, int status, const std::string &userId) override;
    std::string sendMicList(qint64 roomId, const std::list<nim_chatroom::ChatRoomMemberInfo> &members) override;
    std::string sendTextMsg(qint64 roomId, const std::string &text) override;
    std::string sendImageMsg(qint64 roomId, const QString &path) override;
    std::string sendFlowerMsg(qint64 roomId) override;
    qint64 getMsgHistoryOnline(qint64 roomId, int64_t startTime, int limit) override;
    QString pictureBase() const override;
    int chatDownloadTimeoutMs() const override;

    void getChatRoomUserCard(const std::string &accid) override;
    void getChatRoomTeacherUserCard(const std::string &accid) override;
    std::optional<nim::FriendProfile> findFriendProfile(const std::string &accid) override;

    void stopPublish(int flag) override;
    void stopLessonStream(const std::string &userId) override;
    void startOnWheatPublish(const std::string &userId) override;
    void playOnWheatStream(const std::string &userId) override;
    void setOnWheatReplay(bool on) override;
    bool kitLoggedIn() const override;
    void setChannel(int classId) override;
    void setRole(int role) override;
    void loginChannel(const std::string &channel, int netType) override;
    void startPublish(const std::string &title, const std::string &streamId) override;
    void enableCamera(bool on) override;
    void setVideoSending(bool on) override;
    void enableOSAux(bool on) override;
    void enableMic(bool on) override;
    void setVideoEncodeResolution(int width, int height) override;
    QStringList videoDeviceNames() override;
    std::string sendFunctionFlag(qint64 roomId, int function, bool on) override;

    bool initMediaServer(int kind) override;
    ClassMediaServer *currentMediaRole() override;
    ClassMediaServer *teacherMediaRole() override;

    bool captureSound() const override;
    bool microphoneWorks() const override;
    void setSystemSoundCapture(bool on) override;
    VolumeControls *volumeControls() override;
    void setMicVolume(int volume) override;
    int micVolumeAsSet() const override;
    void setMicMuted(bool muted) override;
    bool isMicMuted() const override;
    void setSpeakerVolume(int volume) override;
    int speakerVolume() const override;
    void setOutputVolume(int volume) override;
    int outputVolume() const override;
    void setOutputMuted(bool muted) override;
    bool isOutputMuted() const override;

    QDateTime now() const override;
    int flowerIntervalMs() const override;
    int micListPollMs() const override;
    int publishHeldMs() const override;
    int lessonRequestTimeoutMs() const override;

    UserSelf *accountEvents() override;
    nim_varorudez::ChatRoomCallback *chatRoomEvents() override;
    nim_varorudez::UserCallback *userEvents() override;
    CZegoSDKCallBackSignal *kitEvents() override;
};
