#pragma once

// The class session object: the client side of a class service link that
// would carry a lesson's live state. Nothing opens its link in this program,
// so the lesson window and the classroom dialogs see the values it holds from
// construction or that they stored themselves; its report senders write to a
// socket that never opened. Live operations run on the GUI thread.

#include "CommunicationWithServer/ClientProtocol.h"
#include "CommunicationWithServer/Receivable.h"
#include "CommunicationWithServer/User.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

class ReplyDispatcher;
class Scheduler;

class ClassSever : public QObject, public Receivable, public User
{
    Q_OBJECT
public:
    // The report senders that build one UserActionReport (or the named
    // message) from their arguments; see sendReport().
    enum Report {
        ReportLessonStart,        // flag: start (true) or stop
        ReportSendFlower,
        ReportSendText,           // text
        ReportSendRichText,       // text, images
        ReportLeaveLesson,
        ReportRaiseHand,
        ReportFallHand,           // userId
        ReportOpenMicro,          // flag
        ReportRaiseHandFor,       // userId
        ReportDisableMessage,     // userId, flag
        ReportDisableIp,          // userId, flag, text
        ReportAlterTopic,         // text
        ReportMicMode,            // number
        ReportGetTop,             // userId
        ReportFunction,           // number (1, 2, 4, 8), flag
        ReportDisableEnterList,
        ReportAction,             // number (action type), text
        ReportCollectCourse,      // flag (built, never sent)
    };
    struct ReportArgs {
        qint64 userId = 0;
        bool flag = false;
        int number = 0;
        QString text;
        QMap<int, QString> images;
    };

    ClassSever();
    ~ClassSever() override;

    static std::shared_ptr<ClassSever> instance();
    static void setInstance(std::shared_ptr<ClassSever> session);

    // Live operations (virtual so that the windows can be tried against a
    // session holding chosen values).
    virtual ClientProtocol::LessonSetting lessonSetting() const;
    // The senders answer whether the report was written to the link.
    // The lesson setting is stored whatever the write gives.
    virtual bool ReportChangeLessonSetting(bool disableMessage, int intervalDuration, int enableTime, bool disableFlower,
                                           int giveupMicDuration);
    virtual bool ReportSendNotice(const QString &notice);
    virtual bool ReportDisableEnter(qint64 userId, bool disable);
    qint64 lecturerId() const;
    virtual QString notice() const;
    virtual bool isMicOpen() const;
    virtual int micMode() const;
    // A protocol::UserRoleType value; ROLE_STUDENT (0) for an unknown id.
    virtual int userRole(qint64 userId) const;
    // Stores a member's role (a protocol::UserRoleType value). The class
    // link never opens, so the lesson window stores the user's own role as
    // the account server's class record gives it.
    void setUserRole(qint64 userId, int role);
    // The protocol::UserRoleType of a role in the class record; a role the
    // record does not define is a student's.
    static int userRoleOf(ClassRole role);
    void CloseConnect();

    // Not called in this program.
    void Init();
    bool StartConnect(const QString &address, int port);
    void RequestEnterLesson(ClientProtocol::ClassroomIdentify classroom, int handleStatus);
    void RequestStartLesson(int classId, int status);
    void ReportAlterNotice(const QString &text);
    // Builds the report's message; sends it unless it is the collection
    // report. Returns the message built (null for an unknown kind).
    std::shared_ptr<google::protobuf::Message> sendReport(Report kind, const ReportArgs &args);
    ClientProtocol::ClassroomIdentify classroom() const;

    // Receivable.
    void OnConnect() override;
    void OnMessage(const google::protobuf::Message &message) override;
    void OnError(const ClientProtocol::ERRORCODE &code) override;

    // Reply handlers (the class link's network thread).
    void OnEnterLessonResponse(const google::protobuf::Message &message);
    void OnStartLessonResponse(const google::protobuf::Message &message);
    void OnUserEnterReport(const google::protobuf::Message &message);
    void OnUserLeaveReport(const google::protobuf::Message &message);
    void OnAlterLessonTopicReport(const google::protobuf::Message &message);
    void OnUserMessageListFeedBack(const google::protobuf::Message &message);
    void OnMediaResponse(const google::protobuf::Message &message);
    void OnUserActionReport(const google::protobuf::Message &message);

signals:
    void signal_inStreamMedia(ClientProtocol::StreamMediaInfo info);
    void signal_MediaResours(QString resource);
    void signal_MicSurplusTime(int seconds);
    void signal_classTheme(QString theme);
    void Signal_speaker(User user, bool on);
    void Signal_DisIDIP(DisableIDUserList ids, DisableIPUserList ips);
    void signal_indentiy(int role);
    void signal_currectClassMSg(ClientProtocol::LessonPropertyInfo info);
    void signal_currentClassStatus(int status);
    void signal_openFunction(int flag, bool on);
    void signal_connected();
    void signal_DisJoinClass();
    void signal_updateLessonSetting(ClientProtocol::LessonSetting setting);
    void signal_lessongingDate(ClientProtocol::LessoningData data);
    void signal_micMode(int mode);
    void signal_MerberList(LessonUserMap members);
    void signal_classingStatus(bool classing);
    void signal_Message(INTUSERID userId, bool disabled);
    void Signal_Hear(QString nick, QString text);
    void Signal_Hear(INTUSERID userId, QString nick, QString time, ClientProtocol::Msg msg);
    void Signal_SendFlower(INTUSERID from, INTUSERID to);
    void Signal_SendFlower(QString from, QString to);
    void Signal_HandUp(User user);
    void Signal_HandUp(INTUSERID userId, std::string nick);
    void Signal_JoinClass(ClientProtocol::ClassroomIdentify classroom);
    void Signal_UserJoin(User user);
    void Signal_UserQuit(INTUSERID userId);
    void Signal_ErrorWarm(ClientProtocol::ERRORCODE code);
    void Signal_SpeakTime(INTTIME time);
    void Signal_SpeakOver();
    void Signal_Sign(INTUSERID userId);
    void Signal_Notice(QString notice);
    void Signal_CommunicationIsUnuseful();
    void Signal_StatusMico(bool open);
    void Signal_ReturnMico(INTUSERID userId);
    void signal_getHandListTop(INTUSERID userId);
    void Signal_PresentationFile();
    void Signal_HanderInfo(User user);
    void Signal_CourseCollection(char kind);
    void Signal_classStatusChange(ClientProtocol::ClassroomIdentify classroom, ClientProtocol::ClassRoomStatus status);

private:
    User memberUser(qint64 userId) const;

    std::shared_ptr<Scheduler> m_scheduler;
    std::unique_ptr<ReplyDispatcher> m_dispatcher;

    mutable std::mutex m_mutex;
    int m_classMode = 0;
    qint64 m_lecturerId = -1;
    bool m_micQueueOpen = false;
    ClientProtocol::LessonSetting m_lessonSetting;
    ClientProtocol::ClassroomIdentify m_classroom;
    int m_role = 0;
    LessonUserMap m_members;
    bool m_micStatus = false;
    ClientProtocol::LessonSetting m_announcedSetting;
    QString m_notice;
};
