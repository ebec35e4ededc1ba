// The group builder reached from the main panel: it lists the session's
// friends, and scrolling its lists to the end asks the server for nothing;
// neither does scrolling the group chat window's member list.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QScrollBar>
#include <QStackedWidget>

#include "Chat/BuildGroup.h"
#include "Chat/GroupFrom.h"
#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/myTreeWidget.h"
#include "UiShared/ClassSearchItem.h"
#include "LoginFormTestSupport.h"
#include "MainFormTestSupport.h"

using BuildGroupRoadTest = MainFormTest;

TEST_F(BuildGroupRoadTest, FriendsShownAndScrollingSendsNoRequest)
{
    ASSERT_TRUE(login(QStringLiteral("student")));
    auto form = makeForm();
    FriendinfoList friends;
    for (int i = 0; i < 60; ++i)
        friends.append({QString(), QStringLiteral("n%1").arg(i), QString(), QStringLiteral("a%1").arg(i), QString()});
    session->setFriendList(friends);
    ASSERT_TRUE(barrier());
    server.clearReceived();

    form->slot_showBuildGroupFrom();
    QPointer<BuildGroup> dialog = form->buildGroupWindow();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    auto *users = dialog->findChild<myTreeWidget *>(QStringLiteral("listWidget_userList"));
    ASSERT_TRUE(users);
    // What the list shows and a page more at once; the rest as it scrolls.
    const int first = users->findChildren<ClassSearchItem *>().size();
    EXPECT_GE(first, 13);
    EXPECT_LT(first, 60);

    int bottoms = 0;
    auto scrollToEnd = [&](myTreeWidget *list) {
        QObject::connect(list, &myTreeWidget::signal_reachedBottom, [&] { ++bottoms; });
        QScrollBar *bar = list->externalScrollBar();
        for (int i = 0; i < 50; ++i) {
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
        }
    };
    auto rowTexts = [](myTreeWidget *list) {
        QStringList texts;
        for (ClassSearchItem *row : list->findChildren<ClassSearchItem *>())
            texts << row->text();
        return texts;
    };
    QStringList all;
    for (int i = 0; i < 60; ++i)
        all << QStringLiteral("n%1(a%1)").arg(i);

    QCoreApplication::processEvents();
    scrollToEnd(users);
    EXPECT_EQ(rowTexts(users), all);
    auto *search = dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_search"));
    search->setText(QStringLiteral("a"));
    auto *found = dialog->findChild<myTreeWidget *>(QStringLiteral("listWidget_findList"));
    QCoreApplication::processEvents();
    EXPECT_LT(rowTexts(found).size(), 60);
    scrollToEnd(found);
    EXPECT_EQ(rowTexts(found), all);
    EXPECT_GT(bottoms, 0) << "the lists never reached their ends";
    ASSERT_TRUE(barrier());
    EXPECT_EQ(count("PublicCourseClassRequest"), 0);
}

TEST_F(BuildGroupRoadTest, GroupChatMemberListScrolledToItsEndSendsNoRequest)
{
    ASSERT_TRUE(login(QStringLiteral("student")));
    auto form = makeForm();
    ASSERT_TRUE(barrier());
    server.clearReceived();

    GroupFrom window;
    window.show();
    auto *members = window.findChild<myTreeWidget *>(QStringLiteral("listWidget"));
    ASSERT_TRUE(members);
    // The member list's page, brought into view so that the list lays out.
    window.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"))->setCurrentWidget(
        window.findChild<QWidget *>(QStringLiteral("page_3")));
    // Rows enough to scroll: the list must really land on its end.
    for (int i = 0; i < 60; ++i)
        new QListWidgetItem(QStringLiteral("member %1").arg(i), members);
    QCoreApplication::processEvents();
    int bottoms = 0;
    QObject::connect(members, &myTreeWidget::signal_reachedBottom, [&] { ++bottoms; });
    QScrollBar *bar = members->externalScrollBar();
    ASSERT_GT(members->verticalScrollBar()->maximum(), 0);
    for (int i = 0; i < 200 && bottoms == 0; ++i) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    EXPECT_GT(bottoms, 0) << "the list never reached its end";
    ASSERT_TRUE(barrier());
    EXPECT_EQ(count("PublicCourseClassRequest"), 0);
}
