// The class notice bar and its editor: the publish length rule, who gets the
// edit button, the editor's ownership, and notices shown as plain text.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include "CustomControls/BaseTipWidget.h"
#include "support/FakeClassSever.h"
#include "support/QxTestEnv.h"
#include "Form/EditNocticeFrom.h"
#include "Form/NoticeForm.h"
#include "protocolbuf/class_service.pb.h"

#include "Grab.h"

namespace {

// 2^35 + 9, above 32 bits, used as the current user's id so roles match only on the full value.
const qint64 kSelf = (qint64(1) << 35) + 9;

QTextEdit *textOf(QWidget *w)
{
    return w->findChild<QTextEdit *>(QStringLiteral("textEdit"));
}

QAbstractButton *buttonOf(QWidget *w, const char *name)
{
    return w->findChild<QAbstractButton *>(QLatin1String(name));
}

// Sends a bare Enter or Leave event straight to the widget; no mouse moves, so the hover state
// changes at once.
void hover(QWidget *w, bool in)
{
    QEvent e(in ? QEvent::Enter : QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class NoticeTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeClassSever> session = std::make_shared<FakeClassSever>();
    ClassSeverGuard sessionGuard{session};
    // Each test runs with a fake session and a current user whose id is kSelf; session is declared
    // before the guard built from it.
    UserSelfGuard selfGuard{std::make_shared<TestUserSelf>(kSelf)};
};

} // namespace

TEST_F(NoticeTest, PublishLengthTable)
{
    // han is one character of one UTF-16 unit; astral is one code point taking two units.
    const QString han(QChar(0x4E2D));
    const QString astral = QString::fromUcs4(U"\U0001F600");
    struct Case {
        const char *what;
        QString text;
        bool published;
    };
    // The limit counts UTF-16 units up to 50: 50 units publish and 51 are refused; 48 plus the
    // astral character is 50 units and publishes, while 49 plus it is 51 and is refused though it
    // is only 50 characters. A line break counts as one unit, and empty text and untrimmed blanks
    // publish as typed.
    const Case cases[] = {
        {"50 Chinese", han.repeated(50), true},
        {"51 Chinese", han.repeated(51), false},
        {"49 and a line break", han.repeated(49) + QLatin1Char('\n'), true},
        {"48 and one astral", han.repeated(48) + astral, true},
        {"49 and one astral", han.repeated(49) + astral, false},
        {"empty", QString(), true},
        {"untrimmed blanks", QStringLiteral("  a  "), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EditNocticeFrom editor;
        editor.show();
        QSignalSpy sent(&editor, &EditNocticeFrom::signal_noticeMsg);
        textOf(&editor)->setPlainText(c.text);
        QTest::mouseClick(buttonOf(&editor, "pushButton_notice"), Qt::LeftButton);
        if (c.published) {
            ASSERT_EQ(sent.count(), 1);
            EXPECT_EQ(sent.at(0).at(0).toString(), c.text);
            EXPECT_FALSE(editor.isVisible());
            // A publish opens no refusal box.
            EXPECT_EQ(editor.refusalBox(), nullptr);
        } else {
            EXPECT_EQ(sent.count(), 0);
            EXPECT_TRUE(editor.isVisible());
            EXPECT_EQ(textOf(&editor)->toPlainText(), c.text);
            BaseTipWidget *box = editor.refusalBox();
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->isVisible());
            // The refusal box is a child of the editor at a fixed geometry, and the editor stays
            // open with the text unchanged.
            EXPECT_EQ(box->parentWidget(), &editor);
            EXPECT_EQ(box->geometry(), QRect(-21, 6, 391, 210));
            EXPECT_EQ(box->findChild<QLabel *>(QStringLiteral("label_msg"))->text(),
                      QStringLiteral("公告内容多余50字!"));
            keepGrab(&editor, QStringLiteral("EditNocticeFrom-refused"));
            // OK closes the box; the text stays for correction.
            QTest::mouseClick(buttonOf(box, "pushButton_ok"), Qt::LeftButton);
            EXPECT_FALSE(box->isVisible());
            EXPECT_EQ(textOf(&editor)->toPlainText(), c.text);
        }
    }
}

TEST_F(NoticeTest, EditorFormCancelAndEscape)
{
    EditNocticeFrom editor;
    EXPECT_EQ(editor.size(), QSize(348, 223));
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("EditNocticeFrom"));
    // The face button exists but starts hidden.
    EXPECT_TRUE(buttonOf(&editor, "pushButton_Face")->isHidden());
    EXPECT_TRUE(editor.findChild<QWidget *>(QStringLiteral("widget_top"))
                    ->styleSheet()
                    .startsWith(QStringLiteral("QWidget#widget_top{background:")));
    editor.show();
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_TRUE(editor.isVisible());
    QSignalSpy sent(&editor, &EditNocticeFrom::signal_noticeMsg);
    QTest::mouseClick(buttonOf(&editor, "pushButton_cancel"), Qt::LeftButton);
    EXPECT_FALSE(editor.isVisible());
    editor.show();
    QTest::mouseClick(buttonOf(&editor, "pushButton_close"), Qt::LeftButton);
    EXPECT_FALSE(editor.isVisible());
    // Neither cancel nor close publishes.
    EXPECT_EQ(sent.count(), 0);
}

TEST_F(NoticeTest, HoverTable)
{
    struct Case {
        const char *what;
        bool hasEntry;
        int role;
        bool editable;
    };
    // Only the user's own role counts: assistant and teacher get the edit button; student, the
    // unknown value 7 and a missing entry do not, and another user listed as teacher (kSelf + 1)
    // changes nothing.
    const Case cases[] = {
        {"student", true, protocol::ROLE_STUDENT, false}, {"assistant", true, protocol::ROLE_ASSISTANT, true},
        {"teacher", true, protocol::ROLE_TEACHER, true},  {"unknown value", true, 7, false},
        {"no entry", false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        session->roles.clear();
        session->roles.insert(kSelf + 1, protocol::ROLE_TEACHER); // someone else
        if (c.hasEntry)
            session->roles.insert(kSelf, c.role);
        NoticeForm bar;
        bar.show();
        // Collapsed 32 high with no edit button until hovered; hovering grows the bar and its text
        // to 90, and leaving shrinks it back.
        EXPECT_EQ(bar.height(), 32);
        EXPECT_FALSE(bar.isEditButtonShown());
        hover(&bar, true);
        EXPECT_EQ(bar.height(), 90);
        EXPECT_EQ(textOf(&bar)->height(), 90);
        EXPECT_EQ(bar.isEditButtonShown(), c.editable);
        hover(&bar, false);
        EXPECT_EQ(bar.height(), 32);
        EXPECT_FALSE(bar.isEditButtonShown());
    }
}

TEST_F(NoticeTest, NoSessionMeansNoEditButton)
{
    // A null session: the bar still builds, with an empty notice and no edit button on hover.
    ClassSeverGuard none(nullptr);
    NoticeForm bar;
    EXPECT_TRUE(bar.noticeText().isEmpty());
    hover(&bar, true);
    EXPECT_FALSE(bar.isEditButtonShown());
}

TEST_F(NoticeTest, EditorIsOwnedByTheBar)
{
    session->roles.insert(kSelf, protocol::ROLE_TEACHER);
    session->noticeText = QStringLiteral("today: fractions");
    // A popup left open elsewhere would take the window shortcuts.
    while (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    auto *bar = new NoticeForm;
    bar->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(bar, kEventDeadlineMs));
    EXPECT_EQ(bar->noticeText(), QStringLiteral("today: fractions"));

    // Ctrl+R works only while the button shows (a shortcut clicks the
    // button after a short animation).
    QTest::keyClick(bar, Qt::Key_R, Qt::ControlModifier);
    // The wait gives a delayed click time to land, so a null editor afterwards means the shortcut
    // did nothing.
    QTest::qWait(200);
    EXPECT_EQ(bar->editor(), nullptr);
    hover(bar, true);
    QTest::keyClick(bar, Qt::Key_R, Qt::ControlModifier);
    // eventually polls until the delayed click opens the editor.
    ASSERT_TRUE(eventually([bar] { return bar->editor() != nullptr; }));
    QPointer<EditNocticeFrom> first = bar->editor();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isModal());
    // A parentless, non-modal window, yet it is deleted with the bar, as the end of the test
    // shows.
    EXPECT_EQ(first->parentWidget(), nullptr);
    textOf(first)->setPlainText(QStringLiteral("draft"));

    // The publish travels through the bar.
    QSignalSpy sent(bar, &NoticeForm::signal_noticeMsg);
    QObject::connect(bar, &NoticeForm::signal_noticeMsg, session.get(),
                     [this](const QString &text) { session->ReportSendNotice(text); });

    // A second edit click replaces the editor: the first is freed and the new one starts empty,
    // dropping the draft.
    QTest::mouseClick(buttonOf(bar, "toolButton_edit"), Qt::LeftButton);
    flushDeletes();
    EXPECT_TRUE(first.isNull());
    QPointer<EditNocticeFrom> second = bar->editor();
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(textOf(second)->toPlainText().isEmpty());
    textOf(second)->setPlainText(QStringLiteral("quiz on friday"));
    QTest::mouseClick(buttonOf(second, "pushButton_notice"), Qt::LeftButton);
    ASSERT_EQ(sent.count(), 1);
    // The text reached the session only through the bar's signal.
    EXPECT_EQ(session->sentNotices, QStringList{QStringLiteral("quiz on friday")});
    // Publishing leaves the bar's own notice unchanged.
    EXPECT_EQ(bar->noticeText(), QStringLiteral("today: fractions"));
    keepGrab(bar, QStringLiteral("NoticeForm"));

    // The close button hides the bar only.
    QCoreApplication::processEvents(); // lay the grown bar out
    QTest::mouseClick(buttonOf(bar, "toolButton_close"), Qt::LeftButton);
    EXPECT_FALSE(bar->isVisible());

    // Deleting the bar frees its open editor once the deferred deletes run.
    delete bar;
    flushDeletes();
    EXPECT_TRUE(second.isNull());
}

TEST_F(NoticeTest, NoticesAndMessagesShowLiterally)
{
    const QString hostile = QStringLiteral("<b>x</b><img src='file:///etc/passwd'>");
    session->noticeText = hostile;
    NoticeForm bar;
    EXPECT_EQ(bar.noticeText(), hostile);
    bar.setNotice(hostile + QStringLiteral("2"));
    EXPECT_EQ(bar.noticeText(), hostile + QStringLiteral("2"));
    // The notice is returned verbatim yet rendered as plain text, so its HTML holds no img tag.
    EXPECT_FALSE(textOf(&bar)->toHtml().contains(QStringLiteral("<img")));
    bar.grab(); // painting loads no file

    BaseTipWidget box;
    box.setMessage(hostile);
    auto *label = box.findChild<QLabel *>(QStringLiteral("label_msg"));
    // The tip box label is plain text too, so a message shows exactly as given.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), hostile);
}
