/*
 * Drives the main window's lesson entry against the dev server and counts the frames it receives.
 * A double click on a class card, or slot_classHall, sends an AccessLessonRequest and shows a
 * ClassHallForm. Picking the open class again only re-shows it, while another class first makes
 * the old window send its status-0 EnterLessonV2Request. With the link down the entry keeps
 * retrying, with a wait cursor and blocked input, and each slot_RepostClassReq is one tick: it
 * sends only once IM is logged in and the link is up, and gives up after ten ticks or on Escape.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "Agreement.pb.h"
#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/BaseTipWidget.h"
#include "Form/ClassHallForm.h"
#include "Form/ClassItem.h"
#include "IMtool/module/IMLoginInformation.h"
#include "LoginFormTestSupport.h"
#include "MainFormTestSupport.h"

namespace {

using MainFormLessonTest = MainFormTest;

// Linear scan of the form's class cards by ClassID; returns nullptr when no card has that ID.
ClassItem *cardOf(MainForm &form, int classId)
{
    for (ClassItem *card : form.classCards())
        if (card->classroom().ClassID == classId)
            return card;
    return nullptr;
}

// Precondition: r.type is "EnterLessonV2Request"; the caller's && checks the type before this cast
// runs.
int enterStatusOf(const DevServer::Received &r)
{
    return static_cast<const EnterLessonV2Request &>(*r.message).handle_status();
}

TEST_F(MainFormLessonTest, TheServersRepliesOpenTheLessonWindowAndItsCloseDeletesIt)
{
    ASSERT_TRUE(login(QStringLiteral("student")));
    auto form = makeForm();
    form->show();
    ClassItem *card = cardOf(*form, 1001);
    ASSERT_NE(card, nullptr);

    // Cleared right before the double click, so the count below sees only what that click sent.
    server.clearReceived();
    QTest::mouseDClick(card, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return form->classHallWindow() && form->classHallWindow()->isVisible(); }));
    QPointer<ClassHallForm> first = form->classHallWindow();
    EXPECT_EQ(first->classroom().ClassID, 1001);
    EXPECT_EQ(count("AccessLessonRequest"), 1);

    // The open class again: re-shown, nothing sent.
    ASSERT_TRUE(barrier());
    server.clearReceived();
    form->slot_classHall(card->classroom());
    EXPECT_EQ(form->classHallWindow(), first.data());
    EXPECT_TRUE(first->isVisible());
    ASSERT_TRUE(barrier());
    EXPECT_EQ(count("AccessLessonRequest"), 0);
    EXPECT_EQ(count("EnterLessonV2Request"), 0);

    // Another class: the old window leaves its lesson and goes first.
    server.clearReceived();
    form->slot_classHall(cardOf(*form, 1002)->classroom());
    // QPointer is nulled only on destruction, so the old window must be deleted synchronously
    // inside slot_classHall, not by a deferred delete.
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(waitUntil([&] { return form->classHallWindow() && form->classHallWindow()->isVisible(); }));
    EXPECT_EQ(form->classHallWindow()->classroom().ClassID, 1002);
    // Keeps only the access requests and the status-0 enter requests; enter requests with other
    // statuses are left out of the order check.
    std::vector<std::string> order;
    for (const DevServer::Received &r : server.received())
        if (r.type == "AccessLessonRequest" || (r.type == "EnterLessonV2Request" && enterStatusOf(r) == 0))
            order.push_back(r.type);
    EXPECT_EQ(order, (std::vector<std::string>{"EnterLessonV2Request", "AccessLessonRequest"}));

    // Its close button: the panel lets it go after its own signal.
    QPointer<ClassHallForm> second = form->classHallWindow();
    second->findChild<QPushButton *>(QStringLiteral("pushButton_close"))->click();
    // The panel drops its pointer at once, but the window itself is deleted later, hence the wait.
    EXPECT_EQ(form->classHallWindow(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return second.isNull(); }));
}

TEST_F(MainFormLessonTest, WithTheLinkDownTheEntryRetriesOnlyOnceTheImLoginIsDone)
{
    // connectLink() is not called here, so the entry's write fails and the form enters its retry
    // mode.
    auto form = makeForm(); // the session is not connected: writes fail
    form->show();
    const ClientProtocol::ClassroomIdentify cls = classRecord(1001, QStringLiteral("Python 入门"), QStringLiteral("一"));
    form->slot_classHall(cls);
    ASSERT_TRUE(form->isEntryRetrying());
    EXPECT_EQ(form->cursor().shape(), Qt::WaitCursor);

    // The watched widgets take no input meanwhile.
    auto *search = form->findChild<QLineEdit *>(QStringLiteral("lineEdit_search"));
    const QString before = search->text();
    // The typed text is swallowed while retrying, so the field keeps its old value.
    QTest::keyClicks(search, QStringLiteral("abc"));
    EXPECT_EQ(search->text(), before);

    ASSERT_TRUE(connectLink());
    server.clearReceived();
    // The link is up now, but IM is not logged in: a tick sends nothing and the retry goes on.
    IMLoginInformation::instance()->setStatus(IMLoginInformation::kStatusInitial);
    form->slot_RepostClassReq();
    ASSERT_TRUE(barrier());
    EXPECT_EQ(count("AccessLessonRequest"), 0);
    EXPECT_TRUE(form->isEntryRetrying());

    // The same tick with IM logged in ends the retry, restores the arrow cursor, sends one
    // AccessLessonRequest and lets input through again.
    IMLoginInformation::instance()->setStatus(IMLoginInformation::kStatusLoggedIn);
    form->slot_RepostClassReq();
    EXPECT_FALSE(form->isEntryRetrying());
    EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
    ASSERT_TRUE(waitFrames("AccessLessonRequest", 1));
    QTest::keyClicks(search, QStringLiteral("x"));
    EXPECT_NE(search->text(), before);
}

TEST_F(MainFormLessonTest, TheRetryGivesUpAfterTenTicksOrOnEscape)
{
    auto form = makeForm();
    form->show();
    const ClientProtocol::ClassroomIdentify cls = classRecord(1001, QStringLiteral("Python 入门"), QStringLiteral("一"));

    // Both ways of giving up run on one form; the status is set to logged in on each pass, so only
    // the dead link makes the ticks fail.
    for (bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape);
        IMLoginInformation::instance()->setStatus(IMLoginInformation::kStatusLoggedIn);
        form->slot_classHall(cls);
        ASSERT_TRUE(form->isEntryRetrying());
        if (byEscape) {
            // Escape goes to the search field, one of the widgets the form watches, not to the
            // form itself.
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(form->findChild<QLineEdit *>(QStringLiteral("lineEdit_search")), &esc);
        } else {
            // Nine ticks keep the retry alive; the tenth, on the next line, ends it.
            for (int i = 0; i < 9; ++i)
                form->slot_RepostClassReq(); // status 3, but the link is down
            EXPECT_TRUE(form->isEntryRetrying());
            form->slot_RepostClassReq();
        }
        EXPECT_FALSE(form->isEntryRetrying());
        EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
        ASSERT_NE(form->entryFailedBox(), nullptr);
        EXPECT_TRUE(form->entryFailedBox()->isVisible());
        EXPECT_EQ(form->entryFailedBox()->findChild<QLabel *>(QStringLiteral("label_msg"))->text(),
                  QStringLiteral("进教室失败，请重试。"));
    }
}

TEST_F(MainFormLessonTest, RepliesForAnUnknownClassOrAfterTheWindowWentChangeNothingBad)
{
    auto form = makeForm();
    // A join for any record opens a window for that record.
    form->slot_JoinClass(classRecord(42, QStringLiteral("x"), QStringLiteral("y")));
    ASSERT_NE(form->classHallWindow(), nullptr);
    QPointer<ClassHallForm> window = form->classHallWindow();
    // A second join replaces it at once.
    form->slot_JoinClass(classRecord(43, QStringLiteral("x"), QStringLiteral("z")));
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(form->classHallWindow()->classroom().ClassID, 43);
    // A close with no window left does nothing.
    form->slot_classHallClose();
    form->slot_classHallClose();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form->classHallWindow(), nullptr);
}

} // namespace
