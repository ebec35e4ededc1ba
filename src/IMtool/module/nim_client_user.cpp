#include "IMtool/module/nim_client_user.h"

#include "IMtool/callback/user_callback.h"
#include "platform/nim/NimUser.h"

#include <QDebug>
#include <QString>

namespace nim_varorudez {

bool QXUserManager::UpdateMyUserNameCard(const nim::UserNameCard &card)
{
    qWarning().noquote() << QStringLiteral("IM用户模块， 修改自己信息 accid=%1 name=%2")
                                .arg(QString::fromStdString(card.accid()), QString::fromStdString(card.name()));
    if (card.accid().empty())
        return false;
    nim::User::UpdateMyUserNameCard(card, &UserCallback::OnUpdateMyUserNameCardCallBack);
    return true;
}

} // namespace nim_varorudez
