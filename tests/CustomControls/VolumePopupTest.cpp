// The volume popup against a recording VolumeControls, and the view size
// chooser beside it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <memory>

#include "CustomControls/VolumeControls.h"
#include "CustomControls/myScreenSizectrl.h"
#include "CustomControls/mySoundsContrl.h"

namespace {

// Reads return the speaker and mic fields, and each setter only appends its call as text, so the
// fields never change through the popup and calls shows what it wrote and in what order.
class RecordingVolume : public VolumeControls
{
public:
    int speakerVolume() const override { return speaker; }
    void setSpeakerVolume(int v) override { calls << QStringLiteral("setSpeakerVolume(%1)").arg(v); }
    // The bool goes into the text as 0 or 1, as the expected strings below show.
    void setSpeakerMuted(bool m) override { calls << QStringLiteral("setSpeakerMuted(%1)").arg(m); }
    int micVolume() const override { return mic; }
    void setMicVolume(int v) override { calls << QStringLiteral("setMicVolume(%1)").arg(v); }
    void setMicMuted(bool m) override { calls << QStringLiteral("setMicMuted(%1)").arg(m); }
    void setPlayVolume(int v) override { calls << QStringLiteral("setPlayVolume(%1)").arg(v); }

    int speaker = 99;
    int mic = 0;
    QStringList calls;
};

// Sends a bare Enter event straight to the widget, with no real pointer, so hover handling runs at
// once and the same way each time.
void enter(QWidget *w)
{
    QEvent e(QEvent::Enter);
    QApplication::sendEvent(w, &e);
}

void leave(QWidget *w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

class VolumePopup : public ::testing::Test
{
protected:
    // Builds a popup as a child of window that writes to the recording device, then stores its
    // slider and check box found by object name. Each call replaces slider and box with the new
    // popup's, and both are null if the form renames them.
    std::unique_ptr<mySoundsContrl> make(int mode)
    {
        auto popup = std::make_unique<mySoundsContrl>(mode, &window, &device);
        window.show();
        slider = popup->findChild<QSlider *>(QStringLiteral("verticalSlider"));
        box = popup->findChild<QCheckBox *>(QStringLiteral("checkBox"));
        return popup;
    }

    QWidget window;
    RecordingVolume device;
    QSlider *slider = nullptr;
    QCheckBox *box = nullptr;
};

TEST_F(VolumePopup, EnteringShowsTheDeviceVolumeWithoutWritingIt)
{
    struct Case {
        int mode;
        int speaker;
        int mic;
        int slider;
    };
    // The slider shows the microphone at twice the device value and the speaker as it is, both
    // capped at 99: 30 gives 60, and a speaker at 100 gives 99.
    const Case cases[] = {
        {mySoundsContrl::Microphone, 99, 30, 60},
        {mySoundsContrl::Microphone, 99, 70, 99}, // twice 70 is past the slider's end
        {mySoundsContrl::Speaker, 100, 0, 99},
        {mySoundsContrl::Speaker, 40, 0, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.slider));
        device.speaker = c.speaker;
        device.mic = c.mic;
        device.calls.clear();
        auto popup = make(c.mode);
        // Muted before entering, so the check shows that refreshing on entry neither clears the
        // mute nor writes to the device.
        popup->setMuted(true);
        QSignalSpy checked(popup.get(), &mySoundsContrl::signal_checked);
        enter(popup.get());
        EXPECT_EQ(popup->volume(), c.slider);
        EXPECT_TRUE(device.calls.isEmpty()) << device.calls.join(' ').toStdString();
        EXPECT_TRUE(popup->isMuted()); // a muted device stays muted
        EXPECT_EQ(checked.count(), 0);
    }
}

TEST_F(VolumePopup, UserStepOnTheMicrophoneSetsItAndClearsTheMuteQuietly)
{
    device.mic = 30;
    auto popup = make(mySoundsContrl::Microphone);
    popup->setMuted(true);
    QSignalSpy checked(popup.get(), &mySoundsContrl::signal_checked);
    enter(popup.get());

    QTest::keyClick(slider, Qt::Key_Up);
    // The slider goes from 60 to 61 and that value is written as it stands, then the mute is
    // cleared; the in-memory device halves what it is given.
    EXPECT_EQ(device.calls, (QStringList{QStringLiteral("setMicVolume(61)"), QStringLiteral("setMicMuted(0)")}));
    EXPECT_FALSE(box->isChecked());
    // The check box is cleared without emitting signal_checked.
    EXPECT_EQ(checked.count(), 0);
}

TEST_F(VolumePopup, UserMoveOnTheSpeakerSetsSpeakerAndPlayback)
{
    auto popup = make(mySoundsContrl::Speaker);
    enter(popup.get());
    ASSERT_EQ(popup->volume(), 99);
    // PageDown lowers the slider by its page step, so the new value is read back instead of being
    // fixed here; speaker volume, unmute and playback volume are written in that order.
    QTest::keyClick(slider, Qt::Key_PageDown);
    const int v = popup->volume();
    ASSERT_LT(v, 99);
    EXPECT_EQ(device.calls, (QStringList{QStringLiteral("setSpeakerVolume(%1)").arg(v), QStringLiteral("setSpeakerMuted(0)"),
                                         QStringLiteral("setPlayVolume(%1)").arg(v)}));

    // A mode that is neither speaker nor microphone touches nothing.
    device.calls.clear();
    // A second make points slider at this popup, so the key goes to the mode-5 one.
    auto other = make(5);
    QTest::keyClick(slider, Qt::Key_Up);
    EXPECT_TRUE(device.calls.isEmpty());
}

TEST_F(VolumePopup, SetVolumeMovesOnlyTheSlider)
{
    auto popup = make(mySoundsContrl::Speaker);
    popup->setMuted(true);
    // setVolume moves the slider only: no device call is made and the mute stays on.
    popup->setVolume(40);
    EXPECT_EQ(popup->volume(), 40);
    EXPECT_TRUE(device.calls.isEmpty());
    EXPECT_TRUE(popup->isMuted());
}

TEST_F(VolumePopup, GrowsUnderThePointerAndTellsItsOwner)
{
    auto popup = make(mySoundsContrl::Microphone);
    QSignalSpy adjust(popup.get(), &mySoundsContrl::signal_adjustSize);
    QSignalSpy left(popup.get(), &mySoundsContrl::signal_leave);
    QWidget *panel = popup->findChild<QWidget *>(QStringLiteral("widget_in"));
    ASSERT_TRUE(panel);
    // Collapsed, the popup is 18 high with its panel hidden; entering grows it to 128 and leaving
    // shrinks it back, each change emitting signal_adjustSize once.
    EXPECT_EQ(popup->height(), 18);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(popup->hasMouseTracking());
    EXPECT_TRUE(popup->windowFlags() & Qt::FramelessWindowHint);

    enter(popup.get());
    EXPECT_EQ(popup->height(), 128);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(adjust.count(), 1);

    leave(popup.get());
    EXPECT_EQ(popup->height(), 18);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(adjust.count(), 2);
    // A plain Leave event does not emit signal_leave.
    EXPECT_EQ(left.count(), 0);
}

TEST_F(VolumePopup, ClickOnTheBoxIsPassedOn)
{
    auto popup = make(mySoundsContrl::Speaker);
    QSignalSpy checked(popup.get(), &mySoundsContrl::signal_checked);
    // 9,9 falls on the check box, which starts unchecked, so the click reports true and the device
    // is not touched.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(9, 9));
    ASSERT_EQ(checked.count(), 1);
    EXPECT_TRUE(checked.at(0).at(0).toBool());
    EXPECT_TRUE(device.calls.isEmpty());
}

TEST(VolumeControlsSeam, InMemoryDefaultAndInstall)
{
    MemoryVolumeControls memory;
    EXPECT_EQ(memory.speakerVolume(), 99);
    EXPECT_EQ(memory.micVolume(), 0);
    memory.setMicVolume(60);
    // Halves what it is given, 60 becoming 30, and caps the speaker at 100, so 120 gives 100.
    EXPECT_EQ(memory.micVolume(), 30); // half scale, as the audio engine sets it
    memory.setSpeakerVolume(120);
    EXPECT_EQ(memory.speakerVolume(), 100);

    VolumeControls *builtIn = VolumeControls::instance();
    ASSERT_NE(builtIn, nullptr);
    RecordingVolume recording;
    // install swaps the process-wide instance that a popup made without a device writes to;
    // install(nullptr) restores the built-in one.
    VolumeControls::install(&recording);
    EXPECT_EQ(VolumeControls::instance(), &recording);
    {
        QWidget window;
        // The popup and its window sit in this block, so both are gone before the built-in
        // instance is restored.
        mySoundsContrl popup(mySoundsContrl::Microphone, &window);
        window.show();
        QTest::keyClick(popup.findChild<QSlider *>(), Qt::Key_Up);
        // The recording mic is at 0, so the slider starts at 0 and one step up writes 1.
        EXPECT_EQ(recording.calls.value(0), QStringLiteral("setMicVolume(1)"));
    }
    VolumeControls::install(nullptr);
    EXPECT_EQ(VolumeControls::instance(), builtIn);
}

// The size chooser ignores entering while disabled. Once enabled it opens to 110 on entry, and
// each button reports its index, 0 to 2 in the order of texts, and closes the chooser again. Each
// open and each close emits signal_adjustSize: three rounds give 6, and a last enter and leave
// bring it to 8.
TEST(ScreenSizeCtrl, OpensOnlyWhenEnabledAndReportsTheChoice)
{
    QWidget window;
    myScreenSizectrl ctrl(&window);
    window.show();
    QSignalSpy adjust(&ctrl, &myScreenSizectrl::signal_adjustSize);
    QSignalSpy chosen(&ctrl, &myScreenSizectrl::signal_ScreenSizeSetting);
    EXPECT_EQ(ctrl.height(), 18);
    EXPECT_FALSE(ctrl.isSizeEnabled());

    enter(&ctrl);
    EXPECT_EQ(ctrl.height(), 18);
    EXPECT_EQ(adjust.count(), 0);

    ctrl.setSizeEnabled(true);
    const QStringList texts = {QStringLiteral("智能"), QStringLiteral("1:1"), QStringLiteral("全屏")};
    for (int id = 0; id < 3; ++id) {
        enter(&ctrl);
        EXPECT_EQ(ctrl.height(), 110);
        QPushButton *button = nullptr;
        for (QPushButton *b : ctrl.findChildren<QPushButton *>()) {
            if (b->text() == texts[id])
                button = b;
        }
        ASSERT_TRUE(button) << id;
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(chosen.count(), id + 1);
        EXPECT_EQ(chosen.last().at(0).toInt(), id);
        EXPECT_EQ(ctrl.height(), 18);
    }
    EXPECT_EQ(adjust.count(), 6);

    enter(&ctrl);
    leave(&ctrl);
    EXPECT_EQ(ctrl.height(), 18);
    EXPECT_EQ(adjust.count(), 8);
}

} // namespace
