#include "Form/LoginForm.h"

// The road to the account session. Until the session object exists every
// call here does nothing and a connection cannot start.

void LoginForm::connectSession()
{
}

bool LoginForm::sessionStartConnect()
{
    return false;
}

void LoginForm::sessionClose()
{
}

void LoginForm::sessionRequestLogin(const ClientProtocol::LoginInformation &)
{
}

void LoginForm::sessionStopLoginTimer()
{
}

qint64 LoginForm::sessionUserId() const
{
    return 0;
}

QString LoginForm::sessionNickname() const
{
    return QString();
}

void LoginForm::sessionStoreMainFormPos(int, int)
{
}
