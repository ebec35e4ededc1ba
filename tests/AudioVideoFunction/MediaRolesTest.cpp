/*
 * Drives the base media role, the student and the teacher through a CZegoSDKInterface wrapper over
 * a recording kit. It checks the kit calls each role makes, by name and text arguments, and the
 * wrapper state left behind. The fixture installs the kit, the wrapper and a recording camera as
 * process-wide instances. reportLogin then plays the kit's login report, after which a role's stop
 * also logs out. InitMediaServer switches the process-wide role after cleaning up the current one.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <algorithm>

#include "AudioVideoFunction/ClassMediaServer.h"
#include "AudioVideoFunction/StudentMedia.h"
#include "AudioVideoFunction/TeacherMedia.h"
#include "MediaRoleFakes.h"
#include "ZEGO-SDK/src/CZegoSDKCallBackSignal.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "platform/zegoavkit/KitRegistry.h"
#include "platform/zegoavkit/fake/RecordingKit.h"
#include "support/QxTestEnv.h"

using zegoavkit::RecordingKit;
using Names = std::vector<std::string>;
using Args = std::vector<std::string>;

namespace {

// The media roles over a fresh initialised wrapper and recording kit, with a
// recording camera as the process-wide one.
class MediaRoles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zegoavkit::installKit(kit);
        wrapper = std::make_unique<CZegoSDKInterface>();
        wrapper->SetRelay(&relay);
        ASSERT_TRUE(wrapper->Init());
        wrapper->SetUser(QStringLiteral("1001"), QStringLiteral("name"));
        CZegoSDKInterface::InstallInstance(wrapper.get());
        VideoFunction::setInstance(&camera);
        // Drops the calls that Init and SetUser made, so each test sees only its own.
        kit->clearCalls();
    }
    void TearDown() override
    {
        // Queued kit work finishes before the instances it may reach are uninstalled, in the
        // reverse order of SetUp.
        EXPECT_TRUE(eventually([&] { return kit->idle(); }));
        VideoFunction::setInstance(nullptr);
        CZegoSDKInterface::InstallInstance(nullptr);
        wrapper.reset();
        zegoavkit::installKit(nullptr);
    }
    Names names() const { return kit->callNames(); }
    void reportLogin()
    {
        // Waiting for idle lets the wrapper act on the report before the test goes on.
        kit->fireLoginChannel(0);
        ASSERT_TRUE(eventually([&] { return kit->idle(); }));
    }

    std::shared_ptr<RecordingKit> kit = std::make_shared<RecordingKit>();
    CZegoSDKCallBackSignal relay;
    RecordingCamera camera;
    std::unique_ptr<CZegoSDKInterface> wrapper;
    QWidget view;
};

} // namespace

TEST(MediaRoleBase, DoesNothingAndGivesBaseResults)
{
    ClassMediaServer base;
    QWidget w;
    // The base does nothing: deleting reports success, each start and stop reports failure, and
    // the setters need only not fail.
    EXPECT_TRUE(base.DeleteMediaServer());
    EXPECT_FALSE(base.ScreenShareStart(1, &w));
    EXPECT_FALSE(base.ScreenShareStop());
    EXPECT_FALSE(base.CameraStart(&w));
    EXPECT_FALSE(base.CameraStop());
    base.setParam(1);
    base.setParam2(2);
    base.setId(42);
    base.setParams(1, 2);
}

TEST_F(MediaRoles, InitMediaServerChoosesTheRoleAfterCleaningUp)
{
    ASSERT_NE(ClassMediaServer::Instance(), nullptr);
    struct Case {
        int kind;
        bool result;
        ClassMediaServer *expected; // null: the previous one stays
    };
    // Kinds 0 and 1 give the student and 2 gives the teacher, even when the teacher is already
    // current; 5 and -1 are rejected and keep the current role.
    const Case cases[] = {
        {0, true, StudentMedia::Instance()}, {1, true, StudentMedia::Instance()}, {2, true, TeacherMedia::Instance()},
        {2, true, TeacherMedia::Instance()}, {5, false, nullptr},                 {-1, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        ClassMediaServer *before = ClassMediaServer::Instance();
        // Make the current role busy so that its clean-up shows.
        wrapper->SetChannel(42);
        before->setId(42);
        const bool role = dynamic_cast<StudentMedia *>(before) || dynamic_cast<TeacherMedia *>(before);
        // On a role the start logs into channel 42, which reportLogin completes, so the clean-up
        // has a login to end.
        before->CameraStart(&view);
        if (role)
            reportLogin();
        kit->clearCalls();
        // A rejected kind still cleans up first: 5 arrives with the teacher current, and the
        // logout is counted all the same.
        EXPECT_EQ(before->InitMediaServer(c.kind), c.result);
        const Names n = names();
        // A logged-in role logs out in its clean-up; the base has nothing to clean.
        EXPECT_EQ(std::count(n.begin(), n.end(), "LogoutChannel"), role ? 1 : 0);
        EXPECT_FALSE(wrapper->IsLoggedIn());
        EXPECT_EQ(ClassMediaServer::Instance(), c.expected ? c.expected : before);
    }
}

TEST_F(MediaRoles, StudentPlaysTheTeachersStreamAndStops)
{
    StudentMedia student;
    student.setId(42);
    student.setParams(3, 4);
    EXPECT_TRUE(student.CameraStart(&view));
    // A student start shows the view by its native window handle, sets the view mode, logs in and
    // sets the play volume, in that order.
    EXPECT_EQ(names(), (Names{"SetView", "SetViewMode", "LoginChannel", "SetPlayVolume"}));
    const auto calls = kit->calls();
    EXPECT_EQ(calls[0].args, (Args{RecordingKit::ptrText(reinterpret_cast<void *>(view.winId())), "0"}));
    EXPECT_EQ(calls[1].args, (Args{"0", "0"}));
    EXPECT_EQ(calls[2].args, (Args{"1001", "name", "42", "1"}));
    EXPECT_EQ(calls[3].args, Args{"100"});
    EXPECT_EQ(wrapper->GetChannel(), "42");
    EXPECT_EQ(wrapper->GetRole(), 0);
    EXPECT_TRUE(wrapper->IsAutoReplay());

    reportLogin();
    // The reported play of release-42 is the stream that the delete below stops by id before
    // logging out.
    kit->firePlayState(0, "release-42");
    ASSERT_TRUE(eventually([&] { return kit->idle(); }));
    kit->clearCalls();
    EXPECT_TRUE(student.DeleteMediaServer());
    EXPECT_EQ(names(), (Names{"StopPlayStream", "LogoutChannel"}));
    EXPECT_EQ(kit->calls()[0].args, Args{"release-42"});
    EXPECT_FALSE(wrapper->IsAutoReplay());

    // Idle: stopping again calls nothing.
    kit->clearCalls();
    // With nothing playing or logged in, each stop returns true and calls nothing.
    EXPECT_TRUE(student.CameraStop());
    EXPECT_TRUE(student.ScreenShareStop());
    EXPECT_TRUE(student.DeleteMediaServer());
    EXPECT_TRUE(names().empty());

    // A share start is a camera start whatever the mode.
    for (unsigned int mode : {0u, 1u, 3u}) {
        kit->clearCalls();
        // Modes 0, 1 and 3 alike make the camera start's calls.
        EXPECT_TRUE(student.ScreenShareStart(mode, &view));
        EXPECT_EQ(names(), (Names{"SetView", "SetViewMode", "LoginChannel", "SetPlayVolume"}));
        student.CameraStop();
    }
}

TEST_F(MediaRoles, TeacherCameraPublishesAndStops)
{
    auto *capture = new RecordingCapture;
    TeacherMedia teacher(capture);
    QSignalSpy loaded(&teacher, SIGNAL(signal_CameraLoadScuess(bool)));
    teacher.setId(42);
    wrapper->SetChannel(42);

    for (bool result : {true, false}) {
        SCOPED_TRACE(result);
        camera.result = result;
        camera.calls.clear();
        kit->clearCalls();
        // The camera's result becomes both the start's result and the role's load signal, yet the
        // kit calls are the same either way: 640 by 480 and a login, even when the camera fails.
        EXPECT_EQ(teacher.CameraStart(&view), result);
        EXPECT_EQ(names(), (Names{"SetVideoEncodeResolution", "LoginChannel"}));
        EXPECT_EQ(kit->calls()[0].args, (Args{"640", "480"}));
        EXPECT_EQ(kit->calls()[1].args, (Args{"1001", "name", "42", "1"}));
        EXPECT_EQ(camera.calls, Names{"start widget"});
        EXPECT_TRUE(wrapper->IsVideoSending());
        EXPECT_EQ(wrapper->GetRole(), 1);
        ASSERT_FALSE(loaded.isEmpty());
        EXPECT_EQ(loaded.takeLast().at(0).toBool(), result);

        // The login report publishes; the stop ends it.
        reportLogin();
        kit->firePublishState(0, "release-42");
        ASSERT_TRUE(eventually([&] { return kit->idle(); }));
        kit->clearCalls();
        camera.calls.clear();
        EXPECT_TRUE(teacher.CameraStop());
        EXPECT_EQ(camera.calls, Names{"stop"});
        // The stop ends the camera, calls StopPublish with 0 and logs out, clearing the sending
        // flag.
        EXPECT_EQ(names(), (Names{"StopPublish", "LogoutChannel"}));
        EXPECT_EQ(kit->calls()[0].args, Args{"0"});
        EXPECT_FALSE(wrapper->IsVideoSending());
    }
}

TEST_F(MediaRoles, TeacherSharesThroughTheCaptureThread)
{
    auto *capture = new RecordingCapture;
    TeacherMedia teacher(capture);
    struct Case {
        unsigned int mode;
        Names calls;
    };
    // Mode 0 starts nothing, 1 starts the area picker, and 2 and 3 start the window picker with
    // the mode passed on; none of them reaches the kit.
    const Case cases[] = {{0, {}}, {1, {"area"}}, {2, {"window 2"}}, {3, {"window 3"}}};
    for (const Case &c : cases) {
        capture->calls.clear();
        EXPECT_TRUE(teacher.ScreenShareStart(c.mode, &view));
        EXPECT_EQ(capture->calls, c.calls) << c.mode;
    }
    EXPECT_TRUE(names().empty());

    // Stop while idle: the capture stops, the kit hears nothing.
    capture->calls.clear();
    // The flag is set by hand to show that an idle stop clears it.
    wrapper->SetVideoSending(true);
    EXPECT_TRUE(teacher.ScreenShareStop());
    EXPECT_EQ(capture->calls, Names{"stop"});
    EXPECT_FALSE(wrapper->IsVideoSending());
    EXPECT_TRUE(names().empty());

    // Delete: share stop, then camera stop; nothing runs, so no kit call.
    capture->calls.clear();
    camera.calls.clear();
    // Delete stops the share, then the camera; with no login, neither reaches the kit.
    EXPECT_TRUE(teacher.DeleteMediaServer());
    EXPECT_EQ(capture->calls, Names{"stop"});
    EXPECT_EQ(camera.calls, Names{"stop"});
    EXPECT_TRUE(names().empty());

    // While sharing (the picker logged in as publisher): the stop ends the publish.
    wrapper->SetRole(1);
    wrapper->LoginChannel("42", 1);
    reportLogin();
    kit->firePublishState(0, "release-42");
    ASSERT_TRUE(eventually([&] { return kit->idle(); }));
    kit->clearCalls();
    EXPECT_TRUE(teacher.ScreenShareStop());
    EXPECT_EQ(names(), (Names{"StopPublish", "LogoutChannel"}));

    // The capture thread's signals come out as the role's own.
    QSignalSpy start(&teacher, SIGNAL(signal_shareScreenStart()));
    QSignalSpy end(&teacher, SIGNAL(signal_shareScreenEnd()));
    QSignalSpy cancel(&teacher, SIGNAL(signal_shareScreenCancal(bool)));
    // Each capture signal comes out of the teacher, the cancel flag included.
    capture->fireAll(true);
    EXPECT_EQ(start.count(), 1);
    EXPECT_EQ(end.count(), 1);
    ASSERT_EQ(cancel.count(), 1);
    EXPECT_TRUE(cancel.at(0).at(0).toBool());
}
