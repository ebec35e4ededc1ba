/*
 * Wires up the lesson window's event relay. The constructor asks LessonServices for four sources:
 * the account session, the chat-room relay, the user relay and the live kit's relay. It connects
 * each of their signals to this object's signal of the same arguments, so the window listens to
 * one object only. A source that the services return as null is skipped whole, and its signals are
 * then never emitted here. Every link but one goes through CrossThread::connect, and the object
 * keeps no state of its own.
 */
#include "Form/LessonEvents.h"

#include "Common/CrossThread.h"
#include "CommunicationWithServer/UserSelf.h"
#include "Form/LessonServices.h"
#include "IMtool/callback/chatroom_callback.h"
#include "IMtool/callback/user_callback.h"
#include "ZEGO-SDK/src/CZegoSDKCallBackSignal.h"

using nim_varorudez::ChatRoomCallback;
using nim_varorudez::UserCallback;

// services must not be null, because it is used at once with no check. Its getters are read only
// here, so a source it comes to name later is never connected.
LessonEvents::LessonEvents(LessonServices *services, QObject *parent)
    : QObject(parent)
{
    // In the order the window's wiring lists them.
    if (UserSelf *s = services->accountEvents()) {
        CrossThread::connect(s, &UserSelf::Signal_inStreamMedia, this, &LessonEvents::Signal_inStreamMedia);
        CrossThread::connect(s, &UserSelf::signal_sendFuctionStatus, this, &LessonEvents::signal_sendFuctionStatus);
        CrossThread::connect(s, &UserSelf::signal_reportClassOver, this, &LessonEvents::signal_reportClassOver);
        // This is a plain connect with Qt's default automatic type. When the session emits on this
        // object's thread, the signal is passed on at once, within the emit. From another thread
        // it would be queued instead.
        connect(s, &UserSelf::signal_closeClassHall, this, &LessonEvents::signal_closeClassHall);
        CrossThread::connect(s, &UserSelf::signal_ChatRoomMicListCallBack, this,
                             &LessonEvents::signal_ChatRoomMicListCallBack);
        CrossThread::connect(s, &UserSelf::signal_sendCurrentOnWheatFromSer, this,
                             &LessonEvents::signal_sendCurrentOnWheatFromSer);
        CrossThread::connect(s, &UserSelf::signal_StudentOnWheatRefused, this,
                             &LessonEvents::signal_StudentOnWheatRefused);
        CrossThread::connect(s, &UserSelf::signal_lessonRequestNotSent, this,
                             &LessonEvents::signal_lessonRequestNotSent);
        CrossThread::connect(s, &UserSelf::signal_lessonRequestAnswered, this,
                             &LessonEvents::signal_lessonRequestAnswered);
        CrossThread::connect(s, &UserSelf::signal_lessonRequestLost, this, &LessonEvents::signal_lessonRequestLost);
        CrossThread::connect(s, &UserSelf::signal_onWheatState, this, &LessonEvents::signal_onWheatState);
        CrossThread::connect(s, &UserSelf::Signal_classStatusChange, this, &LessonEvents::Signal_classStatusChange);
        CrossThread::connect(s, &UserSelf::signal_linkBack, this, &LessonEvents::signal_linkBack);
    }
    // Chat-room relay: room lines, history answers, member and mic state, send acknowledgements
    // and error codes.
    if (ChatRoomCallback *c = services->chatRoomEvents()) {
        CrossThread::connect(c, &ChatRoomCallback::signal_RecivceRoomAllMebTempMuteCallBack, this,
                             &LessonEvents::signal_RecivceRoomAllMebTempMuteCallBack);
        CrossThread::connect(c, &ChatRoomCallback::signal_RecivceRoomFlowerCallBack, this,
                             &LessonEvents::signal_RecivceRoomFlowerCallBack);
        CrossThread::connect(c, &ChatRoomCallback::signal_RecivceRoomTextCallBack, this,
                             &LessonEvents::signal_RecivceRoomTextCallBack);
        CrossThread::connect(c, &ChatRoomCallback::signal_RecivceRoomImageCallBack, this,
                             &LessonEvents::signal_RecivceRoomImageCallBack);
        CrossThread::connect(c, &ChatRoomCallback::signal_RecivceRoomStartLessonCallBack, this,
                             &LessonEvents::signal_RecivceRoomStartLessonCallBack);
        CrossThread::connect(c, &ChatRoomCallback::signal_RecivceRoomOverLessonCallBack, this,
                             &LessonEvents::signal_RecivceRoomOverLessonCallBack);
        CrossThread::connect(c, &ChatRoomCallback::signal_ChatRoomMembersCallBack, this,
                             &LessonEvents::signal_ChatRoomMembersCallBack);
        CrossThread::connect(c, &ChatRoomCallback::signal_ChatRoomFunctionCallBack, this,
                             &LessonEvents::signal_ChatRoomFunctionCallBack);
        CrossThread::connect(c, &ChatRoomCallback::signal_ChatRoomNotifyCallBack, this,
                             &LessonEvents::signal_ChatRoomNotifyCallBack);
        CrossThread::connect(c, &ChatRoomCallback::signal_ChatRoomInfoCallBack, this,
                             &LessonEvents::signal_ChatRoomInfoCallBack);
        CrossThread::connect(c, &ChatRoomCallback::signal_ChatRoomExitCallBack, this,
                             &LessonEvents::signal_ChatRoomExitCallBack);
        CrossThread::connect(c, &ChatRoomCallback::signal_MsgTooMuchCallBack, this,
                             &LessonEvents::signal_MsgTooMuchCallBack);
        // A history answer arrives as two signals. The first carries the request id, code, message
        // count, oldest time and chat-line times; the second marks its end under the same id. Both
        // are passed on unchanged, and matching them to their requests is left to the listeners.
        CrossThread::connect(c, &ChatRoomCallback::signal_ChatRoomHistoryCallBack, this,
                             &LessonEvents::signal_ChatRoomHistoryCallBack);
        CrossThread::connect(c, &ChatRoomCallback::signal_ChatRoomHistoryEndCallBack, this,
                             &LessonEvents::signal_ChatRoomHistoryEndCallBack);
        CrossThread::connect(c, &ChatRoomCallback::signal_ChatRoomSendAckCallBack, this,
                             &LessonEvents::signal_ChatRoomSendAckCallBack);
        CrossThread::connect(c, &ChatRoomCallback::signal_ChatRoomMembEnterCallBack, this,
                             &LessonEvents::signal_ChatRoomMembEnterCallBack);
        // The signal is renamed on the way. This object already has signal_ChatRoomMicListCallBack
        // with the account session's arguments (a roomId and a list by value), so the relay's
        // version, which adds a sender, goes out as signal_ChatRoomMicListCallBackRoom.
        CrossThread::connect(c, &ChatRoomCallback::signal_ChatRoomMicListCallBack, this,
                             &LessonEvents::signal_ChatRoomMicListCallBackRoom);
        CrossThread::connect(c, &ChatRoomCallback::signal_ChatRoomHandsMicStatusCallBack, this,
                             &LessonEvents::signal_ChatRoomHandsMicStatusCallBack);
        CrossThread::connect(c, &ChatRoomCallback::signal_ChatRoomHandsMicSuccStatusCallBack, this,
                             &LessonEvents::signal_ChatRoomHandsMicSuccStatusCallBack);
        CrossThread::connect(c, &ChatRoomCallback::signal_ChatRoomMicStatusCallBack, this,
                             &LessonEvents::signal_ChatRoomMicStatusCallBack);
        CrossThread::connect(c, &ChatRoomCallback::signal_ChatRoomErrorCode, this,
                             &LessonEvents::signal_ChatRoomErrorCode);
    }
    // User relay: name cards, kept as separate signals for ordinary members and for the teacher.
    if (UserCallback *u = services->userEvents()) {
        CrossThread::connect(u, &UserCallback::signal_GetChatRoomUserNameCardCallBack, this,
                             &LessonEvents::signal_GetChatRoomUserNameCardCallBack);
        CrossThread::connect(u, &UserCallback::signal_GetChatRoomTeacherUserNameCardCallBack, this,
                             &LessonEvents::signal_GetChatRoomTeacherUserNameCardCallBack);
    }
    // Live kit relay: the student's and teacher's stream addresses, plus the results of starting
    // and stopping a publish and of logging in to a channel.
    if (CZegoSDKCallBackSignal *k = services->kitEvents()) {
        CrossThread::connect(k, &CZegoSDKCallBackSignal::signal_StudentSendStreamUrl, this,
                             &LessonEvents::signal_StudentSendStreamUrl);
        CrossThread::connect(k, &CZegoSDKCallBackSignal::signal_TeacherSendStreamUrl, this,
                             &LessonEvents::signal_TeacherSendStreamUrl);
        CrossThread::connect(k, &CZegoSDKCallBackSignal::signal_ZegoStartPublishStatus, this,
                             &LessonEvents::signal_ZegoStartPublishStatus);
        CrossThread::connect(k, &CZegoSDKCallBackSignal::signal_ZegoStopPublishStatus, this,
                             &LessonEvents::signal_ZegoStopPublishStatus);
        CrossThread::connect(k, &CZegoSDKCallBackSignal::signal_ZegoLoginChannelStatus, this,
                             &LessonEvents::signal_ZegoLoginChannelStatus);
    }
}

// Defaulted out of line. The class has no members of its own, so only its QObject base is torn
// down.
LessonEvents::~LessonEvents() = default;
