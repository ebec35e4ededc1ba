/*
 * Chooses the process's store: an installed store wins, else one keychain store made on first use.
 */
#include "platform/secrets/SecretStore.h"

#include <mutex>

#include "platform/secrets/KeychainSecretStore.h"

namespace qxsecrets {

namespace {
std::mutex g_mutex;
SecretStore *g_installed = nullptr;
SecretStore *g_keychain = nullptr;
} // namespace

SecretStore::~SecretStore() = default;

SecretStore *SecretStore::instance()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_installed)
        return g_installed;
    // Made once under g_mutex and never deleted, so setInstance(nullptr) goes back to this same
    // object.
    if (!g_keychain)
        g_keychain = new KeychainSecretStore; // lives until the process ends
    return g_keychain;
}

void SecretStore::setInstance(SecretStore *store)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The store installed before is neither deleted nor told.
    g_installed = store;
}

} // namespace qxsecrets
