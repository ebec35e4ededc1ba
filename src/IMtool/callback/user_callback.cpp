/*
 * Receives the user service's name-card and relationship callbacks, logs each with its list size
 * or result code, and relays them as signals of one function-local static instance. Changed cards
 * go into the QXUserManager cache and are not emitted; fetched cards go into the cache and are
 * then emitted. The once, chat-room and teacher answers skip the cache. Empty lists emit nothing.
 */
#include "IMtool/callback/user_callback.h"

#include "IMtool/module/nim_client_user.h"

#include <QDebug>
#include <QString>

namespace nim_varorudez {

UserCallback *UserCallback::GetInstance()
{
    static UserCallback instance;
    return &instance;
}

void UserCallback::OnSpecialRelationshipChangedCallback(const nim::SpecialRelationshipChangeEvent &event)
{
    qWarning().noquote() << QStringLiteral("IM 用户回调， 好友关系变更 ");
    emit GetInstance()->signal_SpecialRelationshipChangedCallBack(event);
}

void UserCallback::OnUserNameCardChangedCallBack(const std::list<nim::UserNameCard> &cards)
{
    qWarning().noquote() << QStringLiteral("IM 用户回调， 修改用户信息回调 listsize=%1").arg(cards.size());
    // Pushed changes use ReplaceUserNameCard, while fetched cards below use UpdateUserNameCard; no
    // signal follows here.
    for (const nim::UserNameCard &card : cards)
        QXUserManager::ReplaceUserNameCard(card);
}

void UserCallback::OnGetUserNameCardCallBack(const std::list<nim::UserNameCard> &cards)
{
    qWarning().noquote() << QStringLiteral("IM 用户回调， 获取用户信息回调 listsize=%1").arg(cards.size());
    for (const nim::UserNameCard &card : cards)
        QXUserManager::UpdateUserNameCard(card);
    // The cache calls have all returned before the emit, so a receiver that reads the cache in its
    // slot runs after them.
    if (!cards.empty())
        emit GetInstance()->signal_GetUserNameCardCallBack(cards);
}

void UserCallback::OnGetUserNameCardOnceCallBack(const std::list<nim::UserNameCard> &cards)
{
    qWarning().noquote() << QStringLiteral("IM 用户回调， 获取单一用户信息回调 listsize=%1").arg(cards.size());
    if (!cards.empty())
        emit GetInstance()->signal_GetUserNameCardOnceCallBack(cards);
}

void UserCallback::OnGetChatRoomUserNameCardCallBack(const std::list<nim::UserNameCard> &cards)
{
    qWarning().noquote() << QStringLiteral("IM 用户回调， 获取聊天室用户信息回调 listsize=%1").arg(cards.size());
    if (!cards.empty())
        emit GetInstance()->signal_GetChatRoomUserNameCardCallBack(cards);
}

void UserCallback::OnGetChatRoomTeachaerUserNameCardCallBack(const std::list<nim::UserNameCard> &cards)
{
    qWarning().noquote() << QStringLiteral("IM 用户回调， 获取聊天室老师信息回调 listsize=%1").arg(cards.size());
    if (!cards.empty())
        emit GetInstance()->signal_GetChatRoomTeacherUserNameCardCallBack(cards);
}

void UserCallback::OnUpdateMyUserNameCardCallBack(nim::NIMResCode code)
{
    qWarning().noquote() << QStringLiteral("IM 用户回调， 修改自己信息回调 code = %1").arg(code);
    emit GetInstance()->signal_UpdateMyUserNameCardCallBack(code);
}

} // namespace nim_varorudez
