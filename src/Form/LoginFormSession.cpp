#include "Form/LoginForm.h"

#include <cstdint>
#include <memory>

#include "Common/CrossThread.h"
#include "CommunicationWithServer/UserSelf.h"
#include "UiShared/FormSession.h"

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
    // The window acts only on reports of the current sign-in: one emitted
    // before the user's close (the cancel, a switch of account) and taken
    // here after it would open the main window on the closed link, or send
    // a login there.
    const auto stamp = [u] { return u->reportSignIn(); };
    const auto current = [u](std::uint64_t signIn) { return u->isCurrentSignIn(signIn); };
    CrossThread::connectAdmitted(u, &UserSelf::signal_connected, this, &LoginForm::slot_connected, stamp, current);
    CrossThread::connectAdmitted(u, &UserSelf::Signal_LoginSuccess, this, &LoginForm::slot_LoginSuccess, stamp,
                                 current);
    CrossThread::connectAdmitted(u, &UserSelf::Signal_ErrorWarm, this, &LoginForm::slot_ErrorWarm, stamp, current);
    connect(u, &UserSelf::Signal_SyncErrorWarm, this, &LoginForm::slot_ErrorWarm);
    connect(u, &UserSelf::Signal_ErrorLoginOut, this, &LoginForm::slot_ErrorWarm);
    CrossThread::connectAdmitted(u, &UserSelf::Signal_HaveLoadedAllClassrooms, this,
                                 &LoginForm::slot_HaveLoadedAllClassrooms, stamp, current);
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
