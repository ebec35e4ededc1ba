/*
 * Tests VideoForm. The first test checks the window as built: name, size, title, flags, which
 * child widgets sit in which stacked page, and the user id read from the installed SDK wrapper.
 * The second checks that deleting a form calls CameraStop on the current media role. Each test
 * installs its wrapper, kit or role before creating a form and resets them before they go out of
 * scope.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "AudioVideoFunction/ClassMediaServer.h"
#include "AudioVideoFunction/TeacherMedia.h"
#include "Form/VideoForm.h"
#include "ZEGO-SDK/src/CZegoSDKInterface.h"
#include "getScreen/getScreenData.h"
#include "platform/zegoavkit/KitRegistry.h"
#include "platform/zegoavkit/fake/RecordingKit.h"
#include "support/EventDeadline.h"

namespace {

// A role that counts camera stops, made current for the test.
class CountingRole : public ClassMediaServer
{
public:
    bool CameraStop() override
    {
        ++stops;
        return true;
    }
    // Exposes the protected makeCurrent so the test can make any ClassMediaServer, including a
    // TeacherMedia, the current role.
    static void setCurrent(ClassMediaServer *role) { makeCurrent(role); }
    int stops = 0;
};

} // namespace

TEST(VideoForm, FormAsBuilt)
{
    CZegoSDKInterface wrapper;
    wrapper.SetUser(QStringLiteral("123456789012"), QStringLiteral("name"));
    // The form reads the user id from the installed wrapper when it is built, so the wrapper must
    // be installed first.
    CZegoSDKInterface::InstallInstance(&wrapper);
    QWidget owner;
    {
        // The form is built with an owner, yet the checks below expect a parentless top-level
        // window that keeps the owner only through owner().
        VideoForm form(&owner);
        EXPECT_EQ(form.objectName(), QStringLiteral("VideoForm"));
        EXPECT_EQ(form.size(), QSize(382, 287));
        EXPECT_EQ(form.minimumSize(), QSize(382, 287));
        EXPECT_EQ(form.windowTitle(), QStringLiteral("视频窗口"));
        EXPECT_FALSE(form.windowIcon().isNull());
        // Masking off the window type leaves only the hint flags, so exactly these three hints
        // must be set, whatever the type.
        EXPECT_EQ(form.windowFlags() & ~Qt::WindowType_Mask,
                  Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
        EXPECT_EQ(form.parentWidget(), nullptr);
        EXPECT_TRUE(form.isWindow());
        EXPECT_EQ(form.owner(), &owner);
        // The twelve-digit user string parses into a 64-bit id; 123456789012 does not fit in a
        // 32-bit int.
        EXPECT_EQ(form.userId(), 123456789012LL);

        auto *stack = form.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        ASSERT_TRUE(stack);
        // Page 1, which holds widget_server and widget_local, is shown first; page 0 holds the
        // label_msg message.
        EXPECT_EQ(stack->currentIndex(), 1);
        auto *msg = form.findChild<QLabel *>(QStringLiteral("label_msg"));
        ASSERT_TRUE(msg);
        EXPECT_EQ(msg->text(), QStringLiteral("未检查到您的设备，请检查您的设备"));
        EXPECT_TRUE(stack->widget(0)->isAncestorOf(msg));
        EXPECT_TRUE(stack->widget(1)->isAncestorOf(form.findChild<QWidget *>(QStringLiteral("widget_server"))));
        EXPECT_TRUE(stack->widget(1)->isAncestorOf(form.findChild<QWidget *>(QStringLiteral("widget_local"))));
        auto *top = form.findChild<QWidget *>(QStringLiteral("widget_top"));
        ASSERT_TRUE(top);
        EXPECT_TRUE(top->isAncestorOf(form.findChild<QCheckBox *>(QStringLiteral("checkBox_onTop"))));
        for (const char *name : {"pushButton_nomal", "pushButton_max", "pushButton_close"})
            EXPECT_TRUE(top->isAncestorOf(form.findChild<QPushButton *>(QLatin1String(name)))) << name;

        form.show();
        // Showing the form checks that it can be exposed as a real window within the event
        // deadline.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form, kEventDeadlineMs));
    }
    // Without a login the id is 0.
    wrapper.SetUser(QString(), QString());
    // A temporary form built after SetUser with empty strings: the empty id gives 0.
    EXPECT_EQ(VideoForm(&owner).userId(), 0);
    CZegoSDKInterface::InstallInstance(nullptr);
}

TEST(VideoForm, DeletingItStopsTheCameraOfTheCurrentRole)
{
    CountingRole role;
    CountingRole::setCurrent(&role);
    // Deleting right after new exercises only construction and destruction; the destructor's stop
    // reaches the counting role exactly once.
    delete new VideoForm(nullptr);
    EXPECT_EQ(role.stops, 1);

    // The teacher role with nothing running: the stop reaches no kit.
    auto kit = std::make_shared<zegoavkit::RecordingKit>();
    // The recording kit is installed before Init, so every kit call made from here on is recorded.
    zegoavkit::installKit(kit);
    {
        CZegoSDKInterface wrapper;
        ASSERT_TRUE(wrapper.Init());
        CZegoSDKInterface::InstallInstance(&wrapper);
        // Here the real TeacherMedia::CameraStop runs, not the counting override.
        TeacherMedia teacher(new getScreenData);
        CountingRole::setCurrent(&teacher);
        // Calls made while setting up the wrapper and the teacher are cleared, so only the form's
        // deletion is checked.
        kit->clearCalls();
        delete new VideoForm(nullptr);
        // With no camera running, the teacher's stop issues no kit call at all.
        EXPECT_TRUE(kit->calls().empty());
        CountingRole::setCurrent(nullptr);
        CZegoSDKInterface::InstallInstance(nullptr);
    }
    zegoavkit::installKit(nullptr);
}
