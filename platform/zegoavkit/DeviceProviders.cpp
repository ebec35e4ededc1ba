/*
 * Keeps one device-list function per device kind in a process-wide map guarded by a mutex. Setting
 * an empty function removes that kind. Listing copies the function out under the lock and calls it
 * after the lock is released.
 */
#include "platform/zegoavkit/DeviceProviders.h"

#include <map>
#include <mutex>

namespace zegoavkit {

namespace {

struct Providers {
    std::mutex mutex;
    std::map<DeviceKind, DeviceProvider> byKind;
};

Providers &providers()
{
    // Allocated on the heap and never deleted, so the map stays usable while statics are
    // destroyed.
    static Providers *p = new Providers;
    return *p;
}

} // namespace

void setDeviceProvider(DeviceKind kind, DeviceProvider provider)
{
    Providers &p = providers();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (provider)
        p.byKind[kind] = std::move(provider);
    else
        p.byKind.erase(kind);
}

std::vector<DeviceEntry> listDevices(DeviceKind kind)
{
    DeviceProvider provider;
    {
        Providers &p = providers();
        std::lock_guard<std::mutex> lock(p.mutex);
        auto it = p.byKind.find(kind);
        if (it != p.byKind.end())
            provider = it->second;
    }
    // Called without the lock: a provider may take its own.
    return provider ? provider() : std::vector<DeviceEntry>();
}

} // namespace zegoavkit
