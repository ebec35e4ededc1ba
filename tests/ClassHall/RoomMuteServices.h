#pragma once

// The recording services, with the calls that mute-all and the member list
// make on the chat room also made for real, so the IM stand-in's room rules
// answer them.

#include "RecordingLessonServices.h"

#include "IMtool/module/nim_client_chatroom.h"

class RoomMuteServices : public RecordingLessonServices
{
public:
    using RecordingLessonServices::RecordingLessonServices;
    void getMembersOnline(qint64 roomId) override
    {
        RecordingLessonServices::getMembersOnline(roomId);
        nim_varorudez::QXChatRoomManager::GetMembersOnlineAsync(roomId);
    }
    std::string sendAllMebTempMuteMsg(qint64 roomId, const std::string &attach) override
    {
        RecordingLessonServices::sendAllMebTempMuteMsg(roomId, attach);
        return nim_varorudez::QXChatRoomManager::SendAllMebTempMuteMsg(roomId, attach);
    }
    void setRoomMute(qint64 roomId, bool muted) override
    {
        RecordingLessonServices::setRoomMute(roomId, muted);
        nim_varorudez::QXChatRoomManager::SetRoomMuteAsync(roomId, muted);
    }
};
