// The group settings dialog: its form, and that its buttons close it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include "Chat/GroupSetting.h"

// Checks the form as built: object name, title, minimum size, each label's text, both buttons'
// texts and tooltip, and that every named layout and widget exists.
TEST(GroupSettingTest, FormTexts)
{
    GroupSetting dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("GroupSetting"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("群设置"));
    EXPECT_EQ(dialog.minimumSize(), QSize(392, 328));
    // Pairs of object name and expected text; the ASSERT below leaves the whole test at the first
    // missing label, so later labels go unchecked in that run.
    const std::vector<std::pair<const char *, QString>> labels = {
        {"label_2", "群设置"}, {"label_3", "请设置群名称、群介绍"}, {"label_name", "名称："}, {"label", "介绍："}};
    for (const auto &l : labels) {
        auto *w = dialog.findChild<QLabel *>(QLatin1String(l.first));
        ASSERT_TRUE(w) << l.first;
        EXPECT_EQ(w->text(), l.second);
    }
    auto *send = dialog.findChild<QPushButton *>(QStringLiteral("pushButton_send"));
    auto *cancel = dialog.findChild<QPushButton *>(QStringLiteral("pushButton_cancel"));
    // Both buttons must exist before their texts are read, or the next lines would dereference a
    // null pointer.
    ASSERT_TRUE(send && cancel);
    EXPECT_EQ(send->text(), QStringLiteral("发送"));
    EXPECT_EQ(send->toolTip(), QStringLiteral("发送"));
    EXPECT_EQ(cancel->text(), QStringLiteral("取消"));
    // findChild<QObject *> matches any type, so this proves only that each name exists somewhere
    // under the dialog, not its class or where it sits.
    for (const char *name : {"gridLayout", "widget", "verticalLayout", "widget_top", "verticalLayout_3", "widget_title",
                             "horizontalLayout_2", "widget_brief", "horizontalLayout_3", "widget_2", "verticalLayout_2",
                             "widget_name", "horizontalLayout", "lineEdit_name", "widget_introduce", "gridLayout_2",
                             "textEdit", "widget_button", "horizontalLayout_4"})
        EXPECT_TRUE(dialog.findChild<QObject *>(QLatin1String(name))) << name;
}

// For cancel and then send, in a fresh dialog each time: Escape leaves it open, the button
// finishes it with its own result, and the typed fields survive.
TEST(GroupSettingTest, ButtonsCloseEscapeDoesNot)
{
    struct Case {
        const char *button;
        int result;
    };
    for (const Case &c : {Case{"pushButton_cancel", QDialog::Rejected}, Case{"pushButton_send", QDialog::Accepted}}) {
        GroupSetting dialog;
        dialog.setWindowModality(Qt::ApplicationModal);
        // Shown so that key and mouse events reach it and isVisible can tell an open dialog from a
        // closed one.
        dialog.show();
        auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("lineEdit_name"));
        auto *intro = dialog.findChild<QTextEdit *>(QStringLiteral("textEdit"));
        QTest::keyClicks(name, QStringLiteral("new<b>;"));
        // insert adds at the cursor, which follows the typed text, giving "new<b>;群" as checked at
        // the end.
        name->insert(QStringLiteral("群"));
        intro->setPlainText(QStringLiteral("介绍\n😀"));
        // Created after the typing, so only the Escape and the click below can add to the count.
        QSignalSpy finished(&dialog, &QDialog::finished);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        // A plain QDialog rejects on Escape; here the dialog must stay visible and emit no
        // finished.
        EXPECT_TRUE(dialog.isVisible()) << "Escape is swallowed";
        EXPECT_EQ(finished.size(), 0);
        QTest::mouseClick(dialog.findChild<QPushButton *>(QLatin1String(c.button)), Qt::LeftButton);
        ASSERT_EQ(finished.size(), 1) << c.button;
        // finished carries the result code: Rejected for cancel, Accepted for send.
        EXPECT_EQ(finished.at(0).at(0).toInt(), c.result);
        EXPECT_FALSE(dialog.isVisible());
        // Closing keeps what was typed; neither field is cleared.
        EXPECT_EQ(name->text(), QStringLiteral("new<b>;群"));
        EXPECT_EQ(intro->toPlainText(), QStringLiteral("介绍\n😀"));
    }
}
