#pragma once

#include <QPixmap>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "Common/JoinFence.h"
#include "Common/LessonUser.h"
#include "CustomControls/MemberListItemModel.h"

// Turns a lesson's member table into member-list records on a thread of its
// own: one signal_joinUser per entry in id order, kPauseMs apart, each with
// the default head and the member type that the role lookup gives (the lookup
// runs on this thread). Stopping ends the pause at once; the destructor stops
// and joins it.
class MemberThread : public QThread
{
    Q_OBJECT
public:
    using RoleLookup = std::function<int(qint64 userId)>;
    static constexpr int kPauseMs = 20;

    explicit MemberThread(RoleLookup roleOf, QObject *parent = nullptr);
    ~MemberThread() override;

    // A copy of the table; before start().
    void setMembers(const LessonUserMap &members);
    void stop();

signals:
    void signal_joinUser(const MemberLsiItemStrcut &member);

protected:
    void run() override;

private:
    RoleLookup m_roleOf;
    QPixmap m_defaultHead; // made on the creating (GUI) thread

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    LessonUserMap m_members;
    JoinFence m_fence;
};
