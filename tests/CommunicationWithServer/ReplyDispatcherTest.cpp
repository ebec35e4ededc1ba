// Routing of parsed messages to their typed handlers.

#include "LinkTestSupport.h"

#include "CommunicationWithServer/ReplyDispatcher.h"

#include "protocolbuf/Agreement.pb.h"
#include "protocolbuf/class_service.pb.h"

#include <gtest/gtest.h>

#include <stdexcept>

// Only VerifyResponseMsg has a handler; each other type prints one line to stdout with its full
// protobuf name, package included, as protocol.MediaResponse shows.
TEST(ReplyDispatcher, RoutesByTypeAndReportsUnknownTypesOnStdout)
{
    ReplyDispatcher dispatcher;
    int verified = 0;
    int lastResult = -1;
    dispatcher.registerHandler<VerifyResponseMsg>([&](const VerifyResponseMsg &m) {
        ++verified;
        lastResult = m.result();
    });

    VerifyResponseMsg verify;
    verify.set_result(7);
    LoginRequestMsg login;
    protocol::MediaResponse media;

    // Capture starts before the first dispatch and ends before any expectation, so a failing check
    // cannot leave stdout redirected.
    testing::internal::CaptureStdout();
    dispatcher.dispatch(verify);
    dispatcher.dispatch(login);
    dispatcher.dispatch(media);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(verified, 1);
    EXPECT_EQ(lastResult, 7);
    EXPECT_EQ(out, "未知的消息类型： LoginRequestMsg\n"
                   "未知的消息类型： protocol.MediaResponse\n");
}

TEST(ReplyDispatcher, RegisteringATypeAgainReplacesItsEntry)
{
    ReplyDispatcher dispatcher;
    int first = 0;
    int second = 0;
    const auto handler = [&](const PublicCourseClassResponse &) { ++first; };
    // The same type registered twice keeps one entry and one call per dispatch; a later handler
    // replaces the earlier one rather than joining it.
    dispatcher.registerHandler<PublicCourseClassResponse>(handler);
    dispatcher.registerHandler<PublicCourseClassResponse>(handler);
    EXPECT_EQ(dispatcher.handlerCount(), 1u);
    dispatcher.dispatch(PublicCourseClassResponse());
    EXPECT_EQ(first, 1);

    dispatcher.registerHandler<PublicCourseClassResponse>([&](const PublicCourseClassResponse &) { ++second; });
    dispatcher.dispatch(PublicCourseClassResponse());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(dispatcher.handlerCount(), 1u);
}

TEST(ReplyDispatcher, AThrowingHandlerIsLoggedAndTheNextMessageHandled)
{
    ReplyDispatcher dispatcher;
    int heartbeats = 0;
    dispatcher.registerHandler<VerifyResponseMsg>([](const VerifyResponseMsg &) {
        throw std::runtime_error("broken handler");
    });
    dispatcher.registerHandler<HeartBeatResponse>([&](const HeartBeatResponse &) { ++heartbeats; });

    // Installed just before the dispatch, so the captured lines hold what dispatch logs about the
    // throwing handler.
    LogCapture log;
    // dispatch catches the handler's exception and logs a line naming the message type and the
    // exception text; the next dispatch still reaches its own handler.
    EXPECT_NO_THROW(dispatcher.dispatch(VerifyResponseMsg()));
    dispatcher.dispatch(HeartBeatResponse());
    EXPECT_EQ(heartbeats, 1);
    bool logged = false;
    for (const QString &line : log.lines())
        logged = logged || (line.contains(QLatin1String("VerifyResponseMsg")) && line.contains(QLatin1String("broken handler")));
    EXPECT_TRUE(logged) << log.lines().join('\n').toStdString();
}
