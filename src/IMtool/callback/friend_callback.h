#pragma once

// The IM friend service's callbacks: static functions the service calls on
// its own thread, which log, keep the friend cache and emit a signal of the
// one relay object. Receivers connect with Qt::BlockingQueuedConnection: the
// records are not registered with Qt's meta-type system and reach the slot by
// reference while the IM thread waits.

#include "platform/nim/NimFriendDef.h"

#include <QObject>

#include <list>
#include <string>

namespace nim_varorudez {

class FriendCallback : public QObject {
    Q_OBJECT

public:
    static FriendCallback *GetInstance();

    static void OnGetAllFriendListCallBack(nim::NIMResCode res_code, const std::list<nim::FriendProfile> &profiles);
    static void OnFriendChangeCallBack(const nim::FriendChangeEvent &event);
    static void OnGetFriendProfileCallBack(const std::string &accid, const nim::FriendProfile &profile);
    static void OnFriendRequestCallBack(nim::NIMResCode res_code);
    static void OnFriendDeleteCallBack(nim::NIMResCode res_code);
    static void OnFriendUpdateCallBack(nim::NIMResCode res_code);

signals:
    void signal_GetAllFriendList(const nim::NIMResCode res_code, std::list<std::string> &accids);
    void signal_FriendRequestCallBack(nim::NIMResCode res_code);
    void signal_FriendDeleteCallBack(nim::NIMResCode res_code);
    void signal_FriendUpdateCallBack(nim::NIMResCode res_code);
    void signal_GetFriendProfileCallBack(std::string accid, nim::FriendProfile profile);

private:
    FriendCallback() = default;
};

} // namespace nim_varorudez
