// The services seam: the default over the process's objects, an installed
// one in its place, and the default's answers with nothing signed in.

#include <gtest/gtest.h>

#include "CommunicationWithServer/UserSelf.h"
#include "RecordingLessonServices.h"

namespace {

TEST(LessonServicesTest, TheDefaultCanBeReplacedAndComesBack)
{
    LessonServices *standard = LessonServices::instance();
    ASSERT_NE(dynamic_cast<AppLessonServices *>(standard), nullptr);
    EXPECT_EQ(standard->flowerIntervalMs(), 5000);
    EXPECT_EQ(standard->micListPollMs(), 2000);
    EXPECT_NE(standard->chatRoomEvents(), nullptr);
    EXPECT_NE(standard->userEvents(), nullptr);
    EXPECT_NE(standard->kitEvents(), nullptr);
    EXPECT_NE(standard->currentMediaRole(), nullptr);

    CallLog log;
    RecordingLessonServices recording(log);
    LessonServices::setInstance(&recording);
    EXPECT_EQ(LessonServices::instance(), &recording);
    LessonServices::setInstance(nullptr);
    EXPECT_EQ(LessonServices::instance(), standard);
}

TEST(LessonServicesTest, WithoutASessionTheDefaultAnswersEmptyAndSendsNothing)
{
    const std::shared_ptr<UserSelf> before = UserSelf::instance();
    UserSelf::setInstance(nullptr);
    LessonServices *s = LessonServices::instance();
    EXPECT_EQ(s->ownId(), 0);
    EXPECT_TRUE(s->ownIdText().isEmpty());
    EXPECT_TRUE(s->ownNickname().isEmpty());
    EXPECT_EQ(s->accountEvents(), nullptr);
    ClientProtocol::ClassroomIdentify c;
    s->requestStartLesson(1, 2, 1, 1);
    s->sendHeartBeat();
    s->requestEnterLessonV2(c, 0);
    s->requestClassFunctionFlagV2(1, ClientProtocol::FunctionSwitch(), ClientProtocol::StreamUrls());
    EXPECT_FALSE(s->findFriendProfile("nobody").has_value());
    UserSelf::setInstance(before);
}

} // namespace
