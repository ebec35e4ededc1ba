// The account session's user data and its class and public-course lists
// (see UserSelf.cpp for the list of the class's files).

#include "CommunicationWithServer/UserSelf.h"

#include "platform/os/QueuedCall.h"
#include "protocolbuf/Agreement.pb.h"
#include "CommunicationWithServer/ReplyDispatcher.h"
#include "CommunicationWithServer/Scheduler.h"
#include "CommunicationWithServer/SessionPeers.h"
#include "CommunicationWithServer/WireText.h"
#include "CommunicationWithServer/UserSelfParts.h"
#include "InformationHanding/ServiceConfig.h"
#include "InformationHanding/SystemInformation.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkInterface>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <thread>


// On a result other than 1 the login is marked failed and the stored lists are left as they were.
// On success the lists are rebuilt from the reply, swapped into the stored copies and the
// public-course cache is emptied, all before the loaded signal is emitted. The login state moves
// to logged in only after that signal.
void UserSelf::OnUserDataResponseMsg(const UserDataResponseMsg &m)
{
    if (m.code_result() != 1) {
        m_loginState.store(kLoginFailed);
        emit Signal_ErrorWarm(ClientProtocol::UserDataFailed);
        logLine(QStringLiteral("UserSelf :OnUserDataResponseMsg 257  Getlessondate: failed  课堂用户课程数据关联反馈消息失败"));
        return;
    }
    ClassroomList classes;
    ClassroomLists lists;
    for (const ClassInfomationMsg &c : m.class_info_list()) {
        ClientProtocol::ClassroomIdentify r;
        r.ClassID = c.classid();
        r.ClassName = fromWireUtf8(c.classname());
        r.CourseName = fromWireUtf8(c.coursename());
        r.briefing = fromWireUtf8(c.briefing());
        r.icon = fromWireUtf8(c.icon());
        r.power = c.power();
        r.freetype = c.freetype();
        r.ChatRoomId = c.chatroomid();
        // Each class goes into the full list and into exactly one split list. A power of 1 puts it
        // in teaching, and any other value puts it in learning.
        classes.append(r);
        (r.power == 1 ? lists.teaching : lists.learning).append(r);
    }
    {
        // The three stores change in one locked step, so classroomList() and allClassrooms() never
        // return halves of two different replies. Emptying m_publicCourses here also drops
        // public-course powers that powerLocked would otherwise consult.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_publicCourses.clear();
        m_classrooms = classes;
        m_classroomLists = lists;
    }
    // The main window opens in the slot, and the user can switch account as
    // soon as it shows: a logout asked for by then is newer than this reply
    // and stays, or the next connection would wait for a login it never sends.
    // So does the state of a new sign-in after the user's close: the close
    // and this step are taken under one lock.
    const std::uint64_t signIn = reportSignIn();
    // The state is read before the slot runs, so the compare-exchange succeeds only if nothing
    // stored another state meanwhile. For example, a failure or logout set inside the slot makes
    // the exchange fail, and that state is kept.
    int before = m_loginState.load();
    emit Signal_HaveLoadedAllClassrooms();
    {
        std::lock_guard<std::mutex> lock(m_linkStateMutex);
        // signIn differs from m_signIn when a newer sign-in began after reportSignIn. In that case
        // this reply belongs to an older sign-in and the state is not touched.
        if (signIn == m_signIn)
            m_loginState.compare_exchange_strong(before, kLoggedIn);
    }
    logLine(QStringLiteral("**************UserSelf :OnUserDataResponseMsg 253  Getlessondate: succeed  课堂用户课程数据关联反馈消息成功*************"));
}

// The page sent is whatever the caller passes. OnPublicCourseClassResponse is what advances the
// stored page, which publicCoursePage() returns.
void UserSelf::RequestPublicCourseClass(qint64 userId, int page, int pageSize)
{
    PublicCourseClassRequest msg;
    msg.set_userid(userId);
    msg.set_page(page);
    msg.set_pagesize(pageSize);
    send(msg);
    logLine(QStringLiteral("RequestPublicCourseClass 发送公开课数据请求消息 请求第%1页").arg(page));
}

void UserSelf::OnPublicCourseClassResponse(const PublicCourseClassResponse &m)
{
    // A failed reply stores nothing. The error code only selects a log text, and codes other than
    // 0, 1 and 2 log as unknown.
    if (m.result() != 1) {
        logLine(QStringLiteral("UserSelf::OnPublicCourseClassResponse 错误描述： %1").arg(fromWireLocal8Bit(m.errdes())));
        QString why;
        switch (m.errcode()) {
        case 0: why = QStringLiteral("无措"); break;
        case 1: why = QStringLiteral("数据全部取完"); break;
        case 2: why = QStringLiteral("获取数据错误"); break;
        default: why = QStringLiteral("未知错误"); break;
        }
        logLine(QStringLiteral("OnPublicCourseClassResponse 获取公开课数据失败 失败原因： ") + why);
        return;
    }
    logLine(QStringLiteral("UserSelf::OnPublicCourseClassResponse 接收公开课数据成功"));
    logLine(QStringLiteral("OnPublicCourseClassResponse 接收公开课数据 ：%1").arg(m.pubcourseclass_size()));
    // A reply with exactly 8 courses counts as a full page, so the stored page moves on by one,
    // for example from 2 to 3. A shorter reply leaves the page as it is, so the next request asks
    // for the same page again.
    if (m.pubcourseclass_size() == 8) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_publicCoursePage = m_publicCoursePage + 1;
    }

    // One record is reused for every entry. Course fields are set once per course and class fields
    // once per class. Fields this loop never assigns, such as power, keep their
    // default-constructed value for every entry.
    ClientProtocol::ClassroomIdentify work;
    for (const PublicClassInfo &info : m.pubcourseclass()) {
        work.briefing = fromWireLocal8Bit(info.intro());
        work.CourseName = fromWireUtf8(info.title());
        work.icon = fromWireLocal8Bit(info.cover());
        work.freetype = info.feetype();
        for (const PublicCourseClassInfo &cc : info.courseclass()) {
            work.ChatRoomId = cc.chatroomid();
            work.ClassID = cc.id();
            work.ClassName = QString::number(cc.classnum());
            work.startTime = fromWireLocal8Bit(cc.starttime());
            work.endTime = fromWireLocal8Bit(cc.enttime());
            work.createTime = fromWireLocal8Bit(cc.createtime());
            // Entries are deduplicated by ClassID under the lock, and the signal is emitted after
            // the lock is released, only for new entries. A page that arrives twice, or a class
            // listed under two courses, is therefore stored and emitted only once.
            bool added = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                const bool known = std::any_of(m_publicCourses.begin(), m_publicCourses.end(),
                                               [&](const auto &c) { return c.ClassID == work.ClassID; });
                if (!known) {
                    m_publicCourses.append(work);
                    added = true;
                }
            }
            if (added) {
                emit signal_publicInfo(work);
                logLine(QStringLiteral("OnPublicCourseClassResponse 添加公开课信息"));
            }
        }
    }
}

void UserSelf::OnUserDataUpataResponse(const UserDataUpataResponse &)
{
}

void UserSelf::RequestSearchCourse(const QString &text)
{
    // The search request has no message on the wire.
    (void)toWireLocal8Bit(text);
}

// This getter and those after it copy the member under m_mutex. The caller gets a snapshot that
// later replies handled on the network thread do not alter.
UserSelf::ClassroomLists UserSelf::classroomList() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_classroomLists;
}

ClassroomList UserSelf::allClassrooms() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_classrooms;
}

int UserSelf::publicCoursePage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_publicCoursePage;
}

void UserSelf::setPublicCoursePage(int page)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_publicCoursePage = page;
}

// This returns the public courses gathered by OnPublicCourseClassResponse. RequestSearchCourse
// adds nothing to it.
ClassroomList UserSelf::searchClassroomList() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_publicCourses;
}

ClientProtocol::ClassroomIdentify UserSelf::currentClass() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_currentClass;
}

ClientProtocol::FunctionSwitch UserSelf::functionSwitch() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_functionSwitch;
}
