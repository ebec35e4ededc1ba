#pragma once

// The one IM login-state record of the process, and the signed-in user's own
// IM name card. The record is made during static initialisation with status 5
// and lives until the process ends. The status is written on the IM service's
// thread and read on the GUI thread, so it is atomic; account and password
// are replaced by DoLogin on the GUI or network thread while the IM thread
// reads them, so they sit behind a mutex and are handed out as copies.

#include "platform/nim/NimUserDef.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class IMLoginInformation
{
public:
    enum Status : int {
        kStatusLoggedIn = 3,
        kStatusLoggedOut = 4, // logged out or kicked out
        kStatusInitial = 5,   // no login result yet
        kStatusDisconnected = 6,
        kStatusLoginFailed = 7,
    };

    static IMLoginInformation *instance();

    std::string account() const;
    std::string password() const;
    void setLogin(const std::string &account, const std::string &password);

    int status() const { return m_status.load(); }
    void setStatus(int status) { m_status.store(status); }

private:
    IMLoginInformation() = default;
    mutable std::mutex m_mutex;
    std::string m_account;
    std::string m_password;
    std::atomic<int> m_status{kStatusInitial};
};

// The signed-in user's own IM name card: the server link fills its profile
// fields at the account login, the IM login sets its account and sends it.
// Copies go in and out under one mutex.
nim::UserNameCard MyUserNameCard();
void SetMyUserNameCard(const nim::UserNameCard &card);
// Changes the card in place under the mutex (no update of another thread is
// lost between copy-out and store-back); returns the changed card.
nim::UserNameCard ChangeMyUserNameCard(const std::function<void(nim::UserNameCard &)> &change);
