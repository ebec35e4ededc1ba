/*
 * Implements the process-wide login record and the user's own name card. The record's account and
 * password are read and replaced under the record's own mutex. The card lives in a heap object
 * behind a separate heap mutex. Every accessor copies in or out while holding the lock, so no
 * caller ever keeps a reference into shared state.
 */
#include "IMtool/module/IMLoginInformation.h"

IMLoginInformation *IMLoginInformation::instance()
{
    // Never freed: IM callbacks may still read it while the process exits.
    static IMLoginInformation *record = new IMLoginInformation;
    return record;
}

namespace {
// Made during static initialisation, as the rest of the program expects.
IMLoginInformation *const g_loginInformation = IMLoginInformation::instance();

// Allocated once and never deleted, like the card it guards, so no destructor for this mutex runs
// at exit.
std::mutex &cardMutex()
{
    static std::mutex *m = new std::mutex;
    return *m;
}

nim::UserNameCard &cardStore()
{
    static nim::UserNameCard *card = new nim::UserNameCard;
    return *card;
}
} // namespace

std::string IMLoginInformation::account() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_account;
}

std::string IMLoginInformation::password() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_password;
}

void IMLoginInformation::setLogin(const std::string &account, const std::string &password)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_account = account;
    m_password = password;
}

nim::UserNameCard MyUserNameCard()
{
    std::lock_guard<std::mutex> lock(cardMutex());
    return cardStore();
}

void SetMyUserNameCard(const nim::UserNameCard &card)
{
    std::lock_guard<std::mutex> lock(cardMutex());
    cardStore() = card;
}

nim::UserNameCard ChangeMyUserNameCard(const std::function<void(nim::UserNameCard &)> &change)
{
    std::lock_guard<std::mutex> lock(cardMutex());
    change(cardStore());
    return cardStore();
}
