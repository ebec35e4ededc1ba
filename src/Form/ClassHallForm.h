#pragma once

// The live lesson window: one frameless dialog for one class, in the role the
// user has in it (lecturer, another teacher, assistant or student). It is
// built for the class record the server let the user into, runs the lesson
// states (not started, starting, running, over) and cleans the lesson, the
// chat room and the media up when it is destroyed.
//
// One source file per area: ClassHallForm.cpp (roles, views, lifecycle,
// window buttons and layout), ClassHallFormLesson.cpp (the lesson states:
// the lecturer's start and end, and the room's), ClassHallFormChat.cpp (chat),
// ClassHallFormMedia.cpp (camera and sharing), ClassHallFormMic.cpp (hands-up
// queue and microphone), ClassHallFormMembers.cpp (members, notifications,
// member control), ClassHallFormPanels.cpp (side panels and dialogs),
// ClassHallFormSettings.cpp (classroom settings and answer card) and
// ClassHallFormLinks.cpp (what a link did not carry, the room entered again).
//
// Everything outside the window goes through LessonServices; every signal
// that comes from another thread reaches the window through LessonEvents,
// which makes the blocking hand-over once, so the slots below are plain
// GUI-thread slots.

#include "CustomControls/BaseDialog.h"
#include "CommunicationWithServer/ClientProtocol.h"
#include "CommunicationWithServer/User.h"
#include "Form/LessonChatReplay.h"
#include "Form/LessonRequests.h"
#include "platform/nim/ChatRoomDef.h"
#include "platform/nim/NimUserDef.h"

#include <QHash>
#include <QMap>
#include <QModelIndex>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSet>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

class BaseTipWidget;
class ClassMediaServer;
class FullScreenPixmap;
class QNetworkAccessManager;
class LessonEvents;
class LessonServices;
class QNetworkReply;
class QTextCursor;
class MemberListItemModel;
class MemberSortProxy;
class MicSequenceItem;
class PopupRegistry;
class mySoundsContrl;
class QListWidgetItem;
class QTimer;
namespace Ui {
class ClassHallForm;
}

class ClassHallForm : public BaseDialog
{
    Q_OBJECT
public:
    // Where the lesson stands for this window. Starting: the lecturer pressed
    // "上课" and waits for the account server's reply.
    enum class LessonState { NotStarted, Starting, Running, Over };

    explicit ClassHallForm(ClientProtocol::ClassroomIdentify classroom, QWidget *parent = nullptr);
    // Leaves the lesson: ends it when this window's lecturer still runs it
    // (a start or end of his whose outcome has not come is the session's to
    // settle: UserSelf::SettleLessonAtClose), stops on-mic media, deletes the media role, sends the exit request,
    // leaves the chat room when it was joined, deletes the popups and closes
    // the class session's link.
    ~ClassHallForm() override;

    const ClientProtocol::ClassroomIdentify &classroom() const { return m_classroom; }
    LessonState lessonState() const { return m_lessonState; }
    // The lecturer's id text and name as the lesson messages last gave them.
    const QString &lecturerId() const { return m_strLecturerId; }
    const QString &teacherName() const { return m_strTeacherName; }

    // Switches the window between a running lesson and none.
    void classingStatus(bool running, const QString &headUrl, const QString &teacherName, const QString &lecturerId);
    void studentInstanceUI();
    void teacherIntanceUI();

    // Popups made by the window's features, deleted by the destructor after
    // the window's own ones (a popup deleted earlier simply drops out).
    void registerPopup(QWidget *popup);

signals:
    void signal_close();
    void signal_setPixmap(QPixmap pixmap);

public slots:
    // Roles, lesson states (ClassHallFormLesson.cpp), lifecycle, window
    // buttons and layout.
    void on_toolClassing_clicked();
    void on_toolClassOver_clicked();
    void slot_inStreamMedia(QString url);
    void slot_StartLessonCallBack(int64_t roomId, const std::string &avatar, const std::string &nick,
                                  const std::string &sender);
    void slot_OverLessonCallBack(int64_t roomId, const std::string &sender);
    void slot_reportClassOver();
    void slot_resizeClassHall(bool compact);
    void on_pushButton_close_clicked();
    void slot_dailogClose();
    // Asks for the close once the current signal chain has returned (a box's
    // button, a slot reached from a sender that must outlive the emit).
    void slot_requestClose();
    void on_pushButton_max_clicked();
    void on_checkBox_Sticky_clicked(bool checked);
    void slot_changeThemeColor(QString color);
    void slot_setVerValue(int value);
    void slot_setRange(int min, int max);
    void slot_setValue(int value);
    void slot_ChatRoomErrorCode(int code, std::string &text);
    // Connected by name, never reached: their widgets stay hidden.
    void on_checkBox_hideOrShow_clicked(bool checked);
    void on_toolButton_DOC_clicked();
    void on_toolButton_answerCard_clicked(bool checked);
    void on_toolButton_setting_clicked();
    void on_toolButton_Whiteboard_clicked();
    void on_toolButton_selectFile_clicked();
    void on_checkBox_Sign_clicked(bool checked);

    // Chat.
    void on_pushButton_send_clicked();
    void slot_Hear(INTUSERID userId, QString name, QString time, ClientProtocol::Msg msg);
    void slot_ReceiveMsgCallBackTextCallBack(int64_t roomId, int64_t time, const std::string &nick,
                                             const std::string &text);
    void slot_ReceiveMsgCallBackImageCallBack(int64_t roomId, int64_t time, const std::string &nick,
                                              const std::string &attach);
    void replyFinished(QNetworkReply *reply);
    void slot_SendFlower(int64_t roomId, const std::string &nick);
    void on_pushButton_flower_clicked();
    void slot_cansendflower();
    void slot_MsgTooMuchCallBack(int64_t roomId);
    // The answer to the history request ask: its chat begins (its facts) and
    // ends. A replay's page or the flood's refill; any other is dropped.
    void slot_ChatRoomHistoryCallBack(int64_t roomId, int64_t ask, int code, int count, int64_t oldest,
                                      const std::vector<int64_t> &chatTimes);
    void slot_ChatRoomHistoryEndCallBack(int64_t roomId, int64_t ask);
    void on_pushButton_Face_clicked();
    void slot_imagePath(QString path);
    void slot_cut();
    void slot_appendImagePath(QString path);
    void slot_textChanged(const QString &text);
    // A refused message this window sent gets a notice line.
    void slot_ChatRoomSendAckCallBack(int64_t roomId, int code, std::string clientMsgId);

    // Teaching media.
    void on_toolButton_camera_clicked(bool checked);
    void on_toolButton_ShareDesk_clicked();
    void on_pushButton_areaShare_clicked();
    void on_pushButton_windowShare_clicked();
    void slot_closeShareFuc();
    void slot_cancleChangeFuc();
    void slot_videoClose();
    void slot_shareScreenEnd();
    // The picker closed without a choice (compact false): the share asked
    // for is taken back.
    void slot_shareCancelled(bool compact);
    void slot_TeacherSendStreamUrl(std::string rtmp, std::string flv, std::string hls);
    void slot_ZegoStartPublishStatus(std::string channel, std::string streamId, bool succeeded);
    void forgetRetriesOfHeldPublish();
    void slot_ZegoStopPublishStatus(std::string channel, std::string streamId);
    void slot_ZegoLoginChannelStatus(std::string channel, bool succeeded);
    void slot_ChatRoomFunctionCallBack(int64_t roomId, int function, bool on, const std::string &sender);
    void slot_openFunction(int function, bool on);
    void slot_sendFuctionStatus(ClientProtocol::FunctionSwitch switches);
    void slot_networkLinkSuccess(ClientProtocol::FunctionSwitch switches);

    // Hands-up queue and on-mic speaking.
    void on_checkBox_MicStatus_clicked(bool checked);
    void on_toolButton_HandStatus_clicked(bool checked);
    void slot_updateWheatList();
    void slot_ChatRoomMicListFromSevCallBack(qint64 roomId, std::list<nim_chatroom::ChatRoomMemberInfo> members);
    void slot_CurrentOnWheatPlay(qint64 roomId, bool on, std::string userId);
    void slot_ChatRoomMicStatusCallBack(int64_t roomId, bool open, const std::string &sender);
    void slot_ChatRoomHandsStatusCallBack(int64_t roomId, bool on, std::string userId, std::string nick,
                                          const std::string &sender);
    void slot_ChatRoomMicListCallBack(int64_t roomId, const std::list<nim_chatroom::ChatRoomMemberInfo> &members,
                                      const std::string &sender);
    void slot_ChatRoomHandsMicSuccStatusCallBack(int64_t roomId, bool succeeded, std::string userId,
                                                 const std::string &sender);
    void slot_StudentSendStreamUrl(std::string rtmp, std::string flv, std::string hls);
    void slot_MicListDo(const QModelIndex &index);
    void slot_MicHandUp();
    void slot_MicHandDown();
    void slot_HanderInfo(User user);
    void slot_CloseMico_id(INTUSERID userId);
    void slot_CleanMicList();
    void slot_HandUp(User user);
    void slot_HandUpSucc(User user);
    void slot_HandUpFailed(User user);
    void slot_setMicSpeakerChecked(bool muted);
    void slot_soundContontrlChangnal();
    // The server refused the raise hand of a class; the own channel login
    // that an on-mic publish or play waits for.
    void slot_StudentOnWheatRefused(int classId);
    void slot_micChannelLogin(std::string channel, bool succeeded);

    // Members, notifications and member control.
    void slot_ChatRoomInfoCallBack(int code, const nim_chatroom::ChatRoomInfo &info,
                                   const nim_chatroom::ChatRoomMemberInfo &myInfo);
    void slot_GetChatRoomMemberCallBack(int64_t roomId, const std::list<nim_chatroom::ChatRoomMemberInfo> &members);
    void slot_ChatRoomMembEnterCallBack(int64_t roomId, bool entered, std::string userId, std::string nick,
                                        const std::string &sender);
    void slot_ChatRoomNotifyCallBack(const nim_chatroom::ChatRoomNotification &notification, int64_t roomId);
    void slot_ChatRoomExitCallBack(int64_t roomId, int code, nim_chatroom::NIMChatRoomExitReason reason);
    void slot_SendAllMebTempMute(int64_t roomId, const std::string &nick, bool muted, const std::string &sender);
    void slot_GetChatRoomUserCardCallBack(const std::list<nim::UserNameCard> &cards);
    void slot_GetChatRoomTeachaerUserCardCallBack(const std::list<nim::UserNameCard> &cards);
    void slot_finishedIcon(QString account, QPixmap picture);
    void slot_SendTempMute();
    void slot_memberListDo(const QModelIndex &index);
    void slot_PersonnelOperatForm(int button);
    void slot_sealedID();
    void slot_closeBannedFrom();

    // The links' outcomes: a lesson request of the account session not
    // written or answered; the server's on-mic queue and speaker, and the
    // class statuses, taken in once after the room was entered again.
    void slot_lessonRequestNotSent(int call, int classId);
    void slot_lessonRequestAnswered(int call, int classId, int result);
    void slot_lessonRequestLost(int call, int classId);
    void slot_onWheatState(qint64 roomId, std::list<nim_chatroom::ChatRoomMemberInfo> queue, qint64 speakerId);
    // A class status: it settles a start or end whose outcome the window
    // asked it for, then brings the window in line after a loss.
    void slot_classStatusChange(ClientProtocol::ClassRoomStatus status);
    // The account link is back after a loss.
    void slot_accountLinkBack();

    // Side panels and dialogs.
    void slot_noticeShow();
    void slot_noticeMsg(QString notice);
    void on_toolButton_soundTest_clicked();
    void slot_classhallSettingClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Construction steps that belong to the other areas.
    void initChat();
    void initScreenshot();
    // Chat: the input's texts and pictures to the room; the writers of text
    // and picture messages (own: this window sent it); the received
    // pictures' folder and download.
    struct PendingImage {
        QString md5;
        QString suffix;
        QString nick;
        qint64 time = 0;
    };
    void sendInputContent();
    void writeTextMessage(const QString &name, const QString &time, const QString &text, bool own);
    void showImageMessage(const QString &name, const QString &time, const QString &path, bool own = false);
    // A cursor at the end of the display inside an edit block of its own;
    // the caller ends the block.
    QTextCursor chatEnd();
    void writeNameAndTime(QTextCursor &cursor, const QString &name, const QString &time, bool own, bool picture);
    void scrollChatToBottom();
    QString chatImageFolder(const QString &userId, const QString &suffix) const;
    // The file a received picture is kept in; empty when its md5 and suffix
    // make no file inside the user's picture folder.
    QString chatImageFile(const QString &md5, const QString &suffix) const;
    void downloadChatImage(const QString &url, const PendingImage &pending);
    void rememberSent(const std::string &clientMsgId);
    void initVolumePopups();
    void initClassInfo();
    void buildMemberList();
    // The member list's press watcher and the mute-all button.
    void initMemberControl();
    // Signal wiring.
    void wire();
    // The entry view from the record.
    void loadEntryView();
    // The view of a running lesson for this user; startMedia: the entry
    // path's student media start.
    void loadRunningView(bool startMedia);
    void loadStoppedView();
    // The own id is the lecturer id; and with the role, the lecturer's view.
    bool ownIsLecturerId() const;
    bool isLecturer() const;
    // The teacher role's share signals, once per role object.
    void connectTeacherRole(ClassMediaServer *role);
    // Teaching media: the switch report to the account server; a kit
    // failure box; the own on-mic attempt reported as failed; the teacher
    // role's media ended with the window.
    void reportSwitches();
    void showKitFailureBox(const QString &text, bool closesWindow);
    void reportOwnOnMicFailed();
    void stopTeacherMedia();
    void startShare(unsigned int mode);
    void placeVolumePopups();
    // Hands-up queue: the entry of a user id (-1: none), merging a list, the
    // header, the lecturer's id as a number (0 when it is none), and the
    // on-mic publish and play that first log in to the class channel when
    // the kit is not logged in.
    int micQueueIndexOf(qint64 userId) const;
    void mergeMicList(const std::list<nim_chatroom::ChatRoomMemberInfo> &members);
    void setMicQueueHeader(int count);
    // The hands-up switch is on; otherwise one log line naming the kind.
    bool handsUpOpen(const char *kind) const;
    qint64 lecturerIdNumber() const;
    void startOnMicPublish();
    void playOnMicStream(qint64 userId);
    void loginMicChannel();
    void closeMicListDo();
    // Student-side media start of a running lesson; false (and the
    // "播放出错!" box) without a media address.
    bool startStudentMedia();
    // Replaces the window's message box with a new one showing text.
    BaseTipWidget *showTip(const QString &text);
    void placeNotice();
    // Members: a grey notice line in the chat display (every outside part of
    // the text HTML-escaped already), the member tab's count, the own
    // input's state, the mute-all button's look, the removal notice (once),
    // the mute flag of every row but the excepted account's (none: all).
    void appendNoticeLine(const QString &escapedText);
    void updateMemberCount();
    void applyOwnInput();
    void setMuteAllLook(bool muted);
    void showRemovalNotice();
    void setAllMembersMuted(bool muted, const QString &exceptAccount);
    // The lesson's end lifts a mute-all: the switch, the room's own mute,
    // "8" to the room, the button's look and the rows' marks.
    void endMuteAll();

    // What the links did not carry (ClassHallFormLinks.cpp). A failure is
    // told in the chat's failure style. A control the user made, or a
    // request to the account server, is then taken back so that he can make
    // it again; an announcement of what the window runs (the lesson's start
    // and end, the camera, the share, hands-up, the on-mic calls) is made
    // again, as it then stands, once the room is entered again. A control
    // whose outcome matters is noted by its message id (LessonRequests).
    void tellFailed(const QString &text);
    // A handler that tells the announcement's failure and keeps its restating
    // (under key, replacing an older one) for the next entry.
    LessonRequests::Handler restatedOnFailure(const QString &key, const QString &name, std::function<void()> restate);
    void runRestatements();
    void noteRequest(int call, LessonRequests::Handler handler);
    // The lecturer's end of the lesson: the window, the room and (askServer)
    // the account server; without askServer the server has it over already.
    void endLesson(bool askServer);
    // The outcome of a start or end (call); serial: the one it is of
    // (m_lessonCall when made).
    void lessonCallEnded(int call, LessonRequests::Outcome outcome, quint64 serial);
    // A start or end whose answer was lost or late (timedOut: late), or
    // refused or not written while the server's state before it is not
    // known (told: its failure was told already): the server is asked what
    // it has (the class status), and the window ends in that state
    // (settleFromClassStatus).
    void settleLessonState(int call, bool timedOut, bool told);
    void settleFromClassStatus(const ClientProtocol::ClassRoomStatus &status);
    // The lecturer's start went through: the lesson runs and the room hears it.
    void lessonStarted();
    // "上课" offered again (a lesson an older start's answer ran meanwhile is
    // ended here); the lesson runs on after a failed end.
    void takeBackStart();
    void takeBackEnd();
    void switchesEnded(LessonRequests::Outcome outcome);
    void handUpEnded(LessonRequests::Outcome outcome);
    void muteAllEnded(bool muting, LessonRequests::Outcome outcome);
    // The announcements, as the window stands now.
    void sendLessonStart();
    void sendLessonOver();
    void sendFunction(int function, bool on);
    void sendMuteAllLifted();
    void sendHandsUpSwitch();
    void sendOnMicCall(bool on, qint64 userId, const QString &name);
    void sendOwnOnMicResult();
    // The room entered again: the window brought in line with what the
    // services keep, the chat said meanwhile replayed.
    void reenterRoom(const nim_chatroom::ChatRoomInfo &info, const nim_chatroom::ChatRoomMemberInfo &myInfo);
    void followRoomMute(bool muted, bool manager);
    // Asks the account server what it keeps: the on-mic queue and speaker,
    // and with lessonState the lesson's state (the heartbeat's class status).
    void askServerState(bool lessonState);
    // The lecturer's window after the lesson's state from the server: a
    // lesson the server no longer runs is ended here and he is told.
    void lecturerFollowsServer(bool running);
    void removeAllMembers();
    // The replay's next page of history, with its time-out: a replay whose
    // history does not come shows what it has and says the rest is missing.
    void askReplayPage();
    void showReceivedLines(const std::vector<LessonChatReplay::Line> &lines);
    void showReceivedLine(const LessonChatReplay::Line &line);
    void showReceivedImage(qint64 time, const QString &name, const std::string &attach);
    void writeFlowerLine(const QString &nick);

    // Checks every chat-room slot makes: the lesson's own room, and a
    // sender allowed to steer the lesson. A refusal logs one warning.
    bool isOwnRoom(int64_t roomId) const;
    bool isLessonController(const std::string &account) const;
    bool acceptRoomEvent(const char *kind, int64_t roomId) const;
    bool acceptControl(const char *kind, int64_t roomId, const std::string &sender) const;
    // A member's announcement of himself (his entry or exit, his on-mic
    // stream's result): taken only from the member it names.
    bool acceptOwnAnnouncement(const char *kind, int64_t roomId, const std::string &userId,
                               const std::string &sender) const;

    std::unique_ptr<Ui::ClassHallForm> ui;
    LessonServices *m_services;
    LessonEvents *m_events = nullptr;
    ClientProtocol::ClassroomIdentify m_classroom;

    LessonState m_lessonState = LessonState::NotStarted;
    QString m_strTeacherName;
    QString m_strLecturerId;
    bool m_bLessonOver = false;
    bool m_bInChatRoom = false;
    bool m_bSelfMuted = false;
    bool m_bScreenSharing = false;
    // The window's place and size before the compact layout of a share; null
    // while the full layout shows.
    QRect m_fullGeometry;
    bool m_bCameraOn = false;
    bool m_bPublishPending = false;
    // The mode of the share asked for (1 area, 3 window) until it ends; 0 none.
    unsigned int m_nShareMode = 0;
    bool m_bOnMicPublishing = false;
    qint64 m_nOnMicUserId = 0;
    // Hands-up: the own row is queued; the own raise hand was sent and not
    // refused since; an on-mic publish was started and not stopped since;
    // the name of the student called up; the user whose row the lecturer
    // pressed last and where.
    bool m_bInMicQueue = false;
    bool m_bHandRaised = false;
    bool m_bOnMicStarting = false;
    QString m_strOnMicUserName;
    qint64 m_nMicPressedUserId = 0;
    QPoint m_micPressedPos;
    // What waits for the class channel login: the own publish, a play (user id).
    bool m_bMicChannelLogin = false;
    bool m_bPublishAfterLogin = false;
    qint64 m_nPlayAfterLogin = 0;
    // The queue in arrival order: row widget, list item and user together.
    struct MicQueueEntry {
        MicSequenceItem *row;
        QListWidgetItem *item;
        User user;
    };
    QList<MicQueueEntry> m_micQueue;
    // Volume popups and the volumes a mute saved (set when the window is built).
    mySoundsContrl *m_micSoundsContrl = nullptr;
    mySoundsContrl *m_speakerSoundsContrl = nullptr;
    int m_nSavedMicVolume = 100;
    int m_nSavedSpeakerVolume = 100;
    ClientProtocol::StreamUrls m_teacherStreamUrls;
    int m_nRetryCount = 0;
    // When the kit last reported a publish begun (steady clock, ms; 0 none
    // since the last failure): it restarts the retry count once it has held.
    qint64 m_publishBegunAtMs = 0;
    bool m_closeRequested = false;
    // Accounts of the room's creator and administrators (member types 1, 2).
    QSet<QString> m_roomAdmins;

    // Chat state.
    QHash<QNetworkReply *, PendingImage> m_pendingImages;
    QNetworkAccessManager *m_chatNetwork = nullptr;
    QPointer<FullScreenPixmap> m_fullScreenPixmap;
    QSet<QString> m_sentMsgIds;
    bool m_enterSends = true;
    bool m_studentFullScreen = false;
    QTimer *m_flowerTimer = nullptr;
    QTimer *m_micQueueTimer = nullptr;
    MemberListItemModel *m_memberModel = nullptr;
    MemberSortProxy *m_memberProxy = nullptr;

    // Classroom settings (a window of its own, registered as a popup) and
    // the answer sheet (a hidden child).
    QPointer<QWidget> m_classSettingForm;
    QPointer<QWidget> m_scantronSetting;
    // Member control: the member last pressed (his account as id text), its
    // model index, where and with which button the list was pressed; the
    // removal notice, the add-friend window and the device test dialog
    // (each registered with the popups). The own input is shut while the
    // user is muted himself or a mute-all he did not send is on.
    User m_selectedMember;
    QModelIndex m_selectedMemberIndex;
    QPoint m_menuPos;
    Qt::MouseButton m_memberPressButton = Qt::NoButton;
    QPointer<BaseTipWidget> m_kickTipWidget;
    QPointer<QWidget> m_addFriend;
    QPointer<QWidget> m_audioVideoSettingTest;
    bool m_bAllMutedByOther = false;
    bool m_bRemoved = false;

    // The links (ClassHallFormLinks.cpp): controls and requests on their way,
    // the announcements to make again at the next entry (by key), the
    // chat's received lines and their replay (with the serial of the open
    // one), what the account server is asked once after an entry made again,
    // the lecturer's page before "上课", and switch reports failing since the
    // last one went through.
    LessonRequests *m_requests = nullptr;
    QMap<QString, std::function<void()>> m_restatements;
    LessonChatReplay m_chatReplay;
    quint64 m_replaySerial = 0;
    bool m_resyncMicQueue = false;
    bool m_resyncLessonState = false;
    int m_pageBeforeStart = 0;
    // The lecturer's starts and ends, numbered: only the newest one's outcome
    // decides; set when the server's state before the newest is not known
    // (an older one did not go through, or a class status was awaited when
    // it was made). A start or end (StartCall/EndCall) waiting for the class
    // status (0: none), the one it is of, whether it timed out (else lost),
    // and whether its failure was told already.
    quint64 m_lessonCall = 0;
    bool m_lessonCallUnsure = false;
    // The newest of them is a start whose outcome has not come (an end's
    // answer is then an older request's).
    bool m_startWaits = false;
    int m_settleCall = 0;
    quint64 m_settleSerial = 0;
    bool m_settleTimedOut = false;
    bool m_settleTold = false;
    // Set while the destructor ends the lesson: the session keeps that end.
    bool m_closingLesson = false;
    bool m_switchesFailing = false;
    // Mute-all controls of this window not acknowledged yet.
    int m_muteAllInFlight = 0;

    // The window's popups, deleted in this order by the destructor.
    QPointer<QWidget> m_videoForm;
    QPointer<QWidget> m_findMember;
    QPointer<QWidget> m_faceForm;
    QPointer<QWidget> m_noticeForm;
    QPointer<BaseTipWidget> m_tipWidget;
    QPointer<QWidget> m_personnelOperatForm;
    QPointer<QWidget> m_micListDo;
    PopupRegistry *m_popups;
};
