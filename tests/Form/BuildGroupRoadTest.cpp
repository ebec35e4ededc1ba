// The group builder reached from the main panel: it lists the session's
// friends, and scrolling its lists to the end asks the server for nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QLineEdit>
#include <QScrollBar>

#include "Chat/BuildGroup.h"
#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/myTreeWidget.h"
#include "Form/ClassSearchItem.h"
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
    EXPECT_EQ(users->findChildren<ClassSearchItem *>().size(), 60);

    auto *search = dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_search"));
    search->setText(QStringLiteral("a"));
    auto *found = dialog->findChild<myTreeWidget *>(QStringLiteral("listWidget_findList"));
    QCoreApplication::processEvents();
    int bottoms = 0;
    for (myTreeWidget *list : {users, found}) {
        QObject::connect(list, &myTreeWidget::signal_reachedBottom, [&] { ++bottoms; });
        QScrollBar *bar = list->externalScrollBar();
        ASSERT_TRUE(bar);
        for (int i = 0; i < 3; ++i) {
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
        }
    }
    ASSERT_TRUE(barrier());
    EXPECT_EQ(count("PublicCourseClassRequest"), 0);
    RecordProperty("bottoms", bottoms);
}
