// The area picker as the teacher uses it: drags, keys and clicks on its
// mask, the kit calls of an accept or a cancel, its prompts and its picture.

#include "KitFixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <algorithm>

#include "getScreen/MousePromptBox.h"
#include "getScreen/SizePromptBox.h"
#include "getScreen/selectArea.h"
#include "platform/screen/fake/FakeScreenSource.h"
#include "support/QxTestEnv.h"

namespace {

using qxscreen::FakeScreenSource;

// What the wrapper and the kit looked like when a result arrived.
struct Snapshot {
    // role stays -1 and pos stays empty until a signal handler fills them, so a test can tell
    // whether any result arrived.
    int role = -1;
    bool sending = false;
    bool publishing = false;
    std::vector<std::string> calls;
    std::vector<uint> pos;
    int cancels = 0;
};

// Puts a picker over a 1280 × 720 solid green screen with channel 42. Each result signal snapshots
// the wrapper and the kit's calls at the moment it fires, because the picker may be deleted before
// the test looks.
class SelectAreaTest : public KitFixture
{
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        source->setSolid(QColor(0, 200, 0));
        wrapper->SetChannel(42);
        // Held in a QPointer so tests and TearDown see null once the picker is deleted, by itself
        // or by a receiver.
        picker = new selectArea(source.get());
        QObject::connect(picker.data(), &selectArea::signal_sendPos, [this](uint x, uint y, uint w, uint h) {
            snap(); // the picker may already be gone for the receiver
            got.pos = {x, y, w, h};
        });
        QObject::connect(picker.data(), &selectArea::signal_cancal, [this](bool on) {
            snap();
            EXPECT_FALSE(on);
            ++got.cancels;
        });
        // Cleared after construction, so a snapshot's call list holds only what the test's own
        // actions caused.
        kit->clearCalls();
    }
    void TearDown() override
    {
        // Deleting through a null QPointer does nothing; the flush then runs pending deferred
        // deletes before the kit and wrapper are torn down.
        delete picker.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KitFixture::TearDown();
    }
    void snap()
    {
        got.role = wrapper->GetRole();
        got.sending = wrapper->IsVideoSending();
        got.publishing = wrapper->IsPublishing();
        got.calls = kit->callNames();
    }
    QWidget *mask() const { return picker->mask(); }
    // Presses, moves and releases at mask-local points, then processes pending events and repaints
    // the mask synchronously, so checks made right after see its painted state.
    void dragOnMask(QPoint from, QPoint to)
    {
        QTest::mousePress(mask(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(mask(), to);
        QTest::mouseRelease(mask(), Qt::LeftButton, Qt::NoModifier, to);
        QCoreApplication::processEvents();
        mask()->repaint();
    }
    QPushButton *button(const char *name) const { return picker->findChild<QPushButton *>(QLatin1String(name)); }
    bool has(const char *call) const
    {
        return std::find(got.calls.begin(), got.calls.end(), call) != got.calls.end();
    }

    std::shared_ptr<FakeScreenSource> source = std::make_shared<FakeScreenSource>(QSize(1280, 720));
    QPointer<selectArea> picker;
    Snapshot got;
};

// Opening grabs the still once, over the whole screen. Before any drag the picker widget and its
// size prompt stay hidden and start is disabled.
TEST_F(SelectAreaTest, OpensOverTheScreenWithTheStillAndNoToolbar)
{
    ASSERT_TRUE(picker->topWindow());
    EXPECT_TRUE(picker->topWindow()->isVisible());
    EXPECT_EQ(picker->topWindow()->geometry(), QRect(0, 0, 1280, 720));
    EXPECT_EQ(source->grabs(), 1);
    EXPECT_EQ(source->lastGrab(), QRect(0, 0, 1280, 720));
    EXPECT_FALSE(picker->isVisible());
    EXPECT_FALSE(picker->sizePrompt()->isVisible());
    EXPECT_EQ(mask()->objectName(), QStringLiteral("mask"));
    EXPECT_FALSE(button("pushButton_start")->isEnabled());
    EXPECT_EQ(picker->size(), QSize(194, 47));
}

TEST_F(SelectAreaTest, AcceptWaysLogInAsPublisherThenReportTheSelection)
{
    enum Way { Button, ReturnKey, DoubleClick };
    for (Way way : {Button, ReturnKey, DoubleClick}) {
        SCOPED_TRACE(int(way));
        // Each pass ends by deleting the picker, so every later pass builds a new one and
        // reconnects only signal_sendPos.
        if (!picker) {
            picker = new selectArea(source.get());
            QObject::connect(picker.data(), &selectArea::signal_sendPos, [this](uint x, uint y, uint w, uint h) {
                snap();
                got.pos = {x, y, w, h};
            });
        }
        got = Snapshot();
        kit->clearCalls();
        // Dragging from (100, 50) to (600, 450) selects 500 × 400, large enough that start becomes
        // enabled.
        dragOnMask(QPoint(100, 50), QPoint(600, 450));
        EXPECT_TRUE(picker->isVisible());
        EXPECT_TRUE(button("pushButton_start")->isEnabled());
        EXPECT_EQ(picker->sizePrompt()->sizeText(), QStringLiteral("500×400"));
        if (way == Button)
            button("pushButton_start")->click();
        else if (way == ReturnKey) {
            QApplication::setActiveWindow(picker->topWindow());
            QTest::keyClick(mask(), Qt::Key_Return);
        }
        else
            QTest::mouseDClick(mask(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
        // A shortcut clicks its button after a short animation.
        ASSERT_TRUE(eventually([&] { return !got.pos.empty(); }));
        // These values were taken when signal_sendPos fired: role 1 and video sending show that
        // login and sending happen before the selection is reported.
        EXPECT_EQ(got.role, 1);
        EXPECT_TRUE(got.sending);
        ASSERT_TRUE(has("LoginChannel"));
        // The channel 42 set in SetUp is the third argument of the last recorded kit call.
        EXPECT_EQ(kit->calls().back().args.at(2), "42");
        EXPECT_EQ(got.pos, (std::vector<uint>{100, 50, 500, 400}));
        // Once: a second accept does nothing.
        kit->clearCalls();
        picker->slot_OK();
        EXPECT_TRUE(kit->callNames().empty());
        delete picker.data();
    }
}

TEST_F(SelectAreaTest, ADoubleClickOutsideTheLimitsDoesNothing)
{
    // 200 × 100 is below the minimum, so start stays disabled and the limit line is shown.
    dragOnMask(QPoint(100, 100), QPoint(300, 200));
    EXPECT_FALSE(button("pushButton_start")->isEnabled());
    EXPECT_EQ(picker->sizePrompt()->limitText(), QStringLiteral("分享区域需大于360×240"));
    EXPECT_TRUE(picker->sizePrompt()->limitShown());
    QTest::mouseDClick(mask(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
    QApplication::setActiveWindow(picker->topWindow());
    QTest::keyClick(mask(), Qt::Key_Return);
    QTest::qWait(200); // past a shortcut's click animation
    EXPECT_TRUE(got.pos.empty());
    EXPECT_TRUE(kit->callNames().empty());
    // Neither the double click nor Return ended the picker; it is still open.
    EXPECT_TRUE(picker->topWindow()->isVisible());
}

TEST_F(SelectAreaTest, CancelWaysStopSendingAndReportOnce)
{
    enum Way { EscNothing, EscWithToolbar, RightClickEmpty, RightDoubleClick, CancelButton };
    for (Way way : {EscNothing, EscWithToolbar, RightClickEmpty, RightDoubleClick, CancelButton}) {
        SCOPED_TRACE(int(way));
        // Publishing and sending are switched on before each pass, so the cancel can be seen to
        // stop them.
        publish();
        wrapper->SetVideoSending(true);
        if (!picker)
            picker = new selectArea(source.get());
        QSignalSpy cancels(picker.data(), &selectArea::signal_cancal);
        QPointer<QWidget> top = picker->topWindow();
        kit->clearCalls();
        // EscNothing and RightClickEmpty cancel with no selection; every other way first makes
        // one.
        if (way != EscNothing && way != RightClickEmpty)
            dragOnMask(QPoint(100, 100), QPoint(600, 500));
        switch (way) {
        case EscNothing:
        case EscWithToolbar:
            // Press (the button's shortcut) and release (the mask's rule).
            QApplication::setActiveWindow(picker->topWindow());
            QTest::keyClick(mask(), Qt::Key_Escape);
            break;
        case RightClickEmpty:
            QTest::mouseClick(mask(), Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
            break;
        case RightDoubleClick:
            QTest::mouseDClick(mask(), Qt::RightButton, Qt::NoModifier, QPoint(300, 300));
            break;
        case CancelButton:
            button("pushButton_end")->click();
            break;
        }
        EXPECT_EQ(cancels.count(), 1);
        EXPECT_FALSE(wrapper->IsVideoSending());
        // A cancel makes exactly one kit call, StopPublish.
        EXPECT_EQ(kit->callNames(), std::vector<std::string>{"StopPublish"});
        // It goes by itself, with its window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(picker.isNull());
        EXPECT_TRUE(top.isNull());
    }
}

TEST_F(SelectAreaTest, ARightClickClearsTheSelectionThenCancels)
{
    QSignalSpy cancels(picker.data(), &selectArea::signal_cancal);
    dragOnMask(QPoint(100, 100), QPoint(600, 500));
    ASSERT_TRUE(picker->isVisible());
    // With a selection present, a right click only clears it and hides the toolbar and size
    // prompt; no cancel is reported yet.
    QTest::mouseClick(mask(), Qt::RightButton, Qt::NoModifier, QPoint(300, 300));
    mask()->repaint();
    EXPECT_FALSE(picker->selection().hasSelection());
    EXPECT_FALSE(picker->isVisible());
    EXPECT_FALSE(picker->sizePrompt()->isVisible());
    EXPECT_EQ(cancels.count(), 0);
    // Nothing is selected now, so the same right click cancels.
    QTest::mouseClick(mask(), Qt::RightButton, Qt::NoModifier, QPoint(300, 300));
    EXPECT_EQ(cancels.count(), 1);
}

TEST_F(SelectAreaTest, AReceiverThatDeletesThePickerLeavesNothingBehind)
{
    QPointer<QWidget> top = picker->topWindow();
    QPointer<MousePromptBox> prompt = picker->mousePrompt();
    // The receiver asks for the picker's deletion from inside signal_sendPos itself.
    QObject::connect(picker.data(), &selectArea::signal_sendPos, picker.data(), &QObject::deleteLater);
    dragOnMask(QPoint(100, 100), QPoint(600, 500));
    button("pushButton_start")->click();
    // After two flushes the picker, its top window and its mouse prompt must all be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(picker.isNull());
    EXPECT_TRUE(top.isNull());
    EXPECT_TRUE(prompt.isNull());
}

TEST_F(SelectAreaTest, ThePictureShowsTheStillInsideDimmedOutsideAndTheBorder)
{
    dragOnMask(QPoint(200, 200), QPoint(700, 600));
    const QImage image = picker->topWindow()->grab().toImage();
    // (450, 400) lies inside the selection and must show the still's green unchanged; (100, 100)
    // lies outside and must be dimmed, its green strictly between 100 and 200.
    const QColor inside = image.pixelColor(450, 400);
    const QColor outside = image.pixelColor(100, 100);
    const QColor border = image.pixelColor(198, 400); // the outer half of the 5 px line
    EXPECT_EQ(inside, QColor(0, 200, 0));
    EXPECT_LT(outside.green(), 200);
    EXPECT_GT(outside.green(), 100);
    EXPECT_EQ(border, QColor(QStringLiteral("#b72712")));
}

} // namespace
