#pragma once

// The IM user service's callbacks and their relay object (signals reach
// receivers through Qt::BlockingQueuedConnection, records unregistered).

#include "platform/nim/NimResCode.h"
#include "platform/nim/NimUserDef.h"

#include <QObject>

namespace nim_varorudez {

class UserCallback : public QObject
{
    Q_OBJECT

public:
    static UserCallback *GetInstance();

    static void OnUpdateMyUserNameCardCallBack(nim::NIMResCode code);

signals:
    void signal_UpdateMyUserNameCardCallBack(nim::NIMResCode code);

private:
    UserCallback() = default;
};

} // namespace nim_varorudez
