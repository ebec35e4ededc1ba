// The lesson window's member search box, class number, teacher's video,
// emoticons and screenshots.

#include "ClassHallChatSupport.h"

namespace {

using namespace classhall_chat;

// ---------------------------------------------------------------------------
// Member search, class number, teacher's video

TEST_F(ClassHallChatTest, MemberSearchPopup)
{
    ClassHallForm w(record(0, false, 1));
    w.show();
    auto *model = w.findChild<MemberListItemModel *>(QStringLiteral("memberModel"));
    ASSERT_NE(model, nullptr);
    for (int i = 0; i < 9; ++i) {
        MemberLsiItemStrcut m;
        // Each id needs more than 32 bits. For example, i = 0 gives 8589934592, and the first-id
        // check below expects that value back unchanged.
        m.userId = (qint64(1) << 33) + i;
        m.nickName = QStringLiteral("pupil%1").arg(i);
        m.onlineState = 1;
        m.accid = QStringLiteral("s%1").arg(i);
        model->addMember(m);
    }
    auto *search = child<QLineEdit>(w, "lineEdit_search");
    // The popup is found among the top-level windows, so the form has already made it by
    // construction, and it stays hidden until text is typed.
    FindMember *popup = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<FindMember *>(top))
            popup = f;
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->isVisible());

    // The window is made active before typing, so the focus and the key clicks have a window to go
    // to.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, kEventDeadlineMs));
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("pu"));
    EXPECT_TRUE(popup->isVisible());
    // All nine nicknames match "pu", yet the popup is expected to hold eight ids, the first being
    // the lowest one.
    EXPECT_EQ(popup->memberIds().size(), 8);
    EXPECT_EQ(popup->memberIds().first(), qint64(1) << 33);
    EXPECT_EQ(search->text(), QStringLiteral("pu"));
    // Showing the popup must leave the focus on the search box, so typing can go on there.
    EXPECT_EQ(QApplication::focusWidget(), search);
    EXPECT_TRUE(popup->isWatching());

    // With no match, the list still holds one row, the no-result line, and the popup shrinks to
    // that one-row height.
    search->setText(QStringLiteral("nobody"));
    auto *list = popup->findChild<QListWidget *>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("无群员搜索成果"));
    EXPECT_EQ(popup->height(), 44);

    // Clearing the text both hides the popup and ends its watching.
    search->clear();
    EXPECT_FALSE(popup->isVisible());
    EXPECT_FALSE(popup->isWatching());

    // A click outside hides it.
    search->setText(QStringLiteral("pupil1"));
    ASSERT_TRUE(popup->isVisible());
    // A press and release on the chat display, outside the popup, must hide it. waitUntil allows
    // the hide to arrive through a queued event.
    QTest::mousePress(display(w)->viewport(), Qt::LeftButton);
    QTest::mouseRelease(display(w)->viewport(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !popup->isVisible(); }));
}

TEST_F(ClassHallChatTest, ClassNumberHoverAndTeacherVideoFullScreen)
{
    ClassHallForm w(record(0, false, 1));
    w.show();
    auto *button = child<QPushButton>(w, "pushButton_classid");
    QHoverEvent enter(QEvent::HoverEnter, QPointF(1, 1), QPointF(-1, -1));
    // The hover events go straight to the button. The class number shows only while the pointer is
    // over it, and the text goes empty on leaving.
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(button->text(), QString::number(kClassId));
    QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(1, 1));
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(button->text(), QString());

    QWidget *video = child<QWidget>(w, "widget_student");
    // A double click turns the student video widget into a full-screen dialog. Escape puts it back
    // as a sub-window of the form.
    QTest::mouseDClick(video, Qt::LeftButton);
    EXPECT_EQ(video->windowType(), Qt::Dialog);
    EXPECT_TRUE(video->isFullScreen());
    QTest::keyClick(video, Qt::Key_Escape);
    EXPECT_EQ(video->windowType(), Qt::SubWindow);
    EXPECT_FALSE(video->isFullScreen());
    QTest::keyClick(video, Qt::Key_Escape); // not full screen: nothing changes
    EXPECT_EQ(video->windowType(), Qt::SubWindow);
    QTest::mouseDClick(video, Qt::LeftButton);
    EXPECT_TRUE(video->isFullScreen());
    // A second double click leaves full screen the same way Escape does.
    QTest::mouseDClick(video, Qt::LeftButton);
    EXPECT_EQ(video->windowType(), Qt::SubWindow);
}

// ---------------------------------------------------------------------------
// Emoticons and screenshots

TEST_F(ClassHallChatTest, EmoticonPickerAndScreenshotOverlay)
{
    ClassHallForm w(record(0, false, 1));
    w.show();
    // Collects every emoticon picker window that exists at call time, so the count shows whether
    // an old one was left behind.
    auto pickers = [] {
        QList<FaceForm *> out;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *f = qobject_cast<FaceForm *>(top))
                out << f;
        return out;
    };
    w.on_pushButton_Face_clicked();
    // A QPointer turns null once the object it tracks is destroyed. The check after the next click
    // therefore shows the old picker was deleted, not just hidden.
    QPointer<FaceForm> first = pickers().value(0);
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    // A new click replaces the picker.
    w.on_pushButton_Face_clicked();
    EXPECT_TRUE(first.isNull());
    ASSERT_EQ(pickers().size(), 1);
    FaceForm *picker = pickers().first();
    // Choosing an emoticon closes the picker and puts the emoticon into the input as an image
    // named by its resource path. Sending then turns it into an img tag inside the text message.
    picker->slot_imagePath(kFace);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(imageNames(input(w)->document()), QStringList{kFace});
    w.on_pushButton_send_clicked();
    EXPECT_EQ(log.linesOf("SendTextMsg"),
              std::vector<std::string>{"SendTextMsg " + std::to_string(kRoom) + " <img src=\"" + kFace.toStdString()
                                       + "\"/>"});

    // The overlay's saved file is written under "我" and sent as it is.
    FullScreenPixmap *overlay = nullptr;
    // The screenshot overlay is also made with the form. Emitting its save signal directly hands
    // the form a saved file path without taking a capture.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *o = qobject_cast<FullScreenPixmap *>(top))
            overlay = o;
    ASSERT_NE(overlay, nullptr);
    const QString shot = png(QStringLiteral("image/QXimage20260105090000.png"));
    emit overlay->signal_saveImagePath(shot);
    EXPECT_EQ(log.linesOf("SendImageMsg"),
              std::vector<std::string>{"SendImageMsg " + std::to_string(kRoom) + " " + shot.toStdString()});
    EXPECT_TRUE(imageNames(display(w)->document()).contains(QUrl::fromLocalFile(shot).toString()));
    // The overlay covers the desktop when it got a picture of it, else it
    // stays hidden.
    w.slot_cut();
    if (overlay->isVisible()) {
        // Covering the desktop means matching the virtual geometry that spans all screens.
        // slot_quit then hides the overlay, so the last check holds in both cases.
        EXPECT_EQ(overlay->size(), QGuiApplication::primaryScreen()->virtualGeometry().size());
        overlay->slot_quit();
    }
    EXPECT_FALSE(overlay->isVisible());
}

} // namespace
