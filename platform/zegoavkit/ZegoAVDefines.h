#pragma once

#include <cstdint>

namespace ZEGO {
namespace AV {

// One device of a kit device list: id and name, NUL-terminated UTF-8.
struct DeviceInfo {
    char szDeviceId[512];
    char szDeviceName[512];
};

enum AudioDeviceType {
    AudioDevice_Input = 0,
    AudioDevice_Output = 1,
};

// States of publish and play reports. Only BEGIN and END are not failures.
enum ZegoAVAPIState {
    ZegoAVAPIState_BEGIN = 0,
    ZegoAVAPIState_END = 1,
    ZegoAVAPIState_TEMP_BROKEN = 2,
    ZegoAVAPIState_FATAL_ERROR = 3,
    ZegoAVAPIState_CREATE_STREAM_ERROR = 4,
    ZegoAVAPIState_FETCH_STREAM_ERROR = 5,
    ZegoAVAPIState_NO_STREAM_ERROR = 6,
    ZegoAVAPIState_MEDIA_SERVER_NETWORK_ERROR = 7,
    ZegoAVAPIState_DNS_RESOLVE_ERROR = 8,
    ZegoAVAPIState_NOT_LOGIN_ERROR = 9,
};

// Addresses under which a begun publish can be watched, per kind.
struct ZegoStreamInfo {
    static constexpr int MaxAddresses = 10;
    const char *arrRtmpUrls[MaxAddresses] = {};
    unsigned int uiRtmpURLCount = 0;
    const char *arrFlvUrls[MaxAddresses] = {};
    unsigned int uiFlvURLCount = 0;
    const char *arrHlsUrls[MaxAddresses] = {};
    unsigned int uiHlsURLCount = 0;
};

} // namespace AV
} // namespace ZEGO
