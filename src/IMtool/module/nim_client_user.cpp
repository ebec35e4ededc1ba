/*
 * Fetches user name cards through nim::User and keeps a process-wide cache of them in a list
 * behind one mutex. InitUser and UninitUser each bump an AnswerGate that shares that mutex. The
 * change handler and the list-answer handler are wrapped by that gate, and every cache write
 * checks writableLocked under the lock, so the gate decides whether an answer may still change the
 * cache. Lookups copy the card out under the lock. Add, Update and Replace differ only in how they
 * treat a present or missing account.
 */
#include "IMtool/module/nim_client_user.h"

#include "IMtool/callback/user_callback.h"
#include "IMtool/module/AnswerGate.h"
#include "platform/nim/NimUser.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <mutex>

namespace nim_varorudez {

namespace {

    // UserNameCardList: node-stable, behind its own mutex, never destroyed (IM
    // threads may still reach it while the process exits). Answers and events
    // of an earlier Init leave it alone (the gate).
    struct UserNameCardList {
        std::mutex mutex;
        std::list<nim::UserNameCard> list;
        // Built on the list's mutex, so its Locked members are only called with that mutex held,
        // as every use below does.
        AnswerGate gate {mutex};

        // Linear search by exact accid. Add and Update push only when this finds nothing, so the
        // list keeps at most one card per account.
        std::list<nim::UserNameCard>::iterator find(const std::string &accid)
        {
            return std::find_if(list.begin(), list.end(),
                                [&](const nim::UserNameCard &c) { return c.accid() == accid; });
        }
    };

    UserNameCardList &cache()
    {
        // A pointer that is never deleted: the first call creates it, and no destructor runs at
        // exit while IM threads may still reach it.
        static UserNameCardList *c = new UserNameCardList;
        return *c;
    }

    // Sends a one-element list; the callback is passed as is, not wrapped by the gate, so these
    // answers bypass the cache code here.
    bool askOne(const std::string &accid, const nim::User::GetUserNameCardCallback &cb)
    {
        if (accid.empty())
            return false;
        return nim::User::GetUserNameCardOnline(std::list<std::string> {accid}, cb);
    }

} // namespace

void QXUserManager::InitUser()
{
    UserNameCardList &c = cache();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // Bumped under the lock before the change handler is wrapped and registered, so the wrap
        // is taken in the new generation.
        c.gate.bumpLocked();
    }
    nim::User::RegUserNameCardChangedCb(c.gate.wrap(&UserCallback::OnUserNameCardChangedCallBack, "name card change"));
    nim::User::RegSpecialRelationshipChangedCb(&UserCallback::OnSpecialRelationshipChangedCallback);
    qWarning().noquote() << QStringLiteral("IM 用户模块初始化 成功");
}

void QXUserManager::UninitUser()
{
    // Unregistered first; the bump below then marks answers still in flight as old before the list
    // is emptied.
    nim::User::RegUserNameCardChangedCb(nullptr);
    nim::User::RegSpecialRelationshipChangedCb(nullptr);
    UserNameCardList &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.gate.bumpLocked();
    c.list.clear();
}

bool QXUserManager::GetUserNameCardOnline(const std::list<std::string> &accids)
{
    qWarning().noquote() << QStringLiteral("IM 用户模块， 在线获取用户列表信息 size=%1").arg(accids.size());
    if (accids.empty())
        return false;
    return nim::User::GetUserNameCardOnline(accids,
                                            cache().gate.wrap(&UserCallback::OnGetUserNameCardCallBack, "name cards"));
}

bool QXUserManager::GetUserNameCardOnline(const std::string &accid)
{
    qWarning().noquote() << QStringLiteral("IM 用户模块， 在线获取单一用户信息 %1").arg(QString::fromStdString(accid));
    return askOne(accid, &UserCallback::OnGetUserNameCardOnceCallBack);
}

bool QXUserManager::GetChatRoomUserCard(const std::string &accid)
{
    qWarning().noquote() << QStringLiteral("IM 用户模块， 在线获取聊天室用户信息 size=%1").arg(1);
    return askOne(accid, &UserCallback::OnGetChatRoomUserNameCardCallBack);
}

bool QXUserManager::GetChatRoomTeacherUserCard(const std::string &accid)
{
    qWarning().noquote() << QStringLiteral("IM 用户模块， 在线获取聊天室老师信息 size=%1").arg(1);
    return askOne(accid, &UserCallback::OnGetChatRoomTeachaerUserNameCardCallBack);
}

bool QXUserManager::UpdateMyUserNameCard(const nim::UserNameCard &card)
{
    qWarning().noquote() << QStringLiteral("IM用户模块， 修改自己信息 accid=%1 name=%2")
                                .arg(QString::fromStdString(card.accid()), QString::fromStdString(card.name()));
    if (card.accid().empty())
        return false;
    nim::User::UpdateMyUserNameCard(card, &UserCallback::OnUpdateMyUserNameCardCallBack);
    return true;
}

std::optional<nim::UserNameCard> QXUserManager::FindUserNameCard(const std::string &accid)
{
    UserNameCardList &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.find(accid);
    if (it == c.list.end())
        return std::nullopt;
    return *it;
}

void QXUserManager::AddUserNameCard(const nim::UserNameCard &card)
{
    UserNameCardList &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Needs both an open gate and an uncached account; an existing card is left as it is.
    if (c.gate.writableLocked() && c.find(card.accid()) == c.list.end())
        c.list.push_back(card);
}

void QXUserManager::UpdateUserNameCard(const nim::UserNameCard &card)
{
    UserNameCardList &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.gate.writableLocked())
        return;
    auto it = c.find(card.accid());
    if (it != c.list.end())
        *it = card;
    else
        c.list.push_back(card);
}

bool QXUserManager::ReplaceUserNameCard(const nim::UserNameCard &card)
{
    UserNameCardList &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.find(card.accid());
    if (it == c.list.end())
        return false;
    // Returns true for a cached account even when the gate blocks the write.
    if (c.gate.writableLocked())
        *it = card;
    return true;
}

} // namespace nim_varorudez
