/*
 * Asks the IM service to store a local file on its file host, then turns the JSON answer into a
 * result code and URL for the caller's callback.
 */
#include "platform/nim/NimNos.h"

#include "platform/nim/NimJson.h"
#include "platform/nim/service/NimApiSupport.h"

#include <json/json.h>

namespace nim {

void NOS::UploadResource(const std::string &local_file, const UploadCallback &cb, const ProgressCallback &,
                         const std::string &)
{
    Json::Value args(Json::objectValue);
    args["local_file"] = local_file;
    JsonSink sink;
    if (cb) {
        sink = [cb](const std::string &text) {
            Json::Value v;
            NIMResCode code = 0;
            std::string url;
            // res_code must be present, while url may be missing and is then left empty. If the
            // answer cannot be read, it is only logged and the callback is never called.
            if (!json::parseObject(text, &v) || !json::get(v, "res_code", &code) || !json::get(v, "url", &url, false)) {
                qWarning("nim: unreadable answer to nim_nos_upload");
                return;
            }
            cb(code, url);
        };
    }
    api::request("nim_nos_upload", args, sink);
}

} // namespace nim
