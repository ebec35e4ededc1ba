#include "IMtool/callback/user_callback.h"

#include <QDebug>
#include <QString>

namespace nim_varorudez {

UserCallback *UserCallback::GetInstance()
{
    static UserCallback instance;
    return &instance;
}

void UserCallback::OnUpdateMyUserNameCardCallBack(nim::NIMResCode code)
{
    qWarning().noquote() << QStringLiteral("IM 用户回调， 修改自己信息回调 code = %1").arg(code);
    emit GetInstance()->signal_UpdateMyUserNameCardCallBack(code);
}

} // namespace nim_varorudez
