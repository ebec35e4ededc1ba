// The add-friend card: its form and a button that does nothing.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "Chat/AddItem.h"

TEST(AddItemTest, FormTextsAndAnInertButton)
{
    AddItem card;
    card.show();
    EXPECT_EQ(card.size(), QSize(198, 198));
    EXPECT_EQ(card.windowTitle(), QStringLiteral("AddItem"));
    EXPECT_EQ(card.findChild<QLabel *>(QStringLiteral("label_2"))->text(), QStringLiteral("TextLabel"));
    EXPECT_EQ(card.findChild<QLabel *>(QStringLiteral("label_3"))->text(), QStringLiteral("TextLabel"));
    EXPECT_EQ(card.findChild<QLabel *>(QStringLiteral("label_icon"))->size(), QSize(60, 60));
    auto *add = card.findChild<QPushButton *>(QStringLiteral("pushButton_add"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), QStringLiteral("加好友"));
    // The fixed rows stay at the top; extra height goes below the button.
    card.resize(198, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(card.findChild<QWidget *>(QStringLiteral("widget_button"))->geometry().top(), 150);
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_TRUE(card.isVisible());
}
