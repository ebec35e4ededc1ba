// The lesson window's form on a host of its own: names and classes, first
// pages, disabled status boxes, the slots connected by name, texts.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include <map>

#include "support/QxTestEnv.h"
#include "ui_ClassHallForm.h"

namespace {

// A window with the 22 slots the form connects by name, each counting.
class CountingHost : public QWidget
{
    Q_OBJECT
public:
    // Maps each slot's widget name to how often that slot ran. The tests compare the whole map, so
    // a stray call to any other slot shows up as an extra entry.
    std::map<std::string, int> calls;

public slots:
    // The uic-generated setupUi connects these by name: on_<objectName>_<signal>. Both clicked()
    // and clicked(bool) match a button's clicked signal, so either signature is reached by one
    // click.
    void on_checkBox_Sticky_clicked(bool) { ++calls["checkBox_Sticky"]; }
    void on_pushButton_close_clicked() { ++calls["pushButton_close"]; }
    void on_pushButton_max_clicked() { ++calls["pushButton_max"]; }
    void on_checkBox_hideOrShow_clicked(bool) { ++calls["checkBox_hideOrShow"]; }
    void on_toolClassOver_clicked() { ++calls["toolClassOver"]; }
    void on_toolClassing_clicked() { ++calls["toolClassing"]; }
    void on_toolButton_DOC_clicked() { ++calls["toolButton_DOC"]; }
    void on_toolButton_ShareDesk_clicked() { ++calls["toolButton_ShareDesk"]; }
    void on_toolButton_camera_clicked(bool) { ++calls["toolButton_camera"]; }
    void on_toolButton_answerCard_clicked(bool) { ++calls["toolButton_answerCard"]; }
    void on_toolButton_setting_clicked() { ++calls["toolButton_setting"]; }
    void on_toolButton_Whiteboard_clicked() { ++calls["toolButton_Whiteboard"]; }
    void on_toolButton_selectFile_clicked() { ++calls["toolButton_selectFile"]; }
    void on_pushButton_areaShare_clicked() { ++calls["pushButton_areaShare"]; }
    void on_pushButton_windowShare_clicked() { ++calls["pushButton_windowShare"]; }
    void on_toolButton_HandStatus_clicked(bool) { ++calls["toolButton_HandStatus"]; }
    void on_checkBox_MicStatus_clicked(bool) { ++calls["checkBox_MicStatus"]; }
    void on_pushButton_send_clicked() { ++calls["pushButton_send"]; }
    void on_pushButton_flower_clicked() { ++calls["pushButton_flower"]; }
    void on_pushButton_Face_clicked() { ++calls["pushButton_Face"]; }
    void on_checkBox_Sign_clicked(bool) { ++calls["checkBox_Sign"]; }
    void on_toolButton_soundTest_clicked() { ++calls["toolButton_soundTest"]; }
};

// Holds the same 22 names as the slots above. The tests click each widget found under these names,
// and a name with no matching slot would fail there as a map that stays empty.
const char *const kByName[] = {
    "checkBox_Sticky", "pushButton_close", "pushButton_max", "checkBox_hideOrShow", "toolClassOver", "toolClassing",
    "toolButton_DOC", "toolButton_ShareDesk", "toolButton_camera", "toolButton_answerCard", "toolButton_setting",
    "toolButton_Whiteboard", "toolButton_selectFile", "pushButton_areaShare", "pushButton_windowShare",
    "toolButton_HandStatus", "checkBox_MicStatus", "pushButton_send", "pushButton_flower", "pushButton_Face",
    "checkBox_Sign", "toolButton_soundTest"};

// Every text a user reads on the form.
QStringList textsOf(QWidget &host)
{
    // The window title comes first, followed by labels and buttons as "objectName=text". Both
    // calls run on an unchanged widget tree, so findChildren returns the same order each time and
    // the two lists can be compared directly.
    QStringList out{host.windowTitle()};
    for (QLabel *l : host.findChildren<QLabel *>())
        out << l->objectName() + "=" + l->text();
    for (QAbstractButton *b : host.findChildren<QAbstractButton *>())
        out << b->objectName() + "=" + b->text();
    // Tab texts carry no object name, because a tab is not a child object with a name of its own.
    for (QTabWidget *t : host.findChildren<QTabWidget *>())
        for (int i = 0; i < t->count(); ++i)
            out << t->tabText(i);
    return out;
}

class ClassHallFormUiTest : public QxTempDirTest
{
};

TEST_F(ClassHallFormUiTest, WidgetsHaveTheirNamesClassesAndFirstPages)
{
    QWidget host;
    Ui::ClassHallForm ui;
    ui.setupUi(&host);
    EXPECT_EQ(host.objectName(), "ClassHallForm");
    EXPECT_EQ(host.windowTitle(), QStringLiteral("教室大厅"));
    EXPECT_EQ(host.size(), QSize(1180, 743));
    EXPECT_EQ(host.minimumSize(), QSize(368, 728));

    const std::pair<const char *, const char *> table[] = {
        {"widget_total", "QWidget"},          {"widget_head", "QWidget"},
        {"pushButton_classid", "QPushButton"}, {"label_className", "QLabel"},
        {"checkBox_Sticky", "QCheckBox"},     {"pushButton_close", "QPushButton"},
        {"widget_teacher", "QWidget"},        {"toolClassing", "QToolButton"},
        {"toolClassOver", "QToolButton"},     {"toolButton_camera", "QToolButton"},
        {"stackedWidget_teacher", "QStackedWidget"}, {"stackedWidget_showFile", "QStackedWidget"},
        {"stackedWidget_student", "QStackedWidget"}, {"widget_student", "QWidget"},
        {"label_icon", "RecPicToRound"},      {"label_teacherName", "QLabel"},
        {"widget_raiseHand", "QWidget"},      {"checkBox_MicStatus", "QCheckBox"},
        {"listWidget_raiseHandList", "QListWidget"}, {"tabWidget_show", "QTabWidget"},
        {"tab_MsgScreen", "QWidget"},         {"textEdit_MessageShow", "MyTextEdit"},
        {"listView_member", "QListView"},     {"lineEdit_search", "QLineEdit"},
        {"pushButton_forbidden", "QPushButton"}, {"textEdit_information", "MyTextEdit"},
        {"verticalScrollBar", "QScrollBar"},  {"toolButton_menu", "QToolButton"},
        {"checkBox_classing", "QCheckBox"},   {"checkBox_classing_2", "QCheckBox"},
        {"label_Msg", "QLabel"},              {"label_Msg_2", "QLabel"},
        {"label_hint", "QLabel"},             {"label_quality", "MySoundsLabel"},
        {"label_time", "QLabel"},             {"widget_setShow", "QWidget"},
        {"line_2", "QFrame"},                 {"line_4", "QFrame"},
    };
    // findChild searches the whole tree by name. ASSERT stops at the first name the form lacks.
    // className() is the exact class, so a promoted class such as MyTextEdit must match by its own
    // name, not by its base.
    for (const auto &row : table) {
        QObject *o = host.findChild<QObject *>(QString::fromLatin1(row.first));
        ASSERT_NE(o, nullptr) << row.first;
        EXPECT_STREQ(o->metaObject()->className(), row.second) << row.first;
    }

    // These are the pages the form starts on, before any code switches them.
    EXPECT_EQ(ui.stackedWidget_teacher->currentIndex(), 3);
    EXPECT_EQ(ui.stackedWidget_teacher->count(), 5);
    EXPECT_EQ(ui.stackedWidget_student->currentIndex(), 2);
    EXPECT_EQ(ui.stackedWidget_student->count(), 3);
    EXPECT_EQ(ui.stackedWidget_showFile->currentIndex(), 0);
    EXPECT_EQ(ui.tabWidget_show->currentIndex(), 0);
    EXPECT_EQ(ui.tabWidget_show->tabText(0), QStringLiteral("探讨"));
    EXPECT_EQ(ui.tabWidget_show->tabText(1), QStringLiteral("成员"));
    EXPECT_EQ(ui.label_Msg->text(), QStringLiteral("下课啦！Bye!"));
    EXPECT_EQ(ui.label_teacherName->text(), QStringLiteral("暂无上课"));
    EXPECT_EQ(ui.label_9->text(), QStringLiteral("学生仅看到此窗口内容\n其他区域不可见"));

    // The two status pictures follow only what the code sets.
    for (QCheckBox *box : {ui.checkBox_classing, ui.checkBox_classing_2}) {
        // A disabled box ignores the mouse, so the click leaves it unchecked; only the program's
        // own setChecked can change it.
        EXPECT_FALSE(box->isEnabled());
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_FALSE(box->isChecked());
    }
    // A minimum above the maximum stays as the form has it.
    EXPECT_EQ(ui.label_className->minimumWidth(), 300);
    EXPECT_EQ(ui.label_className->maximumWidth(), 143);
    // RightToLeft draws the check indicator on the right-hand side of the text.
    EXPECT_EQ(ui.checkBox_MicStatus->layoutDirection(), Qt::RightToLeft);
}

TEST_F(ClassHallFormUiTest, AnExistingObjectNameIsKept)
{
    QWidget host;
    // The generated setupUi sets its own object name only when the host has none, so this name
    // must survive the call.
    host.setObjectName(QStringLiteral("lesson"));
    Ui::ClassHallForm ui;
    ui.setupUi(&host);
    EXPECT_EQ(host.objectName(), "lesson");
}

TEST_F(ClassHallFormUiTest, EachByNameSlotRunsOncePerClickOfItsWidgetAndNoOtherClickReachesOne)
{
    CountingHost host;
    Ui::ClassHallForm ui;
    ui.setupUi(&host);
    // The map is cleared before each click, so each check sees only that one click's calls.
    for (const char *name : kByName) {
        host.calls.clear();
        auto *button = host.findChild<QAbstractButton *>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        // click() emits clicked synchronously and the connections are direct, so the slot has
        // already run when the next line checks.
        button->click();
        // Equality with a one-entry map catches a slot that did not run, one that ran twice, and a
        // click that reached a different slot.
        EXPECT_EQ(host.calls, (std::map<std::string, int>{{name, 1}})) << name;
    }
    host.calls.clear();
    QSet<QString> byName;
    for (const char *name : kByName)
        byName.insert(QString::fromLatin1(name));
    // Every other button is clicked here. Disabled ones are skipped because click() does nothing
    // on them, which would prove nothing.
    for (QAbstractButton *b : host.findChildren<QAbstractButton *>()) {
        if (!byName.contains(b->objectName()) && b->isEnabled())
            b->click();
    }
    // Any call at all here means a button outside the list is wired to a by-name slot.
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(ClassHallFormUiTest, RetranslatingAgainKeepsTheTexts)
{
    QWidget host;
    Ui::ClassHallForm ui;
    ui.setupUi(&host);
    const QStringList first = textsOf(host);
    // retranslateUi sets every text again from the form. Running it a second time must give the
    // very same strings, in the same order.
    ui.retranslateUi(&host);
    EXPECT_EQ(textsOf(host), first);
    // Entries have the form "name=text", as textsOf builds them, so the button's name is part of
    // the match.
    EXPECT_TRUE(first.contains(QStringLiteral("toolClassing=上课")));
}

TEST_F(ClassHallFormUiTest, TheChatDisplaySelectsButTakesNoTyping)
{
    QWidget host;
    Ui::ClassHallForm ui;
    ui.setupUi(&host);
    // The widget must be shown so that setFocus takes effect and the key events go to the text
    // edit.
    host.show();
    ui.textEdit_MessageShow->setPlainText(QStringLiteral("你好 hello"));
    ui.textEdit_MessageShow->setFocus();
    // If the text edit accepted typing, "typed" would be inserted at the cursor; an unchanged text
    // shows that it takes no typing.
    QTest::keyClicks(ui.textEdit_MessageShow, QStringLiteral("typed"));
    EXPECT_EQ(ui.textEdit_MessageShow->toPlainText(), QStringLiteral("你好 hello"));
    EXPECT_TRUE(ui.textEdit_MessageShow->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(ui.textEdit_MessageShow->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    // Selection works through the API even though typing does not. selectedText returns the whole
    // plain text, since it is a single paragraph.
    ui.textEdit_MessageShow->selectAll();
    EXPECT_EQ(ui.textEdit_MessageShow->textCursor().selectedText(), QStringLiteral("你好 hello"));
}

} // namespace

#include "ClassHallFormUiTest.moc"
