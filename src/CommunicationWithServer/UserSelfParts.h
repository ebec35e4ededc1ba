#pragma once

// What the account session's source files share (see UserSelf.cpp for the
// list).

#include "CommunicationWithServer/UserSelf.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// A macro, not a function: every line names the code that wrote it.
#define logLine(text) qWarning().noquote() << (text)

namespace userself {

// Guards the process-wide session and the connection signature.
std::mutex &globalMutex();
// The process-wide session.
std::shared_ptr<UserSelf> &globalSession();
// The signature the server knows this connection by.
std::string &globalSignature();

// The sign-in of the link event this thread handles now, for the session
// handling it (none: no event).
struct ThreadSignIn {
    const UserSelf *session = nullptr;
    std::uint64_t signIn = 0;
};
ThreadSignIn &threadSignIn();

} // namespace userself

class UserSelf::SignInScope
{
public:
    // attempt: the attempt the event belongs to; null: the latest one made.
    SignInScope(const UserSelf &session, const std::uint64_t *attempt) : m_saved(userself::threadSignIn())
    {
        std::uint64_t signIn = 0;
        {
            std::lock_guard<std::mutex> lock(session.m_linkStateMutex);
            signIn = session.signInOfLocked(attempt ? *attempt : session.m_linkState.currentAttempt());
        }
        userself::threadSignIn() = {&session, signIn};
    }
    ~SignInScope() { userself::threadSignIn() = m_saved; }
    SignInScope(const SignInScope &) = delete;
    SignInScope &operator=(const SignInScope &) = delete;

    // The event is of a sign-in the user's close has ended.
    bool ended() const { return userself::threadSignIn().signIn == 0; }

private:
    userself::ThreadSignIn m_saved;
};
