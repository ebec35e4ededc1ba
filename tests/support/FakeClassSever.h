#pragma once

// A class session holding chosen values, for the windows that read the
// lesson's state from ClassSever::instance(), and recording what they report.
// Header only: the support library itself does not link the server layer.

#include "CommunicationWithServer/ClassSever.h"
#include "CommunicationWithServer/UserSelf.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QStringList>

#include <memory>

class FakeClassSever : public ClassSever
{
public:
    struct SettingReport {
        bool disableMessage;
        int intervalDuration;
        int enableTime;
        bool disableFlower;
        int giveupMicDuration;
    };

    QString noticeText;
    QMap<qint64, int> roles; // protocol::UserRoleType values; missing ids answer ROLE_STUDENT
    bool micOpen = false;
    int mode = 0;
    ClientProtocol::LessonSetting setting;

    QStringList sentNotices;
    QList<SettingReport> settingReports;
    QList<QPair<qint64, bool>> disableEnterReports;
    // What the senders answer (every report is recorded either way).
    bool settingResult = true;
    bool noticeResult = true;
    QSet<qint64> failingDisableEnter;

    ClientProtocol::LessonSetting lessonSetting() const override { return setting; }
    bool ReportChangeLessonSetting(bool disableMessage, int intervalDuration, int enableTime, bool disableFlower,
                                   int giveupMicDuration) override
    {
        settingReports.append({disableMessage, intervalDuration, enableTime, disableFlower, giveupMicDuration});
        return settingResult;
    }
    bool ReportSendNotice(const QString &text) override
    {
        sentNotices.append(text);
        return noticeResult;
    }
    bool ReportDisableEnter(qint64 userId, bool disable) override
    {
        disableEnterReports.append({userId, disable});
        return !failingDisableEnter.contains(userId);
    }
    QString notice() const override { return noticeText; }
    bool isMicOpen() const override { return micOpen; }
    int micMode() const override { return mode; }
    int userRole(qint64 userId) const override { return roles.value(userId, 0); }
};

// Installs a class session for the guard's life, then puts the previous one
// back.
class ClassSeverGuard
{
public:
    explicit ClassSeverGuard(std::shared_ptr<ClassSever> session)
        : m_previous(ClassSever::instance())
    {
        ClassSever::setInstance(std::move(session));
    }
    ~ClassSeverGuard() { ClassSever::setInstance(m_previous); }
    ClassSeverGuard(const ClassSeverGuard &) = delete;
    ClassSeverGuard &operator=(const ClassSeverGuard &) = delete;

private:
    std::shared_ptr<ClassSever> m_previous;
};

// The signed-in account with a chosen user id.
class TestUserSelf : public UserSelf
{
public:
    explicit TestUserSelf(qint64 id) { m_id = id; }
};

// Installs a signed-in account for the guard's life.
class UserSelfGuard
{
public:
    explicit UserSelfGuard(std::shared_ptr<UserSelf> session)
        : m_previous(UserSelf::instance())
    {
        UserSelf::setInstance(std::move(session));
    }
    ~UserSelfGuard() { UserSelf::setInstance(m_previous); }
    UserSelfGuard(const UserSelfGuard &) = delete;
    UserSelfGuard &operator=(const UserSelfGuard &) = delete;

private:
    std::shared_ptr<UserSelf> m_previous;
};
