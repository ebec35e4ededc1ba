// The window picker as the teacher uses it: the layer follows the scripted
// desktop's windows, clicks on the dimmed rectangle freeze and resume, and a
// share or a give-up reaches the kit and the receiver once.

#include "KitFixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <algorithm>

#include "getScreen/MousePromptBox.h"
#include "getScreen/SelectWindow.h"
#include "platform/screen/fake/FakeScreenSource.h"

namespace {

using qxscreen::FakeScreenSource;

// Distinct window ids registered with the fake desktop. kFront is added after kBack and starts
// above it, since at (400, 300), inside both, kFront is chosen until kBack is raised. kMax is only
// added by the maximised-window test.
const WId kBack = 0x5100001, kFront = 0x5100002, kMax = 0x5100003;

// State captured inside the picker's signal handlers, so a test sees the wrapper's role, the
// sending flag and the kit calls as they were when the signal came, not after later steps. shares
// and cancels count emissions to prove that each signal comes at most once.
struct Snapshot {
    int role = -1;
    bool sending = false;
    std::vector<std::string> calls;
    WId window = 0;
    int shares = 0;
    int cancels = 0;
};

class SelectWindowTest : public KitFixture
{
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        // The share path must log in on this channel; the share test finds 42 as the third
        // argument of the last kit call.
        wrapper->SetChannel(42);
        source->addWindow(kBack, QStringLiteral("back"), QRect(100, 100, 800, 600));
        source->addWindow(kFront, QStringLiteral("front"), QRect(300, 200, 400, 300));
        // Both windows exist before the picker is built, so its first tick already sees them.
        make();
    }
    // Builds a picker over the fake source and wires its two signals to the counters. It is also
    // used to rebuild one after a test deleted the previous picker, since picker is a QPointer and
    // goes null then.
    void make()
    {
        picker = new SelectWindow(source.get());
        QObject::connect(picker.data(), &SelectWindow::signal_sendWindow, [this](WId w) {
            snap();
            got.window = w;
            ++got.shares;
        });
        QObject::connect(picker.data(), &SelectWindow::signal_cancal, [this](bool on) {
            snap();
            // Every give-up in these tests reports false.
            EXPECT_FALSE(on);
            ++got.cancels;
        });
        // Calls made while building the picker are dropped, so only calls caused by a test's own
        // steps are checked.
        kit->clearCalls();
    }
    void TearDown() override
    {
        // picker may already be null when a test deleted it, and deleting through data() is then a
        // no-op. Flushing deferred deletes here makes objects scheduled with deleteLater go before
        // the fixture's own teardown runs.
        delete picker.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KitFixture::TearDown();
    }
    void snap()
    {
        got.role = wrapper->GetRole();
        got.sending = wrapper->IsVideoSending();
        got.calls = kit->callNames();
    }
    // One tick of the follow loop: the fake reports p as the cursor and the slot reads it, so
    // tests drive the picker without a timer.
    void pointAt(QPoint p)
    {
        source->setCursor(p);
        picker->slot_getMousePos();
    }
    QLabel *dim() const { return picker->dimRect(); }
    QPushButton *button(const char *name) const { return picker->findChild<QPushButton *>(QLatin1String(name)); }
    // A deletion posted while the first flush runs is only processed by the second flush.
    void deferredDeletes()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A fake 1920 by 1080 desktop; the layer size and all clamping in these tests follow it.
    std::shared_ptr<FakeScreenSource> source = std::make_shared<FakeScreenSource>(QSize(1920, 1080));
    QPointer<SelectWindow> picker;
    Snapshot got;
};

TEST_F(SelectWindowTest, TheFormAndTheLayerBeforeTheFirstHit)
{
    EXPECT_EQ(picker->objectName(), QStringLiteral("SelectWindow"));
    // 205 by 51 is the toolbar size behind the positions below, where the toolbar sits at the
    // chosen rectangle's bottom-right corner.
    EXPECT_EQ(picker->size(), QSize(205, 51));
    EXPECT_EQ(button("pushButton_end")->text(), QStringLiteral("取消"));
    EXPECT_EQ(button("pushButton_end")->shortcut(), QKeySequence(Qt::Key_Escape));
    EXPECT_EQ(button("pushButton_start")->text(), QStringLiteral("开始分享"));
    EXPECT_EQ(button("pushButton_start")->shortcut(), QKeySequence(Qt::Key_Return));
    EXPECT_FALSE(button("pushButton_start")->autoDefault());
    ASSERT_TRUE(picker->topWindow());
    EXPECT_TRUE(picker->topWindow()->isVisible());
    EXPECT_EQ(picker->topWindow()->geometry(), QRect(0, 0, 1920, 1080));
    // The toolbar is a child of the layer at (0, 0), so its pos() is also its place on the screen.
    EXPECT_EQ(picker->parentWidget(), picker->topWindow());
    EXPECT_EQ(dim()->geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_TRUE(picker->mousePrompt()->isVisible());
    EXPECT_EQ(picker->mousePrompt()->mode(), 1);
    EXPECT_EQ(picker->pickState(), int(SelectWindow::Following));
}

TEST_F(SelectWindowTest, FollowsTheTopWindowUnderTheCursor)
{
    struct Case {
        QPoint cursor;
        WId chosen;
        QRect dim;
        QPoint toolbar;
    };
    // For kBack the toolbar is at 100+800-205 = 695 and 100+600-51 = 649. kFront's right() and
    // bottom() are 699 and 499, so (699, 499) is still kFront while (700, 300) falls to kBack. On
    // bare desktop the last choice, kBack, stays.
    const Case cases[] = {
        {{150, 150}, kBack, QRect(100, 100, 800, 600), QPoint(695, 649)},
        {{400, 300}, kFront, QRect(300, 200, 400, 300), QPoint(495, 449)},
        {{699, 499}, kFront, QRect(300, 200, 400, 300), QPoint(495, 449)}, // last pixel
        {{700, 300}, kBack, QRect(100, 100, 800, 600), QPoint(695, 649)},  // right edge outside
        {{1500, 900}, kBack, QRect(100, 100, 800, 600), QPoint(695, 649)}, // bare desktop: kept
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cursor.x() << "," << c.cursor.y());
        pointAt(c.cursor);
        EXPECT_EQ(picker->pick().chosenWindow(), c.chosen);
        EXPECT_EQ(dim()->geometry(), c.dim);
        EXPECT_EQ(picker->pos(), c.toolbar);
    }
    // The prompt sits beside the cursor, flipped at the right and bottom.
    pointAt(QPoint(400, 300));
    EXPECT_EQ(picker->mousePrompt()->pos(), QPoint(400, 300));
    // Near the bottom-right corner the prompt would leave the screen, so it moves to the cursor's
    // other side on both axes.
    pointAt(QPoint(1900, 1070));
    const QSize prompt = picker->mousePrompt()->size();
    EXPECT_EQ(picker->mousePrompt()->pos(), QPoint(1900 - prompt.width(), 1070 - prompt.height()));

    // Raised, the back window wins over the front one.
    source->raiseWindow(kBack);
    // The same point lies in both windows, so only the stacking order decides.
    pointAt(QPoint(400, 300));
    EXPECT_EQ(picker->pick().chosenWindow(), kBack);
    // A minimised one is passed over.
    source->setMinimized(kBack, true);
    pointAt(QPoint(401, 300));
    EXPECT_EQ(picker->pick().chosenWindow(), kFront);
}

TEST_F(SelectWindowTest, OwnWindowsAreNeverChosen)
{
    // The picker's own layer and prompt are registered after kFront and cover the cursor, yet the
    // choice must pass over them.
    const WId layer = picker->topWindow()->winId();
    const WId prompt = picker->mousePrompt()->winId();
    // A zero id would make the checks below prove nothing.
    ASSERT_NE(layer, WId(0));
    ASSERT_NE(prompt, WId(0));
    source->addWindow(layer, QStringLiteral("layer"), QRect(0, 0, 1920, 1080));
    source->addWindow(prompt, QStringLiteral("prompt"), QRect(390, 290, 108, 68));
    pointAt(QPoint(400, 300));
    EXPECT_EQ(picker->pick().chosenWindow(), kFront);
}

TEST_F(SelectWindowTest, OneStackingReadATickAndNoRepaintWhileNothingChanges)
{
    // Each tick reads the stacking order exactly once. The dim is repainted only when the choice
    // or its rectangle changes; repaints() is the picker's own counter.
    pointAt(QPoint(400, 300));
    const int repaints = picker->repaints();
    const int reads = source->stackingReads();
    for (int i = 0; i < 5; ++i)
        pointAt(QPoint(400 + i, 300));
    EXPECT_EQ(source->stackingReads(), reads + 5);
    EXPECT_EQ(picker->repaints(), repaints);
    // The chosen window moving under a following cursor is a change.
    source->setWindowRect(kFront, QRect(310, 200, 400, 300));
    pointAt(QPoint(400, 300));
    EXPECT_EQ(picker->repaints(), repaints + 1);
    EXPECT_EQ(dim()->geometry(), QRect(310, 200, 400, 300));
}

TEST_F(SelectWindowTest, AMaximisedWindowIsDimmedToTheScreen)
{
    // The rectangle overhangs the screen by 8 px on each side. The dim is clipped to the screen,
    // and the toolbar lands at 1920-205 = 1715, 1080-51 = 1029.
    source->addWindow(kMax, QStringLiteral("max"), QRect(-8, -8, 1936, 1096));
    pointAt(QPoint(10, 10));
    EXPECT_EQ(dim()->geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(picker->pos(), QPoint(1715, 1029));
    // Narrow and high up: toolbar at x = 0, partly above the screen.
    source->setWindowRect(kMax, QRect(0, 0, 150, 30));
    pointAt(QPoint(10, 10));
    EXPECT_EQ(picker->pos(), QPoint(0, -21));
}

TEST_F(SelectWindowTest, WithoutACompositorTheLayerIsAnOpaqueStill)
{
    // With one, the layer is transparent and paints no still.
    EXPECT_TRUE(picker->topWindow()->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(picker->still().isNull());
    // The picker is rebuilt so that it is created with compositing off.
    delete picker.data();
    source->setCompositing(false);
    make();
    // Without: whole and opaque (no cut lets a press through), over the
    // screen as it was when the picker opened.
    QWidget *layer = picker->topWindow();
    EXPECT_FALSE(layer->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(layer->mask().isEmpty());
    // The still must equal the fake's grab of the whole screen.
    const QImage screen = source->grabArea(QRect(0, 0, 1920, 1080));
    ASSERT_EQ(picker->still(), screen);
    pointAt(QPoint(400, 300)); // the front window (300, 200, 400, 300)
    EXPECT_TRUE(layer->mask().isEmpty());
    const QImage shown = layer->grab().toImage();
    for (const QPoint at : {QPoint(900, 700), QPoint(50, 50)}) // outside the dim and the marks
        EXPECT_EQ(shown.pixel(at), screen.pixel(at)) << at.x() << "," << at.y();
    // A press on the chosen window freezes the choice: the layer took it.
    QTest::mousePress(dim(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_EQ(picker->pickState(), SelectWindow::Frozen);
    EXPECT_EQ(picker->pick().chosenWindow(), kFront);
}

TEST_F(SelectWindowTest, FreezeAndResumeFollowTheStateTable)
{
    pointAt(QPoint(400, 300));
    // A left press while following freezes the choice and hides the prompt.
    QTest::mousePress(dim(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_EQ(picker->pickState(), int(SelectWindow::Frozen));
    EXPECT_FALSE(picker->mousePrompt()->isVisible());
    QTest::mouseRelease(dim(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));

    // Frozen: the cursor elsewhere and the chosen window moving change nothing.
    source->setWindowRect(kFront, QRect(900, 600, 400, 300));
    pointAt(QPoint(150, 150));
    EXPECT_EQ(picker->pick().chosenWindow(), kFront);
    EXPECT_EQ(dim()->geometry(), QRect(300, 200, 400, 300));
    // A right press outside the dimmed rectangle does not resume.
    QTest::mousePress(picker->topWindow(), Qt::RightButton, Qt::NoModifier, QPoint(1500, 50));
    EXPECT_EQ(picker->pickState(), int(SelectWindow::Frozen));
    // A second left press does nothing either.
    QTest::mousePress(dim(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_EQ(picker->pickState(), int(SelectWindow::Frozen));
    // A right press on it resumes following.
    QTest::mousePress(dim(), Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
    EXPECT_EQ(picker->pickState(), int(SelectWindow::Following));
    EXPECT_TRUE(picker->mousePrompt()->isVisible());
    pointAt(QPoint(150, 150));
    EXPECT_EQ(picker->pick().chosenWindow(), kBack);
    // Freezing and resuming never give up and never call the kit.
    EXPECT_EQ(got.cancels, 0);
    EXPECT_TRUE(kit->callNames().empty());
}

TEST_F(SelectWindowTest, ShareWaysLogInAsPublisherThenSendTheWindow)
{
    enum Way { Button, DoubleClickFollowing, FrozenThenMoved };
    // Each way ends by deleting the picker it used, so the next way runs on a fresh one.
    for (Way way : {Button, DoubleClickFollowing, FrozenThenMoved}) {
        SCOPED_TRACE(int(way));
        // The first pass uses SetUp's picker; later passes find the QPointer null after the delete
        // at the loop's end.
        if (!picker)
            make();
        got = Snapshot();
        // This restores kFront after FrozenThenMoved moved it, so every way starts from the same
        // layout.
        source->setWindowRect(kFront, QRect(300, 200, 400, 300));
        pointAt(QPoint(400, 300));
        switch (way) {
        case Button:
            button("pushButton_start")->click();
            break;
        case DoubleClickFollowing:
            // The first press freezes, the double click shares.
            QTest::mousePress(dim(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
            QTest::mouseRelease(dim(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
            QTest::mouseDClick(dim(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
            break;
        case FrozenThenMoved:
            QTest::mousePress(dim(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
            // After the freeze, the window moves and the cursor points at kBack, yet the share
            // still sends kFront.
            source->setWindowRect(kFront, QRect(1000, 600, 400, 300));
            pointAt(QPoint(150, 150));
            picker->slot_OK();
            break;
        }
        // got was filled inside the handler. So at the moment of the signal the role was already
        // 1, sending was on and LoginChannel had been called: the login comes before the window is
        // sent.
        EXPECT_EQ(got.shares, 1);
        EXPECT_EQ(got.window, kFront);
        EXPECT_EQ(got.role, 1);
        EXPECT_TRUE(got.sending);
        EXPECT_TRUE(std::find(got.calls.begin(), got.calls.end(), "LoginChannel") != got.calls.end());
        EXPECT_EQ(kit->calls().back().args.at(2), "42");
        // After a share the picker stays in Shared with its layer hidden.
        EXPECT_EQ(picker->pickState(), int(SelectWindow::Shared));
        EXPECT_FALSE(picker->topWindow()->isVisible());
        // Once: a second share or a give-up does nothing.
        kit->clearCalls();
        // In Shared both slots are ignored: no kit call and no second signal.
        picker->slot_OK();
        picker->slot_closeSelectWindow();
        EXPECT_TRUE(kit->callNames().empty());
        EXPECT_EQ(got.shares, 1);
        EXPECT_EQ(got.cancels, 0);
        delete picker.data();
    }
}

TEST_F(SelectWindowTest, GiveUpWaysStopSendingAndReportOnce)
{
    // Each of the six ways must end in one cancel report, StopPublish as the only kit call, and
    // the picker deleting itself together with its layer and prompt.
    enum Way { NothingFound, WindowClosed, WindowMinimised, RightClickFollowing, CancelButton, EscKey };
    for (Way way : {NothingFound, WindowClosed, WindowMinimised, RightClickFollowing, CancelButton, EscKey}) {
        SCOPED_TRACE(int(way));
        // kFront is registered again because WindowClosed removes it.
        source->addWindow(kFront, QStringLiteral("front"), QRect(300, 200, 400, 300));
        // Publishing with sending on gives the give-up something to stop.
        publish();
        wrapper->SetVideoSending(true);
        if (!picker)
            make();
        got = Snapshot();
        // These QPointers show whether the layer and the prompt go with the picker.
        QPointer<QWidget> top = picker->topWindow();
        QPointer<MousePromptBox> prompt = picker->mousePrompt();
        kit->clearCalls();
        // NothingFound skips every tick, so no window is chosen when OK arrives.
        if (way != NothingFound)
            pointAt(QPoint(400, 300));
        switch (way) {
        case NothingFound:
            picker->slot_OK();
            break;
        case WindowClosed:
            QTest::mousePress(dim(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
            // The frozen window disappears before the share, so the share turns into a give-up.
            source->removeWindow(kFront);
            button("pushButton_start")->click();
            break;
        case WindowMinimised:
            source->setMinimized(kFront, true);
            picker->slot_OK();
            break;
        case RightClickFollowing:
            // A right press while following gives up, while the same press when frozen resumes.
            QTest::mousePress(dim(), Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
            break;
        case CancelButton:
            button("pushButton_end")->click();
            break;
        case EscKey:
            // The Escape shortcut only fires in the active window.
            QApplication::setActiveWindow(picker->topWindow());
            QTest::keyClick(picker->topWindow(), Qt::Key_Escape);
            // A shortcut clicks its button once a short animation has run:
            // the report is waited for, then room is left for a second one
            // that must not come.
            ASSERT_TRUE(eventually([&] { return got.cancels > 0; }));
            QTest::qWait(200);
            break;
        }
        EXPECT_EQ(got.cancels, 1);
        EXPECT_EQ(got.shares, 0);
        // got.sending was captured in the cancel handler, so sending is already off when the
        // report comes.
        EXPECT_FALSE(got.sending);
        EXPECT_EQ(kit->callNames(), std::vector<std::string>{"StopPublish"});
        // It goes by itself, with its layer and prompt.
        deferredDeletes();
        EXPECT_TRUE(picker.isNull());
        EXPECT_TRUE(top.isNull());
        EXPECT_TRUE(prompt.isNull());
    }
}

TEST_F(SelectWindowTest, AReceiverThatDeletesThePickerLeavesNothing)
{
    QPointer<QWidget> top = picker->topWindow();
    QPointer<MousePromptBox> prompt = picker->mousePrompt();
    // The receiver deletes the picker from inside the share signal. After the flush, the picker,
    // its layer and its prompt must all be gone.
    QObject::connect(picker.data(), &SelectWindow::signal_sendWindow, picker.data(), &QObject::deleteLater);
    pointAt(QPoint(400, 300));
    picker->slot_OK();
    EXPECT_EQ(got.shares, 1);
    deferredDeletes();
    EXPECT_TRUE(picker.isNull());
    EXPECT_TRUE(top.isNull());
    EXPECT_TRUE(prompt.isNull());
}

} // namespace
