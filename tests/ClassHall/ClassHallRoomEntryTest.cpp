// A lesson window closed before its room entry came through, on the IM
// service the local server hosts (in this process, on 127.0.0.1): the
// student is left in no room, and no reconnection enters it again.

#include "ClassHallTestSupport.h"

#include "IMtool/callback/chatroom_callback.h"
#include "IMtool/module/IMLoginInformation.h"
#include "IMtool/module/nim_client_chatroom.h"
#include "IMtool/module/nim_client_info.h"
#include "ImServer.h"
#include "platform/nim/NimClient.h"
#include "platform/nim/NimPluginIn.h"
#include "platform/nim/fake/ChatRoomScript.h"
#include "platform/nim/remote/RemoteService.h"
#include "platform/nim/service/NimService.h"
#include "support/HostedIm.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace classhall_room_entry {

using nim_varorudez::ChatRoomCallback;
using nim_varorudez::QXChatRoomManager;
using nim_varorudez::QXLoginManager;

constexpr int kHeldMs = 10 * 60 * 1000; // the service holds a task this long, or until released
const char *const kStudentAccount = "100002";

nim::NimService &imService()
{
    return nim::NimService::instance();
}

// The recording services, with the room's leave made for real.
class EntryServices : public RecordingLessonServices
{
public:
    using RecordingLessonServices::RecordingLessonServices;
    void exitChatRoom(qint64 roomId) override
    {
        RecordingLessonServices::exitChatRoom(roomId);
        QXChatRoomManager::Exit(roomId);
    }
};

// The student 100002 signed in to the IM service over the remote link, with
// the lesson window's services; the lesson's room is the demo class's.
class ClassHallRoomEntryTest : public ClassHallTest, protected HostedIm
{
protected:
    void SetUp() override
    {
        ClassHallTest::SetUp();
        signInAs(100002);
        entryServices.id = 100002;
        entryServices.chatRoom = ChatRoomCallback::GetInstance();
        LessonServices::setInstance(&entryServices);
        imService().reset();
        imService().loadDemoData();
        startServer(0);
        ASSERT_NE(port, 0);
        linkProgram(port);
        IMLoginInformation::instance()->setStatus(IMLoginInformation::kStatusInitial);
        QXLoginManager::InitClient();
        QXChatRoomManager::Init();
        QXLoginManager::DoLogin(kStudentAccount, "demo-password");
        ASSERT_TRUE(eventually(
            [] { return IMLoginInformation::instance()->status() == IMLoginInformation::kStatusLoggedIn; }));
    }
    void TearDown() override
    {
        imService().releaseDelayed();
        QXChatRoomManager::Uninit();
        QXLoginManager::UninitClient();
        unlinkProgram();
        IMLoginInformation::instance()->setLogin(std::string(), std::string());
        IMLoginInformation::instance()->setStatus(IMLoginInformation::kStatusInitial);
        ClassHallTest::TearDown();
    }
    static int presence()
    {
        const std::vector<std::string> present = nim_chatroom::ChatRoomScript::present(kRoom);
        return int(std::count(present.begin(), present.end(), std::string(kStudentAccount)));
    }

    CallLog entryLog;
    EntryServices entryServices{entryLog};
};

// The window opens, the account session asks for its room, and the window
// closes while the service holds the token's answer, or the entry itself
// (which then comes through after the leave). Either way the student ends
// in no room, with no leave announced for an entry the window never saw,
// and the link keeps no room to enter again after a reconnection.
TEST_F(ClassHallRoomEntryTest, AWindowClosedBeforeItsEntryCameThroughLeavesNoPresence)
{
    const QString room = QString::number(kRoom);
    struct Case {
        const char *what;
        const char *op;
        QString decided; // the relay's line once it has acted on the late answer
        QString decidedBefore; // the same moment in a program that enters the room
    };
    const std::vector<Case> table = {
        {"token held", "nim_plugin_chatroom_request_enter_async",
         QStringLiteral("IM 聊天室回调模块, 查询进入聊天室receiver_id =200  已退出，不进入 %1").arg(room),
         QStringLiteral("IM 聊天室回调模块, 查询进入聊天室receiver_id =200  进入聊天室成功 %1").arg(room)},
        {"entry held", "nim_chatroom_enter",
         QStringLiteral("IM 聊天室回调模块，进入聊天室回调--已退出，离开   Roomid =%1").arg(room),
         QStringLiteral("IM 聊天室回调模块，进入聊天室回调--成功   Roomid =%1 errorcode=200 ").arg(room)},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        auto arrived = std::make_shared<std::atomic<bool>>(false);
        imService().setDelay(c.op, kHeldMs);
        imService().setBeforeQueued(c.op, [arrived] { *arrived = true; });
        auto w = std::make_unique<ClassHallForm>(record(0, false, 1));
        QXChatRoomManager::Enter(kRoom); // as the account session does once the window is open
        ASSERT_TRUE(pumpUntil([&] { return arrived->load(); }));

        entryLog.clear();
        w.reset();
        // What the window's close sent has reached the service before the
        // held answer falls due.
        imService().setDelay(c.op, 0);
        ASSERT_TRUE(probe(kRoom + 1));
        imService().releaseDelayed();
        ASSERT_TRUE(pumpUntil([&] { return log.has(c.decided) || log.has(c.decidedBefore); }));
        ASSERT_TRUE(probe(kRoom + 1));

        EXPECT_EQ(presence(), 0) << "left present for the others";
        EXPECT_TRUE(program->rooms().empty()) << "entered again at the next re-login";
        EXPECT_EQ(entryLog.linesOf("Exit"), std::vector<std::string>{"Exit " + room.toStdString()});
        EXPECT_TRUE(entryLog.linesOf("SendChatRoomMembEnterMsg").empty()) << "a leave told of an unseen entry";
    }
}

} // namespace classhall_room_entry
