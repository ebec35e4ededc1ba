// The group chat window: its form, its texts, and that no control does
// anything beyond its own look.
#include <gtest/gtest.h>

#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include "Chat/GroupFrom.h"
#include "Chat/GroupItem.h"
#include "Chat/GroupSetting.h"
#include "CustomControls/MyTextEdit.h"
#include "CustomControls/myTreeWidget.h"
#include "platform/nim/fake/NimScript.h"
#include "support/GrabProbe.h"
#include "platform/nim/service/NimService.h"

// Checks GroupFrom, the group chat window, by its object tree, its fixed texts, its tooltips and
// its opening page. It then clicks every button, types into the inputs and scrolls every scroll
// bar. Afterwards the window must still be open at the same size on the same page, no new
// top-level window may appear, nothing may reach the shown chat, and NimScript must record no call
// to the IM service. A gallery test shows GroupItem, GroupSetting and GroupFrom, saves each grab
// under test-artefacts and uses grabprobe to check visible ink and the send button's colour.
TEST(GroupFromTest, FormTreeTextsAndTooltips)
{
    GroupFrom window;
    EXPECT_EQ(window.objectName(), QStringLiteral("GroupFrom"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("GroupFrom"));
    EXPECT_EQ(window.minimumSize(), QSize(918, 500));
    // The list mixes layouts and widgets, so only existence is checked, as any QObject.
    for (const char *name :
         {"gridLayout", "widget", "gridLayout_6", "widget_top", "verticalLayout_3", "widget_2", "horizontalLayout",
          "widget_info", "gridLayout_2", "label_nick", "label_signal", "widget_5", "horizontalLayout_2", "widget_chat",
          "verticalLayout_5", "widget_content", "horizontalLayout_5", "widget_send", "verticalLayout_2",
          "widget_Button", "horizontalLayout_3", "widget_input", "horizontalLayout_4", "widget_text",
          "horizontalLayout_6", "widget_solid", "verticalLayout_4", "verticalScrollBar", "widget_Button_3",
          "gridLayout_3", "widget_6", "horizontalLayout_7", "toolButton_menu", "stackedWidget", "page_3", "page_4",
          "horizontalLayout_11", "widget_memberList", "horizontalLayout_10", "widget_3", "verticalLayout_6",
          "widget_noticFrom", "verticalLayout_7", "widget_title", "horizontalLayout_12", "label_2", "widget_notic",
          "textEdit_2", "widget_button", "horizontalLayout_13", "widget_friendlist", "verticalLayout_8",
          "widget_diapaly", "widget_7", "horizontalLayout_16", "label_3", "line", "widget_list", "verticalLayout_9",
          "widget_4", "horizontalLayout_15", "widget_search", "horizontalLayout_14", "lineEdit_search_2",
          "toolButton_clear_2", "widget_hide", "gridLayout_4", "widget_history", "verticalLayout", "widget_top_2",
          "horizontalLayout_8", "label", "widget_His_content", "gridLayout_5", "widget_His_button",
          "horizontalLayout_9"})
        EXPECT_TRUE(window.findChild<QObject *>(QLatin1String(name))) << name;
    // These must be the custom classes, not plain QTextEdit or tree widgets, since the findChild
    // type filter would otherwise miss them.
    for (const char *name : {"textEdit_show", "textEdit", "textEdit_His_content"})
        EXPECT_TRUE(window.findChild<MyTextEdit *>(QLatin1String(name))) << name;
    EXPECT_TRUE(window.findChild<myTreeWidget *>(QStringLiteral("listWidget")));

    const std::vector<std::pair<const char *, QString>> texts = {
        {"label_nick", "昵称"},  {"label_signal", "谦虚戒娇，付出不亚于任何人的努力"},
        {"label_2", "公告"},     {"label_3", "群成员（5/100）"},
        {"label", "聊天记录"},
    };
    for (const auto &t : texts)
        EXPECT_EQ(window.findChild<QLabel *>(QLatin1String(t.first))->text(), t.second) << t.first;
    EXPECT_EQ(window.findChild<QTextEdit *>(QStringLiteral("textEdit_2"))->toPlainText(),
              QStringLiteral("本群须知：保持聊天用语干净！！"));

    // The tooltips are the ones the form sets; several buttons share the same tooltip.
    const std::vector<std::pair<const char *, QString>> tips = {
        {"pushButton_addgroup_2", "建群"}, {"pushButton_report", "建群"},      {"pushButton_set", "举报"},
        {"pushButton_min", "最小化"},      {"pushButton_max", "最大化"},        {"pushButton_close", "关闭"},
        {"pushButton_face", "表情"},       {"pushButton_cut", "截图"},          {"pushButton_img", "发送图片"},
        {"pushButton_history", "聊天记录"}, {"pushButton_send", "发送"},         {"pushButton_cancelNotic", "建群"},
        {"pushButton_sendNotic", "建群"},   {"pushButton_editNotic", "建群"},    {"pushButton_seacch", "建群"},
        {"pushButton_His_close", "关闭聊天记录"}, {"pushButton_head", "第一页"}, {"pushButton_Prepage", "上一页"},
        {"pushButton_Nexpage", "下一页"},   {"pushButton_end", "最后页"},
    };
    for (const auto &t : tips) {
        auto *b = window.findChild<QPushButton *>(QLatin1String(t.first));
        ASSERT_TRUE(b) << t.first;
        EXPECT_EQ(b->toolTip(), t.second) << t.first;
        // Only pushButton_send shows text; every other push button must have an empty text.
        EXPECT_EQ(b->text(), QLatin1String(t.first) == QLatin1String("pushButton_send") ? QStringLiteral("发送")
                                                                                        : QString())
            << t.first;
    }
    // An equal count means the window holds no push button beyond those listed.
    EXPECT_EQ(window.findChildren<QPushButton *>().size(), static_cast<int>(tips.size()));
    auto *pages = window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    // The window opens on its second page, page_4.
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("page_4"));
}

TEST(GroupFromTest, ControlsChangeNothingButTheirLook)
{
    // Clearing first means the final check sees only this test's calls.
    nim::NimScript::clearCalls();
    GroupFrom window;
    window.show();
    const QSize size = window.size();
    auto *pages = window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    auto *max = window.findChild<QPushButton *>(QStringLiteral("pushButton_max"));
    auto *history = window.findChild<QPushButton *>(QStringLiteral("pushButton_history"));
    // Every QAbstractButton is clicked, including tool buttons and check boxes, and the window
    // must still be visible after each one, close and minimise included.
    for (QAbstractButton *b : window.findChildren<QAbstractButton *>()) {
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_TRUE(window.isVisible()) << b->objectName().toStdString();
    }
    // The max and history buttons are checkable. A second click on max unchecks it without
    // resizing the window or changing the page.
    EXPECT_TRUE(max->isChecked());
    EXPECT_TRUE(history->isChecked());
    QTest::mouseClick(max, Qt::LeftButton);
    EXPECT_FALSE(max->isChecked());
    EXPECT_EQ(window.size(), size);
    EXPECT_EQ(pages->currentIndex(), 1);
    // The number of top-level windows is recorded before typing. Marked-up text, Return and a
    // search term must open no new window and leave textEdit_show empty.
    int popups = QApplication::topLevelWidgets().size();
    QTest::keyClicks(window.findChild<QTextEdit *>(QStringLiteral("textEdit")), QStringLiteral("hello <b>"));
    QTest::keyClick(window.findChild<QTextEdit *>(QStringLiteral("textEdit")), Qt::Key_Return);
    QTest::keyClicks(window.findChild<QLineEdit *>(QStringLiteral("lineEdit_search_2")), QStringLiteral("zhang"));
    EXPECT_EQ(QApplication::topLevelWidgets().size(), popups);
    EXPECT_TRUE(window.findChild<QTextEdit *>(QStringLiteral("textEdit_show"))->toPlainText().isEmpty());
    // Escape neither closes the window nor changes the page.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(pages->currentIndex(), 1);
    // Scrolling the member list to its end asks for nothing either.
    for (QScrollBar *bar : window.findChildren<QScrollBar *>())
        bar->setValue(bar->maximum());
    // Pending events run first, so any reaction queued by the scrolling is recorded before the
    // calls are checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(nim::NimScript::calls().empty()) << "no control reaches the IM service";
}

// Pictures of the three group windows, kept for a look by eye; each shows
// what it is built to show.
TEST(GroupGalleryTest, GrabsAreSaved)
{
    // QX_TEST_BINARY_DIR is a string literal joined to the folder name at compile time.
    const QString dir = QStringLiteral(QX_TEST_BINARY_DIR "/test-artefacts");
    ASSERT_TRUE(QDir().mkpath(dir));
    ClientProtocol::Groupinfo g;
    g.name = QStringLiteral("前端学习群组一二三");
    g.brief = QStringLiteral("每周五晚八点线上答疑");
    // The row is built from a record with only a name and a brief set, so its labels have text to
    // show.
    GroupItem row(g);
    GroupSetting setting;
    GroupFrom chat;
    const struct {
        QWidget *window;
        const char *name;
        std::vector<const char *> shown; // children that must show text or a picture
    } windows[] = {{&row, "GroupItem", {"label_icon", "label_groupName", "label_groupSignature"}},
                   {&setting, "GroupSetting", {"label_2"}},
                   {&chat, "GroupFrom", {"pushButton_send"}}};
    // Each window is shown and events are processed before the grab, so the picture reflects its
    // laid-out state.
    for (const auto &w : windows) {
        SCOPED_TRACE(w.name);
        w.window->show();
        QApplication::processEvents();
        const QImage shot = w.window->grab().toImage();
        const QString file = dir + QStringLiteral("/%1.png").arg(QLatin1String(w.name));
        EXPECT_TRUE(shot.save(file)) << file.toStdString();
        for (const char *name : w.shown) {
            auto *child = w.window->findChild<QWidget *>(QLatin1String(name));
            ASSERT_NE(child, nullptr) << name;
            // grabprobe::inkIn must give more than 10 for the child's area within the window grab.
            EXPECT_GT(grabprobe::inkIn(shot, w.window, child), 10) << name;
        }
    }
    // The send button is the green one with its white text on it.
    auto *send = chat.findChild<QWidget *>(QStringLiteral("pushButton_send"));
    const QImage shot = chat.grab().toImage();
    // rectIn maps the button into chat's coordinates, so the common colour is read from the right
    // part of the chat grab.
    EXPECT_EQ(grabprobe::commonColour(shot, grabprobe::rectIn(&chat, send)), qRgb(0x53, 0xb9, 0x69));
}
