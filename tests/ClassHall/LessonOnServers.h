#pragma once

// Lesson window tests on the real roads: the account session at the local
// account server, the lecturer's and a student's IM accounts and the
// lesson's room in the IM service, the live kit wrapper over the recording
// kit, and the room's other member a client of that same service. A test
// chooses how the program reaches the IM service (in this process, or over
// TCP to a host) by overriding linkIm and unlinkIm.

#include "ClassHallTestSupport.h"
#include "CommunicationWithServer/SessionPeers.h"
#include "CustomControls/VolumeControls.h"
#include "DevServer.h"
#include "Form/LessonServices.h"
#include "platform/nim/fake/ChatRoomScript.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

class CZegoSDKInterface;
class QTcpSocket;
class UserSelf;
struct SessionTimings;
namespace zegoavkit {
class RecordingKit;
}
namespace google::protobuf {
class Message;
}

const int kLessonClass = 1001; // the demo class at the account server
const qint64 kLecturer = 100001;
const qint64 kPupil = 100002;
const char kImSecret[] = "im-test-secret";

// Another program of the account server (a connection and signature of its
// own, `client`) writes its requests there in one go; `socket` stays open
// for the answers.
::testing::AssertionResult writeAsOtherClient(QTcpSocket &socket, std::uint16_t port, const char *client,
                                              std::initializer_list<const google::protobuf::Message *> requests);

// A session whose peers (IM login, room, kit, name card) are left to the test.
class QuietPeers : public SessionPeers
{
public:
    void imLogin(const QString &, const QString &) override {}
    void enterChatRoom(qint64) override {}
    void setAvUser(const QString &, const QString &) override {}
    void setSelfNameCard(const SelfNameCardFields &) override {}
};

// The program's services without sound devices, with the queue's poll and
// the lesson requests' time-out as a test sets them.
class ServerRoadServices : public AppLessonServices
{
public:
    int pollMs = 100;
    int requestTimeoutMs = 0; // 0: the program's own
    int micListPollMs() const override { return pollMs; }
    int lessonRequestTimeoutMs() const override
    {
        return requestTimeoutMs ? requestTimeoutMs : AppLessonServices::lessonRequestTimeoutMs();
    }
    VolumeControls *volumeControls() override { return &volumes; }
    void setMicVolume(int) override {}
    int micVolumeAsSet() const override { return 100; }
    void setMicMuted(bool) override {}
    bool isMicMuted() const override { return false; }
    void setSpeakerVolume(int) override {}
    int speakerVolume() const override { return 100; }
    void setOutputVolume(int) override {}
    int outputVolume() const override { return 100; }
    void setOutputMuted(bool) override {}
    bool isOutputMuted() const override { return false; }
    bool microphoneWorks() const override { return true; }

private:
    MemoryVolumeControls volumes;
};

class LessonOnServersTest : public QxTempDirTest
{
protected:
    LessonOnServersTest();
    ~LessonOnServersTest() override;
    void SetUp() override;
    void TearDown() override;

    // Puts the program's IM layer on its service, before the layer starts.
    virtual void linkIm() {}
    // Takes it off again, once the layer has stopped.
    virtual void unlinkIm() {}
    // The session's timings (the program's own unless a test changes them).
    virtual SessionTimings sessionTimings() const;

    // The other member signed in at the IM service as id and in the room.
    void enterOther(qint64 id);
    // Signs the session in, the program in at the IM service, opens the
    // window on the running (or not started) lesson and waits until the
    // other member hears of its entry.
    void openLesson(const QString &accountName, qint64 id, bool running);
    // The session's connection, the count-th, has sent its signature. The
    // GUI thread keeps delivering meanwhile: the session's timers live there.
    bool signedIn(int count);
    // Pushes the class status of no class to the session (as the answer of a
    // heartbeat of userId) behind what the server sent it before: once the
    // session has handed it on, every answer before it has reached the
    // window. False when it never came.
    bool statusMarkerHandled(qint64 userId);

    DevServer account;
    int sessionLink = 0; // the session's connection at the account server
    ServerRoadServices services;
    std::shared_ptr<UserSelf> previousSession;
    std::shared_ptr<UserSelf> session;
    std::shared_ptr<zegoavkit::RecordingKit> kit;
    std::unique_ptr<CZegoSDKInterface> wrapper;
    std::unique_ptr<nim_chatroom::RoomPeer> other;
    std::unique_ptr<ClassHallForm> window;
};
