#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The live kit's application id and signing key. They are secrets of the
// deployment, not of the program: they come from the configuration, never
// from the source, and are never logged.
struct ZegoCredentials {
    uint32_t appId = 0;
    std::string signKey; // 32 bytes for a valid key
};

namespace ZegoCredentialsSource {

constexpr int SignKeyLength = 32;

// The credentials the wrapper hands the kit at Init.
ZegoCredentials current();

// Replaces where current() takes them from; an empty function restores the
// default (the configuration, or dummy values without one).
void setSource(std::function<ZegoCredentials()> source);

} // namespace ZegoCredentialsSource
