#pragma once

// The IM user service's callbacks and their relay object: static functions
// the service calls on its own thread, which log, keep the name-card cache
// and emit a signal. Receivers connect with Qt::BlockingQueuedConnection: the
// records are not registered with Qt's meta-type system and reach the slot by
// reference while the IM thread waits.

#include "platform/nim/NimFriendDef.h"
#include "platform/nim/NimResCode.h"
#include "platform/nim/NimUserDef.h"

#include <QObject>

#include <list>

namespace nim_varorudez {

class UserCallback : public QObject {
    Q_OBJECT

public:
    static UserCallback *GetInstance();

    static void OnSpecialRelationshipChangedCallback(const nim::SpecialRelationshipChangeEvent &event);
    static void OnUserNameCardChangedCallBack(const std::list<nim::UserNameCard> &cards);
    // The list form's answer: cached, then emitted when not empty.
    static void OnGetUserNameCardCallBack(const std::list<nim::UserNameCard> &cards);
    static void OnGetUserNameCardOnceCallBack(const std::list<nim::UserNameCard> &cards);
    static void OnGetChatRoomUserNameCardCallBack(const std::list<nim::UserNameCard> &cards);
    static void OnGetChatRoomTeachaerUserNameCardCallBack(const std::list<nim::UserNameCard> &cards);
    static void OnUpdateMyUserNameCardCallBack(nim::NIMResCode code);

signals:
    void signal_SpecialRelationshipChangedCallBack(nim::SpecialRelationshipChangeEvent event);
    void signal_GetUserNameCardCallBack(const std::list<nim::UserNameCard> &cards);
    void signal_GetUserNameCardOnceCallBack(const std::list<nim::UserNameCard> &cards);
    void signal_GetChatRoomUserNameCardCallBack(const std::list<nim::UserNameCard> &cards);
    void signal_GetChatRoomTeacherUserNameCardCallBack(const std::list<nim::UserNameCard> &cards);
    void signal_UpdateMyUserNameCardCallBack(nim::NIMResCode code);

private:
    UserCallback() = default;
};

} // namespace nim_varorudez
