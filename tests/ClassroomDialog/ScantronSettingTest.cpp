/*
 * Tests the answer-sheet dialog in two ways. The first sets up the generated Ui class on a plain
 * QDialog, to check the designer state: a fixed size, page index 2 current, every listed object
 * name present exactly once, and sample texts held as real text. The second uses the
 * ScantronSetting dialog itself. It opens on page 0, copies the typed title and choices to the
 * later pages when answered, fills fixed vote counts, and moves on to page 3 after ok. The last
 * tests check that the close and cancel buttons hide the dialog, and save a grab of each of the
 * four pages for viewing.
 */
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <vector>

#include "Form/ScantronSetting.h"
#include "support/GrabProbe.h"
#include "ui_ScantronSetting.h"

namespace {

// The form's object names in the order the form creates them.
const char *const kFormNames[] = {
    "ScantronSetting", "verticalLayout_12", "stackedWidget", "page_begin", "verticalLayout_3",
    "widget_top_B", "horizontalLayout_4", "label_name", "pushButton_min_B", "pushButton_close_B",
    "widget_option_B", "verticalLayout_2", "widget_title", "horizontalLayout_5", "lineEdit_title",
    "widget", "horizontalLayout_18", "scrollArea", "scrollAreaWidgetContents", "verticalLayout_13",
    "widget_5", "horizontalLayout_7", "lineEdit_1", "widget_7", "horizontalLayout_8", "lineEdit_2",
    "widget_addplace", "verticalLayout", "widget_addchoice", "horizontalLayout_6", "lineEdit_3",
    "pushButton_clean", "verticalScrollBar", "widget_add", "horizontalLayout_9", "pushButton_add",
    "widget_button", "horizontalLayout_10", "pushButton_answer", "pushButton_cancel", "page_select",
    "verticalLayout_6", "widget_top_Sel", "horizontalLayout_12", "label_name2",
    "pushButton_min_Sel", "widget_option_Sel", "verticalLayout_4", "widget_title2",
    "horizontalLayout", "label_title", "widget_2", "gridLayout", "radioButton_choice1",
    "radioButton_choice2", "radioButton_choice3", "widget_ok", "horizontalLayout_2",
    "pushButton_ok", "page_statistics", "verticalLayout_10", "widget_top_T", "horizontalLayout_11",
    "label_name3", "pushButton_min_T", "pushButton_close_T", "widget_option_T", "verticalLayout_7",
    "widget_title3", "horizontalLayout_14", "label_title2", "widget_3", "verticalLayout_5",
    "widget_content", "horizontalLayout_3", "label_choice1", "widget_vote", "horizontalLayout_15",
    "progressBar4", "label_progress4", "widget_content2", "horizontalLayout_17", "label_choice2",
    "widget_vote2", "horizontalLayout_16", "progressBar5", "label_progress5", "widget_content3",
    "horizontalLayout_22", "label_choice3", "widget_vote3", "horizontalLayout_21", "progressBar6",
    "label_progress6", "widget_4", "horizontalLayout_23", "pushButton_update", "page_update",
    "verticalLayout_11", "widget_top_U", "horizontalLayout_13", "label_name4", "pushButton_min_U",
    "widget_option_U", "verticalLayout_8", "widget_title4", "horizontalLayout_24", "label_title3",
    "widget_choice4", "verticalLayout_9", "widget_content4", "horizontalLayout_25", "checkBox1",
    "widget_vote4", "horizontalLayout_26", "progressBar", "label_progress", "widget_content5",
    "horizontalLayout_27", "checkBox2", "widget_vote5", "horizontalLayout_28", "progressBar2",
    "label_progress2", "widget_content6", "horizontalLayout_29", "checkBox3", "widget_vote6",
    "horizontalLayout_30", "progressBar3", "label_progress3", "widget_14", "horizontalLayout_31",
    "pushButton_update2"
};

// Finds a descendant of the given type and name. If it is absent, it records a non-fatal failure
// naming the object and still returns the null pointer.
template <typename T>
T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Only the generated setupUi runs here, with no ScantronSetting code, so page 2 being current is
// the form's own starting state.
TEST(ScantronSettingForm, HoldsEveryNameAndOpensOnTheResults)
{
    QDialog dialog;
    Ui::ScantronSetting form;
    form.setupUi(&dialog);
    EXPECT_EQ(form.stackedWidget->currentIndex(), 2);
    // Equal minimum and maximum sizes make the dialog fixed at 367 by 327.
    EXPECT_EQ(dialog.minimumSize(), QSize(367, 327));
    EXPECT_EQ(dialog.maximumSize(), QSize(367, 327));
    EXPECT_EQ(form.verticalLayout_12->contentsMargins(), QMargins(8, 8, 8, 8));

    // The root's own name is skipped because findChildren searches descendants only and would
    // count 0 for it. Every other name must occur exactly once, so findChild by that name is
    // unambiguous.
    for (const char *n : kFormNames) {
        const QString name = QString::fromLatin1(n);
        if (name == dialog.objectName())
            continue;
        EXPECT_EQ(dialog.findChildren<QObject *>(name).size(), 1) << n;
    }

    // Texts are texts, not placeholders.
    EXPECT_EQ(form.lineEdit_title->text(), QStringLiteral("请输入题目内容..."));
    // The sample text sits in text(), not in the placeholder, so it counts as field content until
    // it is replaced.
    for (QLineEdit *e : {form.lineEdit_1, form.lineEdit_2, form.lineEdit_3}) {
        EXPECT_EQ(e->text(), QStringLiteral("请输入选项内容..."));
        EXPECT_TRUE(e->placeholderText().isEmpty());
    }
    // These are designer sample values, seen before any dialog code changes them.
    EXPECT_EQ(form.label_progress5->text(), QStringLiteral("100票"));
    EXPECT_EQ(form.progressBar2->value(), 45);
    EXPECT_FALSE(form.progressBar4->isTextVisible());
}

TEST(ScantronSetting, StartShowsTheTypedChoicesWithTheirVotes)
{
    ScantronSetting dialog;
    auto *stack = child<QStackedWidget>(&dialog, "stackedWidget");
    ASSERT_NE(stack, nullptr);
    // The dialog starts on page 0, unlike the bare form on page 2, so its constructor switches the
    // page.
    EXPECT_EQ(stack->currentIndex(), 0);
    dialog.show();

    child<QLineEdit>(&dialog, "lineEdit_title")->setText(QStringLiteral("1+1=?"));
    // The third choice is empty, to check that an empty line is copied as empty text rather than
    // skipped.
    const QString choices[3] = {QStringLiteral("一"), QStringLiteral("二"), QString()};
    const char *lines[3] = {"lineEdit_1", "lineEdit_2", "lineEdit_3"};
    for (int i = 0; i < 3; ++i)
        child<QLineEdit>(&dialog, lines[i])->setText(choices[i]);

    // Adding, cleaning and refreshing change nothing.
    for (const char *b : {"pushButton_add", "pushButton_clean", "pushButton_update", "pushButton_update2"})
        child<QPushButton>(&dialog, b)->click();
    // Four clicks leave the dialog on the first page.
    EXPECT_EQ(stack->currentIndex(), 0);

    // Answering moves to page 2 and copies the title to all three later pages and each choice to
    // its radio button, label and check box.
    child<QPushButton>(&dialog, "pushButton_answer")->click();
    EXPECT_EQ(stack->currentIndex(), 2);
    for (const char *t : {"label_title", "label_title2", "label_title3"})
        EXPECT_EQ(child<QLabel>(&dialog, t)->text(), QStringLiteral("1+1=?")) << t;
    const char *radios[3] = {"radioButton_choice1", "radioButton_choice2", "radioButton_choice3"};
    const char *labels[3] = {"label_choice1", "label_choice2", "label_choice3"};
    const char *checks[3] = {"checkBox1", "checkBox2", "checkBox3"};
    // The votes are fixed at 10, 15 and 50. Each bar's maximum of 75 is their sum, so a bar shows
    // its choice's share of all votes.
    const int votes[3] = {10, 15, 50};
    const struct {
        const char *bars[3];
        const char *counts[3];
    } pages[] = {{{"progressBar4", "progressBar5", "progressBar6"}, {"label_progress4", "label_progress5", "label_progress6"}},
                 {{"progressBar", "progressBar2", "progressBar3"}, {"label_progress", "label_progress2", "label_progress3"}}};
    // For the chosen page, checks each bar's range, its value and the count label, which is the
    // number followed by a suffix. For example, 15 votes gives "15票".
    auto expectVotes = [&](int page) {
        for (int i = 0; i < 3; ++i) {
            auto *bar = child<QProgressBar>(&dialog, pages[page].bars[i]);
            EXPECT_EQ(bar->minimum(), 0);
            EXPECT_EQ(bar->maximum(), 75);
            EXPECT_EQ(bar->value(), votes[i]) << pages[page].bars[i];
            EXPECT_EQ(child<QLabel>(&dialog, pages[page].counts[i])->text(), QStringLiteral("%1票").arg(votes[i]));
        }
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(child<QRadioButton>(&dialog, radios[i])->text(), choices[i]);
        EXPECT_EQ(child<QLabel>(&dialog, labels[i])->text(), choices[i]);
        EXPECT_EQ(child<QCheckBox>(&dialog, checks[i])->text(), choices[i]);
    }
    expectVotes(0);
    // The other page keeps its form values until "确认".
    EXPECT_EQ(child<QLabel>(&dialog, "label_progress2")->text(), QStringLiteral("45票"));

    // Ok moves to page 3 and fills the update page's bars and labels with the same three counts.
    child<QPushButton>(&dialog, "pushButton_ok")->click();
    EXPECT_EQ(stack->currentIndex(), 3);
    expectVotes(1);
}

TEST(ScantronSetting, CloseButtonsAndCancelHideTheDialog)
{
    // Each button gets a fresh dialog, so one button hiding the dialog cannot mask another that
    // does not.
    for (const char *b : {"pushButton_close_B", "pushButton_close_T", "pushButton_cancel"}) {
        ScantronSetting dialog;
        dialog.show();
        child<QPushButton>(&dialog, b)->click();
        EXPECT_FALSE(dialog.isVisible()) << b;
    }
    // Embedded in a parent, the dialog is a child widget the parent deletes.
    QWidget parent;
    auto *embedded = new ScantronSetting(&parent);
    EXPECT_FALSE(embedded->isWindow());
    // Constructing the dialog does not show it.
    EXPECT_FALSE(embedded->isVisible());
}

// The pictures of the four pages, kept for a look by eye: each shows its own
// title bar text and its own controls, and no two pages look alike.
TEST(ScantronSetting, GrabsOfEveryPage)
{
    ScantronSetting dialog;
    dialog.show();
    auto *stack = child<QStackedWidget>(&dialog, "stackedWidget");
    ASSERT_NE(stack, nullptr);
    // The directory is created first, so the saves below do not fail for lack of a folder.
    const QString dir = QStringLiteral(QX_TEST_BINARY_DIR "/test-artefacts");
    QDir().mkpath(dir);
    // For each page, the first name is its title bar label and the second is one control only that
    // page shows.
    const struct {
        const char *title;
        const char *content;
    } pages[] = {{"label_name", "pushButton_answer"},
                 {"label_name2", "radioButton_choice1"},
                 {"label_name3", "label_choice1"},
                 {"label_name4", "checkBox1"}};
    std::vector<QImage> shots;
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        // Events are processed after switching the page, so the grab shows the new page rather
        // than the previous one.
        stack->setCurrentIndex(page);
        QCoreApplication::processEvents();
        const QImage shot = dialog.grab().toImage();
        EXPECT_EQ(shot.size(), QSize(367, 327));
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/ScantronSetting-%1.png").arg(page)));
        // Both widgets must be visible on the current page, and the probe's value over each
        // widget's area must exceed 10.
        for (const char *name : {pages[page].title, pages[page].content}) {
            QWidget *w = child<QWidget>(&dialog, name);
            ASSERT_TRUE(w && w->isVisible()) << name;
            EXPECT_GT(grabprobe::inkIn(shot, &dialog, w), 10) << name << " shows its text";
        }
        // Each shot is compared with every earlier one, so the four pages give six comparisons,
        // all of which must differ.
        for (const QImage &other : shots)
            EXPECT_NE(shot, other);
        shots.push_back(shot);
    }
}

} // namespace
