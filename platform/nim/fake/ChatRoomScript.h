#pragma once

// Scripting of the chat-room service, for tests only: rooms, peers in rooms,
// and events injected straight into the program's chat-room callbacks. Like
// the rest of NimScript, every action is a task in the service's FIFO.
// Results and refusals of the chat-room operations go through NimScript
// (setNextResult("nim_chatroom_enter") applies at step 5).

#include "platform/nim/ChatRoomDef.h"
#include "platform/nim/fake/NimScript.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nim_chatroom {

// A peer (NimScript::peer) acting in rooms. Its entry steps, exits, send
// acknowledgements, received messages and notifications land in its inbox
// under the registration names (nim_chatroom_reg_…); the answers to kick,
// setMuted and setRoomMute under the operation's C name.
class RoomPeer
{
public:
    explicit RoomPeer(const nim::NimPeer &peer) : m_peer(peer) {}
    const nim::NimPeer &peer() const { return m_peer; }
    const std::string &accid() const { return m_peer.accid(); }

    void enterRoom(int64_t roomId);
    void exitRoom(int64_t roomId);
    // A message as it stands (no checks of type, attachment or extension).
    void sendRoomMsg(int64_t roomId, int type, const std::string &attach, const std::string &ext = std::string());
    void kick(int64_t roomId, const std::string &target, const std::string &notifyExt = std::string());
    void setMuted(int64_t roomId, const std::string &target, bool muted);
    void setRoomMute(int64_t roomId, bool muted);

    std::vector<nim::NimInboxEntry> inbox() const { return m_peer.inbox(); }
    // The messages the peer received (inbox entries of the receive callback), in order.
    std::vector<ChatRoomMessage> receivedMessages() const;
    std::vector<ChatRoomNotification> notifications() const;
    // Waits for a received message that satisfies pred.
    bool waitForMessage(const std::function<bool(const ChatRoomMessage &)> &pred,
                        int timeoutMs = nim::kScriptWaitMs) const;
    bool waitForNotification(int id, const std::string &target, int timeoutMs = nim::kScriptWaitMs) const;

private:
    nim::NimPeer m_peer;
};

class ChatRoomScript
{
public:
    static void setAutoCreateRooms(bool on);
    // A room with its creator and managers (fixed members, nicknames from the
    // accounts' name cards).
    static void addRoom(int64_t id, const std::string &name, const std::string &creator,
                        const std::vector<std::string> &admins = {});
    static bool hasRoom(int64_t id);
    static ChatRoomInfo room(int64_t id);
    // Accounts present in the room, sorted.
    static std::vector<std::string> present(int64_t id);
    static bool member(int64_t id, const std::string &accid, ChatRoomMemberInfo *out);
    static std::vector<ChatRoomMessage> history(int64_t id);
    static bool programInitialised();

    // Straight into the program's callbacks (no room rules applied).
    static void roomMessage(int64_t roomId, const ChatRoomMessage &msg);
    static void roomNotification(int64_t roomId, const ChatRoomNotification &n);
    static void linkCondition(int64_t roomId, NIMChatRoomLinkCondition condition);
};

} // namespace nim_chatroom
