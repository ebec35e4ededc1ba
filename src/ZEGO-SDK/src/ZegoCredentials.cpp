/*
 * Decides where the kit's application id and signing key come from: a function installed by
 * setSource, else the configuration, read again on each call. The installed function is copied
 * under the lock and called after it is released, so it may itself call setSource.
 */
#include "ZEGO-SDK/src/ZegoCredentials.h"

#include <mutex>

#include "InformationHanding/ServiceConfig.h"

namespace ZegoCredentialsSource {

namespace {

// The deployment's values from "internet.ini" ("kitAppId", "kitSignKey");
// without them, stand-ins that the in-process kit accepts.
ZegoCredentials defaults()
{
    const ServiceConfig config = ServiceConfig::load();
    ZegoCredentials c;
    c.appId = config.kitAppId;
    c.signKey = config.kitSignKey.toStdString();
    return c;
}

std::mutex &sourceMutex()
{
    // Allocated once and never freed, so it stays usable during static destruction.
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
    // An empty function counts as unset and falls back to the configuration.
    return source ? source() : defaults();
}

void setSource(std::function<ZegoCredentials()> source)
{
    std::lock_guard<std::mutex> lock(sourceMutex());
    sourceSlot() = std::move(source);
}

} // namespace ZegoCredentialsSource
