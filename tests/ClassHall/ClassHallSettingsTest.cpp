// The lesson window's hidden settings and answer-card buttons: the settings
// dialog they open (modal for the program, the pin dropped meanwhile,
// replaced by a second click, deleted with the window) and the answer sheet
// held as a hidden child.

#include "ClassHallTestSupport.h"

#include "ClassroomDialog/ClassSettingForm.h"
#include "Form/NoticeForm.h"
#include "Form/ScantronSetting.h"
#include "support/FakeClassSever.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace {

using ClassHallSettingsTest = ClassHallTest;

// Delivers every pending deleteLater request at once, so a QPointer to an object scheduled for
// deletion reads null as soon as this returns, without relying on the event loop to run.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The settings dialog has no parent (checked below), so it is looked for among the top-level
// widgets rather than among the window's children; the count tells whether a second click left an
// old dialog behind.
QList<ClassSettingForm *> settingDialogs()
{
    QList<ClassSettingForm *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<ClassSettingForm *>(w))
            out.append(d);
    return out;
}

// The pin's state as the window flags carry it: true only while the stay-on-top hint is set.
bool onTop(const QWidget &w)
{
    return w.windowFlags() & Qt::WindowStaysOnTopHint;
}

// The dialog is parentless and application-modal, yet it still goes with the window: once the
// inner scope destroys the window, the QPointer kept outside reads null and no dialog is left at
// the top level.
TEST_F(ClassHallSettingsTest, SettingsButtonOpensTheDialogAndTheWindowDeletesIt)
{
    auto session = std::make_shared<FakeClassSever>();
    ClassSeverGuard guard(session);
    QPointer<ClassSettingForm> dialog;
    {
        ClassHallForm w(record(1, true, 0));
        w.show();
        auto *button = child<QToolButton>(w, "toolButton_setting");
        ASSERT_TRUE(button);
        button->click();
        EXPECT_TRUE(button->isHidden());
        ASSERT_EQ(settingDialogs().size(), 1);
        dialog = settingDialogs().first();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(dialog->parentWidget(), nullptr);

        // A second click replaces it.
        QPointer<ClassSettingForm> first = dialog;
        // The replaced dialog goes through deleteLater, so the deletes are flushed before checking
        // that the first pointer is null and that exactly one dialog remains.
        button->click();
        flushDeletes();
        EXPECT_TRUE(first.isNull());
        ASSERT_EQ(settingDialogs().size(), 1);
        dialog = settingDialogs().first();
        EXPECT_TRUE(dialog->isVisible());
    }
    EXPECT_TRUE(dialog.isNull()) << "the window's destructor deletes the dialog";
    EXPECT_TRUE(settingDialogs().isEmpty());
}

// While pinned, opening the settings drops the stay-on-top hint and keeps the window visible, and
// the cancel puts the hint back; while unpinned, neither the open nor the OK sets it.
TEST_F(ClassHallSettingsTest, PinIsDroppedWhileTheDialogIsOpen)
{
    auto session = std::make_shared<FakeClassSever>();
    ClassSeverGuard guard(session);
    ClassHallForm w(record(1, true, 0));
    w.show();
    auto *pin = child<QCheckBox>(w, "checkBox_Sticky");
    pin->click();
    ASSERT_TRUE(onTop(w));

    child<QToolButton>(w, "toolButton_setting")->click();
    ASSERT_EQ(settingDialogs().size(), 1);
    EXPECT_FALSE(onTop(w));
    EXPECT_TRUE(w.isVisible());
    {
        // Scoped so that only what the cancel press logs is looked at.
        LogCapture log;
        child<QPushButton>(*settingDialogs().first(), "pushButton_cancel")->click();
        EXPECT_TRUE(log.has(QStringLiteral("ClassHallForm::slot_classhallSettingClose 关闭可音视频检测界面")));
    }
    EXPECT_TRUE(onTop(w));
    EXPECT_TRUE(w.isVisible());

    // Unpinned, the flags stay as they are on both ends.
    pin->click();
    ASSERT_FALSE(onTop(w));
    child<QToolButton>(w, "toolButton_setting")->click();
    EXPECT_FALSE(onTop(w));
    child<QPushButton>(*settingDialogs().first(), "pushButton_ok")->click();
    EXPECT_FALSE(onTop(w));
    // One report in all, after one cancel and one OK on the fake session made for this test.
    EXPECT_EQ(session->settingReports.size(), 1);
}

TEST_F(ClassHallSettingsTest, AnswerCardButtonHoldsAHiddenSheet)
{
    ClassHallForm w(record(1, true, 0));
    auto *button = child<QToolButton>(w, "toolButton_answerCard");
    ASSERT_TRUE(button);
    // Clicked before the window is shown; the sheet is looked for only afterwards, and it is still
    // hidden then.
    button->click();
    w.show();
    QList<ScantronSetting *> sheets = w.findChildren<ScantronSetting *>();
    ASSERT_EQ(sheets.size(), 1);
    QPointer<ScantronSetting> sheet = sheets.first();
    EXPECT_EQ(sheet->parentWidget(), &w);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(button->isHidden());

    // The second click deletes the sheet at once: the QPointer is null with no deletes flushed.
    button->click();
    EXPECT_TRUE(sheet.isNull());
    EXPECT_TRUE(w.findChildren<ScantronSetting *>().isEmpty());

    // A third click builds a fresh hidden sheet and hides the button again, so the button toggles
    // between creating and deleting.
    button->click();
    EXPECT_EQ(w.findChildren<ScantronSetting *>().size(), 1);
    EXPECT_FALSE(w.findChildren<ScantronSetting *>().first()->isVisible());
    EXPECT_TRUE(button->isHidden());
}

// Power 1 and 2 get the editor; 0 and the unlisted 7 do not, so any value outside the two is
// treated as having no right to edit.
TEST_F(ClassHallSettingsTest, TheNoticeBarOffersItsEditorToTheClassTeacherAndAssistantsOnly)
{
    // The class session as the program has it: its link never opens, so
    // only the lesson window tells it the user's role.
    ClassSeverGuard session{std::make_shared<ClassSever>()};
    // The user session carries the same id as the services, so it names the same user that each
    // class record built below describes.
    UserSelfGuard self{std::make_shared<TestUserSelf>(services.id)};
    struct Case {
        const char *what;
        int power;
        bool edits;
    };
    for (const Case &c : {Case{"teacher", 1, true}, Case{"assistant", 2, true}, Case{"student", 0, false},
                          Case{"unknown role", 7, false}}) {
        SCOPED_TRACE(c.what);
        // Only power 1 makes the user the lecturer, and status 1 is used for every role.
        ClassHallForm w(record(c.power, c.power == 1, 1));
        w.show();
        child<QPushButton>(w, "pushButton_notice")->click();
        auto *bar = w.findChild<NoticeForm *>();
        ASSERT_NE(bar, nullptr);
        // The edit button is judged after an Enter event reaches the bar, as a mouse hover would
        // deliver it.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(bar, &enter);
        EXPECT_EQ(bar->isEditButtonShown(), c.edits);
    }
}

} // namespace
