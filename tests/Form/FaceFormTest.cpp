// The emoticon picker: the grid's paths by index, a pick, the ways it closes
// without one, and where its callers put it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCursor>
#include <QGridLayout>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "CustomControls/BaseWidget.h"
#include "Form/FaceForm.h"
#include "UiShared/FaceItemsWidget.h"
#include "LoginFormTestSupport.h"

namespace {

// The first half checks the popup's fixed frame and the grid's layout and resources; the second
// clicks four buttons and checks the path each one emits.
TEST(FaceFormTest, GridOfFiftyFourLoadablePictures)
{
    FaceForm popup;
    EXPECT_EQ(popup.size(), QSize(340, 306));
    EXPECT_EQ(popup.minimumSize(), popup.maximumSize());
    // Masking with both flags and comparing with both requires each flag to be set; a popup
    // missing either one fails.
    EXPECT_EQ(popup.windowFlags() & (Qt::Popup | Qt::FramelessWindowHint), Qt::Popup | Qt::FramelessWindowHint);
    EXPECT_TRUE(popup.testAttribute(Qt::WA_TranslucentBackground));
    auto *list = popup.findChild<QListWidget *>(QStringLiteral("listWidget"));
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->itemWidget(list->item(0)), popup.items());
    // The list holds a single item whose widget is the grid itself, sized 297x198 inside the
    // 340x306 popup.
    EXPECT_EQ(list->item(0)->sizeHint(), QSize(297, 198));
    // The header is a window of its own that never shows.
    auto *header = popup.findChild<BaseWidget *>(QStringLiteral("widget"));
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->isWindow());

    FaceItemsWidget *grid = popup.items();
    QButtonGroup *group = grid->buttonGroup();
    EXPECT_EQ(group->parent(), grid);
    // Button ids and path indexes must match one to one: 54 buttons, 54 paths.
    ASSERT_EQ(group->buttons().size(), 54);
    ASSERT_EQ(grid->paths().size(), 54);
    // The code list holds "/lh" twice, so a code does not name a single picture.
    EXPECT_EQ(grid->codes().count(QStringLiteral("/lh")), 2);
    auto *layout = qobject_cast<QGridLayout *>(grid->findChild<QWidget *>(QStringLiteral("widget_total"))->layout());
    ASSERT_NE(layout, nullptr);
    // Button id i must sit at row i/9, column i%9, which is 9 columns by 6 rows; id 53 gives row
    // 5, column 8.
    for (int i = 0; i < 54; ++i) {
        QAbstractButton *button = group->button(i);
        ASSERT_NE(button, nullptr) << i;
        int row = -1, column = -1, rs = 0, cs = 0;
        layout->getItemPosition(layout->indexOf(button), &row, &column, &rs, &cs);
        EXPECT_EQ(row, i / 9) << i;
        EXPECT_EQ(column, i % 9) << i;
        EXPECT_EQ(button->iconSize(), QSize(24, 24));
        // Each path must load as an image, so a wrong resource name fails here.
        EXPECT_FALSE(QPixmap(grid->paths().at(i)).isNull()) << grid->paths().at(i).toStdString();
    }

    // The chosen indexes are the first button, one inside the first row, the first of the second
    // row (9 gives row 1, column 0) and the last.
    const struct {
        int index;
        const char *path;
    } picks[] = {{0, ":/Face/Resources/Face/smile.jpg"},
                 {4, ":/Face/Resources/Face/long tongue.jpg"},
                 {9, ":/Face/Resources/Face/crying laughter.jpg"},
                 {53, ":/Face/Resources/Face/airplane.jpg"}};
    for (const auto &p : picks) {
        // Each pick uses a fresh, shown picker, so the hide check after the click belongs to that
        // pick alone.
        FaceForm picker;
        picker.show();
        QSignalSpy spy(&picker, &FaceForm::signal_imagePath);
        picker.items()->buttonGroup()->button(p.index)->click();
        ASSERT_EQ(spy.count(), 1) << p.index;
        EXPECT_EQ(spy.at(0).at(0).toString(), QString::fromUtf8(p.path));
        // A pick emits exactly once and hides the popup.
        EXPECT_FALSE(picker.isVisible());
    }
}

// Way 0 presses on another window, way 1 presses Escape, and way 2 reports the application
// inactive.
TEST(FaceFormTest, OutsidePressEscapeAndLeavingCloseWithoutAPick)
{
    QWidget elsewhere;
    // The popup at 0,0 ends at 340,306, so a press at 650,650 lands on this widget and outside the
    // popup.
    elsewhere.setGeometry(600, 600, 100, 100);
    elsewhere.show();
    for (int way = 0; way < 3; ++way) {
        // A QPointer shows whether closing deleted the popup; the test deletes it itself at the
        // end of each pass.
        QPointer<FaceForm> popup = new FaceForm;
        popup->move(0, 0);
        popup->show();
        QSignalSpy spy(popup.data(), &FaceForm::signal_imagePath);
        if (way == 0) {
            QCursor::setPos(650, 650);
            QTest::mouseClick(&elsewhere, Qt::LeftButton);
        } else if (way == 1) {
            QTest::keyClick(popup.data(), Qt::Key_Escape);
        } else {
            // The cursor rests inside the popup, so only the state change can explain the close.
            QCursor::setPos(popup->geometry().center());
            // As the window system reports a switch to another program.
            emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        }
        // The close may pass through the event loop, hence the wait.
        EXPECT_TRUE(waitUntil([&] { return !popup->isVisible(); })) << way;
        EXPECT_EQ(spy.count(), 0);
        EXPECT_FALSE(popup.isNull()) << "closing only hides";
        delete popup.data();
    }
    // The application is reported active again so later tests do not start inactive.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
}

TEST(FaceFormTest, PlacementAndOneLivePopupPerCaller)
{
    const QSize popup(340, 306);
    const QRect window(100, 50, 800, 600);
    const struct {
        QPoint button;
        QPoint expected;
    } cases[] = {
        {QPoint(340, 500), QPoint(-8, 500 - 306)},                       // not room on the left
        {QPoint(20, 400), QPoint(-8, 400 - 306)},
        {QPoint(341, 500), QPoint(100 + 800 - 200 - 340, 50 + 600 - 306 - 48)},
    };
    // Button x up to 340 gives x -8 and y = button y - 306, e.g. 340 gives (-8, 194). At 341 the
    // popup is placed from the window: x = 900 - 200 - 340 = 360, y = 650 - 306 - 48 = 296.
    for (const auto &c : cases)
        EXPECT_EQ(facePopupPos(c.button, popup, window, 200), c.expected) << c.button.x();

    QWidget caller;
    caller.setGeometry(100, 50, 800, 600);
    auto *button = new QPushButton(&caller);
    button->move(500, 500);
    caller.show();
    QPointer<FaceForm> member;
    // openFor returns the new popup and also stores it in the caller's QPointer.
    QPointer<FaceForm> first = FaceForm::openFor(member, button, &caller, 200);
    EXPECT_TRUE(first->isVisible());
    // The placement uses the button's global top-left and the caller's geometry.
    EXPECT_EQ(first->pos(), facePopupPos(button->mapToGlobal(QPoint(0, 0)), first->size(), caller.geometry(), 200));
    // A second open for the same slot deletes the first popup, so the QPointer to it becomes null.
    FaceForm::openFor(member, button, &caller, 200);
    EXPECT_TRUE(first.isNull());
    EXPECT_FALSE(member.isNull());
    // Only one FaceForm may be left among the top-level widgets.
    int alive = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        alive += qobject_cast<FaceForm *>(w) ? 1 : 0;
    EXPECT_EQ(alive, 1);
    delete member.data();
}

} // namespace

// Pictures of the five windows of the IM side for a look by eye, next to the
// other windows' grabs in the build tree.
#include <QDir>

#include "Form/AddFriend.h"
#include "Form/MsgVeirfy.h"
#include "Form/PersonalDataForm.h"
#include "Form/ShowImage.h"
#include "support/GrabProbe.h"

namespace {

TEST(ImWindowsLookTest, GrabsOfTheFiveWindows)
{
    // The build directory's macro joins the literal, and mkpath creates the folder if it is
    // missing.
    const QString dir = QStringLiteral(QX_TEST_BINARY_DIR "/test-artefacts");
    QDir().mkpath(dir);
    AddFriend add(QStringLiteral("陌生人"), QStringLiteral("100009"));
    MsgVeirfy box;
    PersonalDataForm profile(QStringLiteral("nobody-known"));
    FaceForm picker;
    // The viewer is reached through GetInstance and is given a picture before the grab.
    ShowImage *viewer = ShowImage::GetInstance();
    viewer->showImage(QStringLiteral(":/Face/Resources/Face/smile.jpg"));
    // Each picture must show these children drawn: the name, the unread
    // count, the default head picture, the emoticons, the picture itself.
    const struct {
        QWidget *window;
        const char *name;
        const char *shown;
    } windows[] = {{&add, "AddFriend", "label_nick"},
                   {&box, "MsgVeirfy", "label_MsgVerify"},
                   {&profile, "PersonalDataForm", "label_headImage"},
                   {&picker, "FaceForm", "listWidget"},
                   {viewer, "ShowImage", "TextEdit_ShowImage"}};
    for (const auto &w : windows) {
        SCOPED_TRACE(w.name);
        w.window->show();
        // Waiting for exposure means the window has really been shown before it is grabbed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window, kEventDeadlineMs));
        const QImage shot = w.window->grab().toImage();
        EXPECT_EQ(shot.size(), w.window->size());
        EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + QLatin1String(w.name) + QStringLiteral(".png")));
        auto *child = w.window->findChild<QWidget *>(QLatin1String(w.shown));
        ASSERT_NE(child, nullptr) << w.shown;
        // grabprobe::inkIn must report more than 10 for the named child in the shot, so a blank
        // child fails even when the grab saves.
        EXPECT_GT(grabprobe::inkIn(shot, w.window, child), 10) << w.shown;
        w.window->hide();
    }
}

} // namespace
