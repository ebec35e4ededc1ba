#pragma once

// nim::PluginIn: the IM library's plug-in requests. The chat-room entry
// token is asked for here, through the IM login.

#include <cstdint>
#include <functional>
#include <string>

namespace nim {

class PluginIn
{
public:
    using ChatRoomRequestEnterCallback = std::function<void(int error_code, const std::string &result)>;

    // nim_plugin_chatroom_request_enter_async: (200, a one-use token bound to
    // the account and the room), 20001 when not logged in, 404 for an
    // unknown room.
    static void ChatRoomRequestEnterAsync(int64_t room_id, const ChatRoomRequestEnterCallback &callback,
                                          const std::string &json_extension = std::string());
};

} // namespace nim
