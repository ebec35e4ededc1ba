// The search box: friends, classes and public courses, the two groups, the
// no-match row, rows made as the list scrolls, and what a row's double
// click opens.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/myTreeItem.h"
#include "CustomControls/myTreeWidget.h"
#include "Form/ChatForm.h"
#include "Form/ClassHallForm.h"
#include "UiShared/ClassSearchItem.h"
#include "LoginFormTestSupport.h"
#include "MainFormTestSupport.h"

namespace {

QList<ClassSearchItem *> rowsOf(myTreeItem *group)
{
    return entriesOf<ClassSearchItem>(group);
}

QString titleOf(myTreeItem *group)
{
    return group->findChild<QToolButton *>(QStringLiteral("toolButton"))->text();
}

// What the search page shows: each group's title and its rows' texts, or
// the plain item's text.
QStringList shownResults(MainForm &form)
{
    QStringList out;
    auto *list = child<myTreeWidget>(&form, "listWidget_search");
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        auto *group = qobject_cast<myTreeItem *>(list->itemWidget(item));
        if (!group) {
            out << item->text();
            continue;
        }
        out << QLatin1Char('[') + titleOf(group) + QLatin1Char(']');
        for (ClassSearchItem *row : rowsOf(group))
            out << row->text();
    }
    return out;
}

class MainFormSearchTest : public MainFormFriendImTest
{
protected:

    // The teacher's panel with its public courses loaded and the friends.
    std::unique_ptr<TestMainForm> teacherPanel(const std::vector<std::pair<std::string, std::string>> &cards)
    {
        if (!login(QStringLiteral("teacher")))
            return nullptr;
        auto form = makeForm();
        if (!waitUntil([&] { return session->searchClassroomList().size() == 11; }))
            return nullptr;
        std::list<std::string> accids;
        for (const auto &c : cards)
            accids.push_back(c.first);
        form->slot_GetFriendListCallBack(nim::kNIMResSuccess, accids);
        form->slot_GetUserNameCardCallBack(nameCards(cards));
        return form;
    }

    static void type(MainForm &form, const QString &text)
    {
        child<QLineEdit>(&form, "lineEdit_search")->setText(text);
    }
};

} // namespace

TEST_F(MainFormSearchTest, MatchesFriendsClassesAndPublicCoursesCaseSensitively)
{
    friends.aliases["acc1"] = "Ally";
    auto form = teacherPanel({{"acc1", "Alice"}, {"acc2", "Bob"}, {"acc3", "Python fan"}, {"acc4", "\xffZoe"}});
    ASSERT_TRUE(form);
    form->show();
    const QString none = QStringLiteral("没有找到相关信息,请尝试其他关键字");
    // The demo's first public course "摄影基础" has two classes.
    QStringList photo{QStringLiteral("[课程]")};
    for (const ClientProtocol::ClassroomIdentify &c : session->searchClassroomList())
        if (c.CourseName.contains(QStringLiteral("摄影")))
            photo << c.CourseName + QLatin1Char('-') + c.ClassName + QStringLiteral("班(公开课)");
    ASSERT_EQ(photo.size(), 3);

    struct Case {
        QString text;
        QStringList shown;
    };
    const std::vector<Case> table = {
        // A remark shows the nickname beside it, else the account does.
        {QStringLiteral("Ally"), {QStringLiteral("[好友]"), QStringLiteral("Ally(Alice)")}},
        {QStringLiteral("Bob"), {QStringLiteral("[好友]"), QStringLiteral("Bob(acc2)")}},
        {QStringLiteral("acc"),
         {QStringLiteral("[好友]"), QStringLiteral("Ally(Alice)"), QStringLiteral("Bob(acc2)"),
          QStringLiteral("Python fan(acc3)"), QChar(0xfffd) + QStringLiteral("Zoe(acc4)")}},
        // A name that is no valid UTF-8 is shown with its bad bytes replaced.
        {QStringLiteral("Zoe"), {QStringLiteral("[好友]"), QChar(0xfffd) + QStringLiteral("Zoe(acc4)")}},
        {QStringLiteral("bob"), {none}},
        {QStringLiteral("ALLY"), {none}},
        // A text across two fields of one friend is no match.
        {QStringLiteral("acc2") + QChar(0x1f) + QStringLiteral("Bob"), {none}},
        // Friends first, then the user's classes by power, then public ones.
        {QStringLiteral("Python"),
         {QStringLiteral("[好友]"), QStringLiteral("Python fan(acc3)"), QStringLiteral("[课程]"),
          QStringLiteral("Python 入门-一班(我的授课)")}},
        {QStringLiteral("英语"), {QStringLiteral("[课程]"), QStringLiteral("英语口语-三班(我的课程)")}},
        {QStringLiteral("摄影"), photo},
        {QStringLiteral("no such thing"), {none}},
    };
    auto *pages = child<QStackedWidget>(form.get(), "stackedWidget");
    for (const Case &c : table) {
        SCOPED_TRACE(c.text.toStdString());
        type(*form, c.text);
        EXPECT_EQ(shownResults(*form), c.shown);
        EXPECT_EQ(pages->currentIndex(), 1);
        EXPECT_TRUE(child<QToolButton>(form.get(), "toolButton_search")->isVisibleTo(form.get()));
        if (form->searchFriendGroupItem()) {
            EXPECT_TRUE(form->searchFriendGroupItem()->isOpen());
        }
        if (form->searchClassGroupItem()) {
            EXPECT_TRUE(form->searchClassGroupItem()->isOpen());
        }
    }

    // A public course's row has no picture; its time texts travel with it.
    type(*form, QStringLiteral("摄影"));
    ASSERT_EQ(form->searchPublicMatches().size(), 2);
    const ClientProtocol::ClassroomIdentify course = form->searchPublicMatches().at(0);
    EXPECT_TRUE(course.icon.isEmpty());
    EXPECT_EQ(course.startTime, session->searchClassroomList().at(0).startTime);
    EXPECT_EQ(course.userid, session->id());

    // The hint text and an empty box search nothing: the last results stay.
    for (const QString &text : {MainForm::kSearchHint, QString()}) {
        type(*form, text);
        EXPECT_EQ(shownResults(*form), photo);
    }
}

TEST_F(MainFormSearchTest, ADoubleClickedRowOpensTheChatOrEntersTheClass)
{
    auto form = teacherPanel({{"acc1", "Alice"}});
    ASSERT_TRUE(form);
    form->show();

    type(*form, QStringLiteral("Alice"));
    QList<ClassSearchItem *> rows = rowsOf(form->searchFriendGroupItem());
    ASSERT_EQ(rows.size(), 1);
    QTest::mouseDClick(rows.at(0), Qt::LeftButton);
    ChatForm *chat = form->chatWindow(QStringLiteral("acc1"));
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->friendInfo().nickname, QStringLiteral("Alice"));

    type(*form, QStringLiteral("英语"));
    rows = rowsOf(form->searchClassGroupItem());
    ASSERT_EQ(rows.size(), 1);
    server.clearReceived();
    QTest::mouseDClick(rows.at(0), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return form->classHallWindow() && form->classHallWindow()->isVisible(); }));
    EXPECT_EQ(form->classHallWindow()->classroom().ClassID, 1003);
    EXPECT_EQ(count("AccessLessonRequest"), 1);
}

// Hundreds of matches: the first rows at once, the rest as the list is
// scrolled down, in the order and with the texts of a full fill; a closed
// group lets the next group's rows be made.
TEST_F(MainFormSearchTest, RowsAreMadeAsTheListScrolls)
{
    std::vector<std::pair<std::string, std::string>> cards;
    QStringList expected{QStringLiteral("[好友]")};
    for (int i = 0; i < 120; ++i) {
        const std::string accid = "f" + std::to_string(1000 + i);
        cards.emplace_back(accid, "Friend " + std::to_string(i));
        expected << QStringLiteral("Friend %1(%2)").arg(i).arg(QString::fromStdString(accid));
    }
    expected << QStringLiteral("[课程]") << QStringLiteral("Python 入门-一班(我的授课)");
    auto form = teacherPanel(cards);
    ASSERT_TRUE(form);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), kEventDeadlineMs));

    // "n" matches every friend's nickname and the course "Python 入门".
    type(*form, QStringLiteral("n"));
    myTreeItem *friendGroup = form->searchFriendGroupItem();
    myTreeItem *classGroup = form->searchClassGroupItem();
    ASSERT_TRUE(friendGroup && classGroup);
    EXPECT_EQ(form->searchFriendMatches().size(), 120);
    const int first = form->searchRowsBuilt(friendGroup);
    EXPECT_GT(first, 10);
    EXPECT_LT(first, 60);
    EXPECT_EQ(form->searchRowsBuilt(classGroup), 0);

    // Closing the friends shows the course row.
    QTest::mouseClick(friendGroup->findChild<QToolButton *>(QStringLiteral("toolButton")), Qt::LeftButton);
    EXPECT_EQ(form->searchRowsBuilt(classGroup), 1);
    QTest::mouseClick(friendGroup->findChild<QToolButton *>(QStringLiteral("toolButton")), Qt::LeftButton);

    auto *list = child<myTreeWidget>(form.get(), "listWidget_search");
    QScrollBar *bar = list->verticalScrollBar();
    for (int i = 0; i < 2000 && form->searchRowsBuilt(friendGroup) < 120; ++i) {
        QCoreApplication::processEvents();
        bar->setValue(bar->maximum());
    }
    EXPECT_EQ(form->searchRowsBuilt(friendGroup), 120);
    EXPECT_EQ(shownResults(*form), expected);
}
