/*
 * Requests a chat-room entry token for a room id, then hands the result code and token from the
 * service's JSON answer to the callback.
 */
#include "platform/nim/NimPluginIn.h"

#include "platform/nim/NimJson.h"
#include "platform/nim/service/NimApiSupport.h"

#include <json/json.h>

namespace nim {

void PluginIn::ChatRoomRequestEnterAsync(int64_t room_id, const ChatRoomRequestEnterCallback &callback,
                                         const std::string &)
{
    Json::Value args(Json::objectValue);
    args["room_id"] = Json::Int64(room_id);
    JsonSink sink;
    if (callback) {
        // The callback is copied into the sink because the answer arrives after this function
        // returns. A missing token gives an empty string, and an unreadable answer is only logged.
        sink = [callback](const std::string &text) {
            Json::Value v;
            int code = 0;
            std::string token;
            if (!json::parseObject(text, &v) || !json::get(v, "res_code", &code)
                || !json::get(v, "token", &token, false)) {
                qWarning("nim: unreadable answer to nim_plugin_chatroom_request_enter_async");
                return;
            }
            callback(code, token);
        };
    }
    api::request("nim_plugin_chatroom_request_enter_async", args, sink);
}

} // namespace nim
