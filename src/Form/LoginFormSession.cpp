#include "Form/LoginForm.h"

#include <memory>

#include "Common/CrossThread.h"
#include "CommunicationWithServer/UserSelf.h"
#include "Form/FormSession.h"

// The road to the account session. Its reports come on its network thread
// as well as on the GUI thread: the cross-thread delivery calls the slot at
// once on the GUI thread and blocks the network thread otherwise.

void LoginForm::connectSession()
{
    const std::shared_ptr<UserSelf> s = formSession();
    // The reply handlers are registered once for a session, however many
    // login windows it sees.
    static std::weak_ptr<UserSelf> registered;
    if (registered.owner_before(s) || s.owner_before(registered) || registered.expired()) {
        s->RegisterCallbacks();
        registered = s;
    }
    UserSelf *u = s.get();
    CrossThread::connect(u, SIGNAL(signal_connected()), this, SLOT(slot_connected()));
    CrossThread::connect(u, SIGNAL(Signal_LoginSuccess()), this, SLOT(slot_LoginSuccess()));
    CrossThread::connect(u, SIGNAL(Signal_ErrorWarm(ClientProtocol::ERRORCODE)), this,
                         SLOT(slot_ErrorWarm(ClientProtocol::ERRORCODE)));
    connect(u, SIGNAL(Signal_SyncErrorWarm(ClientProtocol::ERRORCODE)), this,
            SLOT(slot_ErrorWarm(ClientProtocol::ERRORCODE)));
    connect(u, SIGNAL(Signal_ErrorLoginOut(ClientProtocol::ERRORCODE)), this,
            SLOT(slot_ErrorWarm(ClientProtocol::ERRORCODE)));
    CrossThread::connect(u, SIGNAL(Signal_HaveLoadedAllClassrooms()), this, SLOT(slot_HaveLoadedAllClassrooms()));
}

bool LoginForm::sessionStartConnect()
{
    return formSession()->StartConnect();
}

void LoginForm::sessionClose()
{
    formSession()->CloseConnect();
}

void LoginForm::sessionRequestLogin(const ClientProtocol::LoginInformation &info)
{
    formSession()->RequstLogin(info);
}

void LoginForm::sessionStopLoginTimer()
{
    formSession()->stopLoginTimer();
}

qint64 LoginForm::sessionUserId() const
{
    return formSession()->id();
}

QString LoginForm::sessionNickname() const
{
    const std::shared_ptr<UserSelf> s = formSession();
    return s->nickname().isEmpty() ? s->name() : s->nickname();
}

void LoginForm::sessionStoreMainFormPos(int x, int y)
{
    const std::shared_ptr<UserSelf> s = formSession();
    s->setMainFormX(x);
    s->setMainFormY(y);
}
