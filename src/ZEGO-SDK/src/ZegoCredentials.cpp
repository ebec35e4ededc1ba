#include "ZEGO-SDK/src/ZegoCredentials.h"

#include <mutex>

namespace ZegoCredentialsSource {

namespace {

// Stand-ins until the deployment's own values are configured; the in-process
// kit accepts any 32-byte key.
ZegoCredentials defaults()
{
    ZegoCredentials c;
    c.appId = 1;
    c.signKey = std::string(SignKeyLength, '\x5a');
    return c;
}

std::mutex &sourceMutex()
{
    static std::mutex *m = new std::mutex;
    return *m;
}

std::function<ZegoCredentials()> &sourceSlot()
{
    static auto *s = new std::function<ZegoCredentials()>;
    return *s;
}

} // namespace

ZegoCredentials current()
{
    std::function<ZegoCredentials()> source;
    {
        std::lock_guard<std::mutex> lock(sourceMutex());
        source = sourceSlot();
    }
    return source ? source() : defaults();
}

void setSource(std::function<ZegoCredentials()> source)
{
    std::lock_guard<std::mutex> lock(sourceMutex());
    sourceSlot() = std::move(source);
}

} // namespace ZegoCredentialsSource
