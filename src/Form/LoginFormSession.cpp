#include "Form/LoginForm.h"

#include <memory>

#include "Common/CrossThread.h"
#include "CommunicationWithServer/UserSelf.h"

// The road to the account session. Its reports come on its network thread
// as well as on the GUI thread: the cross-thread delivery calls the slot at
// once on the GUI thread and blocks the network thread otherwise.

namespace {

std::shared_ptr<UserSelf> session()
{
    std::shared_ptr<UserSelf> s = UserSelf::instance();
    if (!s) {
        s = std::make_shared<UserSelf>();
        UserSelf::setInstance(s);
    }
    return s;
}

} // namespace

void LoginForm::connectSession()
{
    const std::shared_ptr<UserSelf> s = session();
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
    return session()->StartConnect();
}

void LoginForm::sessionClose()
{
    session()->CloseConnect();
}

void LoginForm::sessionRequestLogin(const ClientProtocol::LoginInformation &info)
{
    session()->RequstLogin(info);
}

void LoginForm::sessionStopLoginTimer()
{
    session()->stopLoginTimer();
}

qint64 LoginForm::sessionUserId() const
{
    return session()->id();
}

QString LoginForm::sessionNickname() const
{
    const std::shared_ptr<UserSelf> s = session();
    return s->nickname().isEmpty() ? s->name() : s->nickname();
}

void LoginForm::sessionStoreMainFormPos(int x, int y)
{
    const std::shared_ptr<UserSelf> s = session();
    s->setMainFormX(x);
    s->setMainFormY(y);
}
