#pragma once

// What the account session's source files share (see UserSelf.cpp for the
// list).

#include <memory>
#include <mutex>
#include <string>

class UserSelf;

// A macro, not a function: every line names the code that wrote it.
#define logLine(text) qWarning().noquote() << (text)

namespace userself {

// Guards the process-wide session and the connection signature.
std::mutex &globalMutex();
// The process-wide session.
std::shared_ptr<UserSelf> &globalSession();
// The signature the server knows this connection by.
std::string &globalSignature();

} // namespace userself
