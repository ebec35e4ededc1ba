#pragma once

// nim::NOS: the file host of the IM service, shared by chat-room and
// one-to-one pictures.

#include "platform/nim/NimResCode.h"

#include <cstdint>
#include <functional>
#include <string>

namespace nim {

class NOS
{
public:
    using UploadCallback = std::function<void(NIMResCode, const std::string &url)>;
    using ProgressCallback = std::function<void(int64_t done, int64_t total)>;

    // nim_nos_upload: answers (200, an http URL on 127.0.0.1) once the file is
    // stored, or (a code other than 200, "") when it cannot be read. The
    // progress callback is never called.
    static void UploadResource(const std::string &local_file, const UploadCallback &cb,
                               const ProgressCallback &progress = ProgressCallback(),
                               const std::string &json_extension = std::string());
};

} // namespace nim
