/*
 * Implements the friend service and its profile cache. Requests go straight to nim::Friend. The
 * change registration and the list, profile and delete answers are wrapped by the cache's
 * AnswerGate, which InitFriend and UninitFriend advance under the cache mutex, so answers wrapped
 * before the latest advance are dropped. Writers change the list only when the gate's
 * writableLocked allows it, and every reader copies out under the same mutex.
 */
#include "IMtool/module/nim_client_friend.h"

#include "IMtool/callback/friend_callback.h"
#include "IMtool/module/AnswerGate.h"
#include "platform/nim/NimFriend.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <mutex>

namespace nim_varorudez {

namespace {

    // FriendProfileList: node-stable, behind its own mutex, never destroyed (IM
    // threads may still reach it while the process exits). Answers and events
    // of an earlier Init leave it alone (the gate).
    struct FriendProfileList {
        std::mutex mutex;
        std::list<nim::FriendProfile> list;
        // Constructed from mutex, which is declared above it and so is built first. Every
        // bumpLocked and writableLocked call in this file is made with that mutex held.
        AnswerGate gate {mutex};

        // A linear search by exact accid. It returns list.end() when the account is absent and the
        // first match when there are duplicates. Callers must hold mutex.
        std::list<nim::FriendProfile>::iterator find(const std::string &accid)
        {
            return std::find_if(list.begin(), list.end(),
                                [&](const nim::FriendProfile &p) { return p.accid() == accid; });
        }
    };

    FriendProfileList &cache()
    {
        static FriendProfileList *c = new FriendProfileList;
        return *c;
    }

} // namespace

void QXFriendManager::InitFriend()
{
    FriendProfileList &c = cache();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // The gate is advanced before wrap, so the callback registered next belongs to this Init
        // while callbacks wrapped earlier no longer pass.
        c.gate.bumpLocked();
    }
    nim::Friend::RegChangeCb(c.gate.wrap(&FriendCallback::OnFriendChangeCallBack, "friend change"));
    qWarning().noquote() << QStringLiteral("IM好友模块，初始化成功");
}

void QXFriendManager::UninitFriend()
{
    // The change callback is unregistered first. The gate is then advanced and the list cleared in
    // one locked step, so no earlier wrapped answer can refill the cache after the clear.
    nim::Friend::RegChangeCb(nullptr);
    FriendProfileList &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.gate.bumpLocked();
    c.list.clear();
}

bool QXFriendManager::FriendRequest(const std::string &accid, nim::NIMVerifyType verify_type, const std::string &msg)
{
    // The request's text is the user's own words: only its length goes to the log.
    qWarning().noquote() << QStringLiteral("IM好友模块，调用好友请求 accid = %1 verify_type=%2 msg =%3")
                                .arg(QString::fromStdString(accid))
                                .arg(static_cast<int>(verify_type))
                                .arg(QString::fromStdString(msg).size());
    if (accid.empty())
        return false;
    return nim::Friend::Request(accid, verify_type, msg, &FriendCallback::OnFriendRequestCallBack);
}

bool QXFriendManager::FriendDelete(const std::string &accid)
{
    qWarning().noquote() << QStringLiteral("IM好友模块，调用删除好友请求 %1").arg(QString::fromStdString(accid));
    if (accid.empty())
        return false;
    // On success the lambda removes the friend from the cache before forwarding the code, so
    // FriendCallback already sees the cache without that friend. The gate drops the answer if Init
    // or Uninit ran in between.
    return nim::Friend::DeleteFriend(accid, cache().gate.wrap(
                                                [accid](nim::NIMResCode code) {
                                                    if (code == nim::kNIMResSuccess)
                                                        RemoveFriendProfile(accid);
                                                    FriendCallback::OnFriendDeleteCallBack(code);
                                                },
                                                "friend delete"));
}

bool QXFriendManager::FriendUpdate(const nim::FriendProfile &profile)
{
    qWarning().noquote() << QStringLiteral("IM好友模块，调用修改好友信息请求");
    if (profile.accid().empty())
        return false;
    return nim::Friend::Update(profile, &FriendCallback::OnFriendUpdateCallBack);
}

void QXFriendManager::GetFriendList()
{
    qWarning().noquote() << QStringLiteral("IM好友模块，获取好友列表");
    nim::Friend::GetList(cache().gate.wrap(&FriendCallback::OnGetAllFriendListCallBack, "friend list"));
}

void QXFriendManager::GetFriendProfile(const std::string &accid)
{
    qWarning().noquote() << QStringLiteral("IM好友模块，调用获取好友信息请求 %1").arg(QString::fromStdString(accid));
    if (accid.empty())
        return;
    nim::Friend::GetFriendProfile(accid,
                                  cache().gate.wrap(&FriendCallback::OnGetFriendProfileCallBack, "friend profile"));
}

bool QXFriendManager::SetFriendAlias(const std::string &accid, const std::string &alias)
{
    if (accid.empty())
        return false;
    {
        FriendProfileList &c = cache();
        std::lock_guard<std::mutex> lock(c.mutex);
        auto it = c.find(accid);
        // The cached alias changes only when the friend is cached and the gate allows writes. The
        // update is sent to the service either way, as a profile holding only accid and alias.
        if (it != c.list.end() && c.gate.writableLocked())
            it->setAlias(alias);
    }
    nim::FriendProfile change(accid);
    change.setAlias(alias);
    return FriendUpdate(change);
}

std::optional<nim::FriendProfile> QXFriendManager::FindFriendProfile(const std::string &accid)
{
    FriendProfileList &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.find(accid);
    if (it == c.list.end())
        return std::nullopt;
    return *it;
}

void QXFriendManager::AddFriendProfile(const nim::FriendProfile &profile)
{
    FriendProfileList &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.gate.writableLocked() && c.find(profile.accid()) == c.list.end())
        c.list.push_back(profile);
}

bool QXFriendManager::UpdateFriendProfile(const nim::FriendProfile &profile)
{
    FriendProfileList &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.find(profile.accid());
    const bool found = it != c.list.end();
    // With writes closed nothing changes, but the return value still reports whether the account
    // was cached.
    if (!c.gate.writableLocked())
        return found;
    if (found)
        *it = profile;
    else
        c.list.push_back(profile);
    return found;
}

bool QXFriendManager::RemoveFriendProfile(const std::string &accid)
{
    FriendProfileList &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.find(accid);
    if (it == c.list.end())
        return false;
    // Returns true even when the gate blocks the erase, because the record was found.
    if (c.gate.writableLocked())
        c.list.erase(it);
    return true;
}

std::list<nim::FriendProfile> QXFriendManager::FriendProfiles()
{
    FriendProfileList &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.list;
}

} // namespace nim_varorudez
