#include "platform/zegoavkit/KitRegistry.h"

#include <mutex>

#include "platform/zegoavkit/LocalKit.h"

namespace zegoavkit {

Kit::~Kit() = default;

namespace {

struct Registry {
    std::mutex mutex;
    std::shared_ptr<Kit> installed;
};

// Never destroyed: reports and late calls may still reach the kit while the
// process unwinds its statics.
Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

} // namespace

void installKit(std::shared_ptr<Kit> kit)
{
    std::shared_ptr<Kit> old;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        old = std::move(r.installed);
        r.installed = std::move(kit);
    }
    // old is released here, outside the lock: a kit's destructor may wait
    // for its own thread, which may be calling currentKit().
}

void shutdownKit()
{
    installKit(nullptr);
}

std::shared_ptr<Kit> currentKit()
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.installed)
        r.installed = std::make_shared<LocalKit>();
    return r.installed;
}

} // namespace zegoavkit
