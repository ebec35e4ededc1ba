/*
 * A worker thread that copies the member table under the mutex and emits one record per entry from
 * it. After each entry it waits on the condition variable for kPauseMs. stop() sets the flag under
 * the same mutex and wakes the wait, so run ends at the next check. Each record's accid is the
 * user id in decimal, for example id 1024 gives "1024". When no role lookup was given, every
 * record gets type 0.
 */
#include "CustomControls/MemberThread.h"

#include <chrono>

MemberThread::MemberThread(RoleLookup roleOf, QObject *parent)
    : QThread(parent), m_roleOf(std::move(roleOf)),
      m_defaultHead(MemberListItemModel::defaultHeadPath())
{
    registerMemberMetaType();
}

MemberThread::~MemberThread()
{
    stop();
    // joined() is called only when wait() reports that the thread has finished.
    if (wait())
        m_fence.joined();
}

void MemberThread::setMembers(const LessonUserMap &members)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_members = members;
}

void MemberThread::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

void MemberThread::run()
{
    LessonUserMap members;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A copy is iterated, so a setMembers during the run does not change this pass.
        members = m_members;
    }
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                break;
        }
        MemberLsiItemStrcut m;
        m.userId = it.key();
        m.memberType = m_roleOf ? m_roleOf(it.key()) : 0;
        m.headPixmap = m_defaultHead;
        m.nickName = it->nick;
        m.headUrl = it->icon;
        m.onlineState = 1;
        m.accid = QString::number(it.key());
        emit signal_joinUser(m);

        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is checked before waiting, so a stop that came earlier ends the loop at
        // once instead of after 20 ms.
        if (m_wake.wait_for(lock, std::chrono::milliseconds(kPauseMs), [this] { return m_stop; }))
            break;
    }
    // Reached both after the last entry and after a stop.
    m_fence.leaving();
}
