/*
 * Relays the IM friend service's callbacks to the one relay object, keeping the friend cache in
 * step with them. A full friend list and each synced list pass only profiles whose relationship is
 * the normal flag; the full list fills the cache and its accounts go out in one signal. Change
 * events are split by type and update the cache without any signal, fetching the name card and
 * profile of a friend not yet cached. A fetched profile enters the cache before its signal, and
 * request, delete and update answers only log and pass their code on.
 */
#include "IMtool/callback/friend_callback.h"

#include "IMtool/module/nim_client_friend.h"
#include "IMtool/module/nim_client_user.h"

#include <QDebug>
#include <QString>

namespace nim_varorudez {

namespace {

    // Turns a std::string into a QString for the log lines, reading its bytes as UTF-8.
    QString q(const std::string &s)
    {
        return QString::fromStdString(s);
    }

} // namespace

FriendCallback *FriendCallback::GetInstance()
{
    // A function-local static: built on the first call, and C++11 builds it once even if two
    // threads make that first call together.
    static FriendCallback instance;
    return &instance;
}

void FriendCallback::OnGetAllFriendListCallBack(nim::NIMResCode res_code, const std::list<nim::FriendProfile> &profiles)
{
    // Only normal friends are collected and cached, but the log counts every profile: with 5
    // profiles of which 2 are not normal, the log shows 5 while the signal carries 3 accounts.
    std::list<std::string> accids;
    for (const nim::FriendProfile &p : profiles) {
        if (p.relationship() != nim::kNIMFriendFlagNormal)
            continue;
        accids.push_back(p.accid());
        QXFriendManager::AddFriendProfile(p);
    }
    qWarning().noquote() << QStringLiteral("IM 好友回调模块，获取好友列表回调  res_code =%1 FriendSize=%2")
                                .arg(res_code)
                                .arg(profiles.size());
    // The signal takes the list by non-const reference, so a slot receives this local list and may
    // change it.
    emit GetInstance()->signal_GetAllFriendList(res_code, accids);
}

void FriendCallback::OnFriendChangeCallBack(const nim::FriendChangeEvent &event)
{
    switch (event.type) {
    case nim::kNIMFriendChangeTypeRequest: {
        std::string accid;
        nim::NIMVerifyType verifyType = nim::kNIMVerifyTypeAdd;
        // An event that fails to parse returns before logging, so it leaves no trace.
        if (!event.ParseAdd(&accid, &verifyType))
            return;
        qWarning().noquote() << QStringLiteral("IM 好友回调模块，好友变更回调函数加/处理好友 add_type=%1  accid=%2")
                                    .arg(static_cast<int>(verifyType))
                                    .arg(q(accid));
        // Only an add or an agree for an account missing from the cache fetches its name card and
        // profile; any other verify type is only logged.
        if ((verifyType == nim::kNIMVerifyTypeAdd || verifyType == nim::kNIMVerifyTypeAgree)
            && !QXFriendManager::FindFriendProfile(accid)) {
            QXUserManager::GetUserNameCardOnline(std::list<std::string> {accid});
            QXFriendManager::GetFriendProfile(accid);
        }
        break;
    }
    case nim::kNIMFriendChangeTypeDel: {
        std::string accid;
        if (!event.ParseDelete(&accid))
            return;
        qWarning().noquote() << QStringLiteral("IM 好友回调模块，好友变更回调函数 删除好友 accid_=%1").arg(q(accid));
        // The cache changes and nothing is emitted; receivers do not hear of a deletion from here.
        QXFriendManager::RemoveFriendProfile(accid);
        break;
    }
    case nim::kNIMFriendChangeTypeUpdate: {
        nim::FriendProfile profile;
        if (!event.ParseUpdate(&profile))
            return;
        qWarning().noquote()
            << QStringLiteral("IM 好友回调模块，好友变更回调函数 修改好友 accid=%1").arg(q(profile.accid()));
        QXFriendManager::UpdateFriendProfile(profile);
        break;
    }
    case nim::kNIMFriendChangeTypeSyncList: {
        std::list<nim::FriendProfile> profiles;
        if (!event.ParseSync(&profiles))
            return;
        qWarning().noquote()
            << QStringLiteral("IM 好友回调模块，好友变更回调函数 同步好友信息 accid_size=%1").arg(profiles.size());
        for (const nim::FriendProfile &p : profiles) {
            // A synced profile that is not normal is skipped, not removed, so an entry already in
            // the cache stays there.
            if (p.relationship() != nim::kNIMFriendFlagNormal)
                continue;
            // The cache is checked before the update below, so the name card is fetched only for
            // accounts that were new to the cache.
            if (!QXFriendManager::FindFriendProfile(p.accid()))
                QXUserManager::GetUserNameCardOnline(std::list<std::string> {p.accid()});
            QXFriendManager::UpdateFriendProfile(p);
        }
        break;
    }
    default:
        break;
    }
}

void FriendCallback::OnGetFriendProfileCallBack(const std::string &accid, const nim::FriendProfile &profile)
{
    // Cached before the signal, so a slot that reads the cache already finds this profile.
    QXFriendManager::AddFriendProfile(profile);
    qWarning().noquote() << QStringLiteral("IM 好友回调模块，获取好友信息回调函数  accid=%1").arg(q(accid));
    emit GetInstance()->signal_GetFriendProfileCallBack(accid, profile);
}

void FriendCallback::OnFriendRequestCallBack(nim::NIMResCode res_code)
{
    qWarning().noquote() << QStringLiteral("IM 好友回调模块，添加好友回调函数  res_code=%1").arg(res_code);
    emit GetInstance()->signal_FriendRequestCallBack(res_code);
}

void FriendCallback::OnFriendDeleteCallBack(nim::NIMResCode res_code)
{
    qWarning().noquote() << QStringLiteral("IM 好友回调模块，删除好友回调函数  res_code=%1").arg(res_code);
    emit GetInstance()->signal_FriendDeleteCallBack(res_code);
}

void FriendCallback::OnFriendUpdateCallBack(nim::NIMResCode res_code)
{
    qWarning().noquote() << QStringLiteral("IM 好友回调模块，修改好友回调函数  res_code=%1").arg(res_code);
    emit GetInstance()->signal_FriendUpdateCallBack(res_code);
}

} // namespace nim_varorudez
