#pragma once

// The lesson window's services for tests: every call written to one CallLog
// in order, answers scripted in public members, the media roles recorded.
// The event sources are whatever the test gives (by default the process's
// chat-room and user relays; no account session, no kit relay).

#include "AudioVideoFunction/ClassMediaServer.h"
#include "CallLog.h"
#include "CustomControls/VolumeControls.h"
#include "Form/LessonServices.h"
#include "support/EventDeadline.h"

#include <map>

class RecordingMediaRole : public ClassMediaServer
{
    Q_OBJECT
public:
    RecordingMediaRole(CallLog &log, std::string kind) : m_log(log), m_kind(std::move(kind)) {}

    bool DeleteMediaServer() override;
    bool ScreenShareStart(unsigned int mode, QWidget *widget) override;
    bool ScreenShareStop() override;
    void setParam(int value) override;
    void setParam2(int value) override;
    bool CameraStart(QWidget *widget) override;
    bool CameraStop() override;
    void setId(int classId) override;
    // What CameraStart answers.
    bool cameraStarts = true;
    void setParams(int a, int b) override;

    const std::string &kind() const { return m_kind; }

signals:
    // As the teacher's role declares them.
    void signal_shareScreenEnd();
    void signal_shareScreenCancal(bool);

private:
    CallLog &m_log;
    std::string m_kind;
};

// The sound devices behind the services and the volume popups: values kept
// as the engines keep them (the microphone at half scale), writes logged
// ("popup." before the popups' own calls).
struct RecordedVolumes {
    int micAsSet = 0; // the setter's scale; micVolume() reads half of it
    int speaker = 99;
    int play = 100;
    bool micMuted = false;
    bool outputMuted = false;
};

class RecordingVolumeControls : public VolumeControls
{
public:
    RecordingVolumeControls(CallLog &log, RecordedVolumes &v) : m_log(log), m_v(v) {}
    int speakerVolume() const override { return m_v.speaker; }
    void setSpeakerVolume(int volume) override;
    void setSpeakerMuted(bool muted) override;
    int micVolume() const override { return m_v.micAsSet / 2; }
    void setMicVolume(int volume) override;
    void setMicMuted(bool muted) override;
    void setPlayVolume(int volume) override;

private:
    CallLog &m_log;
    RecordedVolumes &m_v;
};

class RecordingLessonServices : public LessonServices
{
public:
    explicit RecordingLessonServices(CallLog &log);
    ~RecordingLessonServices() override;

    // Scripted answers.
    qint64 id = 100001;
    QString nickname = QStringLiteral("王老师");
    QString name = QStringLiteral("teacher");
    QString icon = QStringLiteral("http://127.0.0.1/t.png");
    ClientProtocol::LessonSetting setting;
    bool captureSoundOn = false;
    QDateTime clock = QDateTime(QDate(2026, 1, 5), QTime(9, 0));
    UserSelf *account = nullptr;
    nim_varorudez::ChatRoomCallback *chatRoom = nullptr;
    nim_varorudez::UserCallback *user = nullptr;
    CZegoSDKCallBackSignal *kit = nullptr;
    bool loggedIn = true;
    int pollMs = 2000;
    // A begun publish holds only where a test waits for it: a begin and a
    // failure fired one after the other never count as held, however slow
    // the machine.
    int publishHoldMs = 10 * kEventDeadlineMs;
    // Requests the recording answers never: no time-out within a test unless
    // the test sets one.
    int requestTimeoutMs = 10 * kEventDeadlineMs;
    RecordedVolumes volumes;
    RecordingVolumeControls popupControls;
    QStringList cameras;
    std::map<std::string, nim::FriendProfile> friends; // what findFriendProfile finds
    // Chat: the picture folder base (empty: the working directory), the
    // download time-out (by default one that only a stalled download
    // reaches, however slow the machine), and whether the chat senders also
    // go to the program's chat-room manager (for tests against the IM
    // stand-in).
    QString pictures;
    int downloadTimeoutMs = kEventDeadlineMs;
    bool chatToManager = false;
    int flowerMs = 5000;
    // The client id the last room control was sent under (its
    // acknowledgement names it).
    std::string lastControlId;
    // The id the last history request was made under (its answer names it).
    qint64 lastHistoryAsk = 0;

    RecordingMediaRole baseRole;
    RecordingMediaRole studentRole;
    RecordingMediaRole teacherRole;
    ClassMediaServer *current;

    qint64 ownId() const override;
    QString ownIdText() const override;
    QString ownName() const override;
    QString ownNickname() const override;
    QString ownIcon() const override;
    void requestStartLesson(int classId, qint64 teacherId, int status, int cdnType) override;
    void settleLessonAtClose(int classId, qint64 teacherId) override;
    void sendHeartBeat() override;
    // No heartbeat is written: every status reported is current.
    bool classStatusIsCurrent() const override { return true; }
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
    // Not logged: stored in the installed class session, if any, as the
    // program does.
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

private:
    CallLog &m_log;
    int m_chatIds = 0;
};

// Installs services for the life of the object.
class ScopedLessonServices
{
public:
    explicit ScopedLessonServices(LessonServices *services) { LessonServices::setInstance(services); }
    ~ScopedLessonServices() { LessonServices::setInstance(nullptr); }
};
