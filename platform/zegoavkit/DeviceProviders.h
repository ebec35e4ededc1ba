#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zegoavkit {

// One device as the in-process kit lists it.
struct DeviceEntry {
    std::string id;   // stable key of the device
    std::string name; // what the user sees, UTF-8
};

enum class DeviceKind {
    AudioInput,
    AudioOutput,
    Video,
};

using DeviceProvider = std::function<std::vector<DeviceEntry>()>;

// Where the in-process kit takes its device lists from. The program
// registers the audio and camera backends here before the wrapper's Init; a
// kind with no provider lists nothing. An empty function removes one.
void setDeviceProvider(DeviceKind kind, DeviceProvider provider);

// The current list of that kind (asks the provider every time).
std::vector<DeviceEntry> listDevices(DeviceKind kind);

} // namespace zegoavkit
