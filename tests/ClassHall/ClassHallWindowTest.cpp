// The lesson window's buttons and layout: compact and full layout, stay on
// top, theme, the pin's look, the not-started picture, the input's outer
// scroll bar, and a close asked for by a box.

#include "ClassHallTestSupport.h"

#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/MemberListItemModel.h"
#include "Form/PopupRegistry.h"
#include "support/GrabProbe.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>

#include <memory>

namespace {

using ClassHallWindowTest = ClassHallTest;

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Compact layout: 368 by 728 as minimum and base size, width capped at 368, and the max button,
// teacher stack and top area hidden. Full layout: 1098 by 728, no cap (16777215 is the Qt size
// limit), and the teacher stack shown rather than the student's. Either switch deletes an open
// notice through deleteLater, which is why the deletes are flushed before the check.
TEST_F(ClassHallWindowTest, CompactAndFullLayoutsSetTheirSizesAndDropTheNotice)
{
    ClassHallForm w(record(1, true, 0));
    w.show();

    w.slot_noticeShow();
    // The notice is found by its object name, so its creation by slot_noticeShow is checked as
    // well.
    QPointer<QWidget> notice = child<QWidget>(w, "NoticeForm");
    ASSERT_FALSE(notice.isNull());
    w.slot_resizeClassHall(true);
    flushDeletes();
    EXPECT_TRUE(notice.isNull());
    EXPECT_EQ(w.minimumSize(), QSize(368, 728));
    EXPECT_EQ(w.baseSize(), QSize(368, 728));
    EXPECT_EQ(w.maximumSize(), QSize(368, 16777215));
    EXPECT_FALSE(shown(w, "pushButton_max"));
    EXPECT_FALSE(shown(w, "stackedWidget_teacher"));
    EXPECT_FALSE(shown(w, "widget_topShow"));

    w.slot_noticeShow();
    notice = child<QWidget>(w, "NoticeForm");
    ASSERT_FALSE(notice.isNull());
    w.slot_resizeClassHall(false);
    flushDeletes();
    EXPECT_TRUE(notice.isNull());
    EXPECT_EQ(w.minimumSize(), QSize(1098, 728));
    EXPECT_EQ(w.baseSize(), QSize(1098, 728));
    EXPECT_EQ(w.maximumSize(), QSize(16777215, 16777215));
    EXPECT_TRUE(shown(w, "pushButton_max"));
    EXPECT_TRUE(shown(w, "stackedWidget_teacher"));
    EXPECT_FALSE(shown(w, "stackedWidget_student"));
}

// Each of the 200 popups is registered twice and then deleted, some at once and some later; once
// the deletes are flushed, the registry holds only its own entries, so neither duplicates nor
// deleted popups stay behind. Two popups still alive are then deleted together with the window.
TEST_F(ClassHallWindowTest, PopupsGoneDuringTheLessonLeaveItsListAndTheRestGoWithIt)
{
    auto w = std::make_unique<ClassHallForm>(record(1, true, 1));
    auto *registry = w->findChild<PopupRegistry *>(QStringLiteral("popupRegistry"));
    ASSERT_NE(registry, nullptr);
    const int own = registry->size(); // the screenshot overlay
    for (int i = 0; i < 200; ++i) {
        auto *popup = new QWidget;
        w->registerPopup(popup);
        // The second registration must not add a second entry, or the size check after the flush
        // would fail.
        w->registerPopup(popup);
        // Odd i, such as 1, deletes at once; even i, such as 0, defers the delete until
        // flushDeletes, so both ways of going away are covered.
        if (i % 2)
            delete popup;
        else
            popup->deleteLater();
    }
    flushDeletes();
    EXPECT_EQ(registry->size(), own);
    QPointer<QWidget> first = new QWidget;
    QPointer<QWidget> second = new QWidget;
    w->registerPopup(first);
    w->registerPopup(second);
    EXPECT_EQ(registry->size(), own + 2);
    // Destroying the window deletes the parentless popups still in its registry, which both
    // QPointers then show.
    w.reset();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
}

TEST_F(ClassHallWindowTest, StayOnTopAndThemeColour)
{
    ClassHallForm w(record(0, false, 0));
    w.show();
    // Switching on, off, on and off checks that each rebuild of the flags keeps the frameless and
    // minimize hints. Setting window flags hides a Qt widget, so the window also has to be shown
    // again each time.
    for (bool onTop : {true, false, true, false}) {
        w.on_checkBox_Sticky_clicked(onTop);
        const Qt::WindowFlags flags = w.windowFlags();
        EXPECT_EQ(bool(flags & Qt::WindowStaysOnTopHint), onTop);
        EXPECT_TRUE(flags & Qt::FramelessWindowHint);
        EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_TRUE(w.isVisible());
    }
    // The colour ends up in the head's style sheet, together with its top corner radii.
    w.slot_changeThemeColor(QStringLiteral("#123456"));
    EXPECT_EQ(child<QWidget>(w, "widget_head")->styleSheet(),
              QStringLiteral("QWidget#widget_head{background:#123456;border-top-left-radius:2px;"
                             "border-top-right-radius:2px;}"));
}

// The pin keeps the form's text "CheckBox", yet only its picture shows in the
// head: the window looks the same with the text taken away, pinned or not.
TEST_F(ClassHallWindowTest, ThePinShowsItsPictureAndNeverItsText)
{
    ClassHallForm w(record(1, true, 0));
    w.show();
    // The window must be exposed before grabbing, or the shots may be blank.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, kEventDeadlineMs));
    auto *pin = child<QCheckBox>(w, "checkBox_Sticky");
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->text(), QStringLiteral("CheckBox"));
    // A rectangle in the window's coordinates, since it is also passed to w.grab, which takes the
    // window's own coordinates.
    const QRect box = grabprobe::rectIn(&w, pin);
    const QString dir = QStringLiteral(QX_TEST_BINARY_DIR "/test-artefacts");
    QDir().mkpath(dir);
    for (bool pinned : {false, true}) {
        SCOPED_TRACE(pinned ? "pinned" : "not pinned");
        pin->setChecked(pinned);
        const QImage shot = w.grab().toImage();
        // More than 40 by grabprobe::inkIn's measure inside the pin's rectangle, pinned or not.
        EXPECT_GT(grabprobe::inkIn(shot, box), 40) << "the pin's picture shows";
        if (!pinned) {
            const QWidget *head = child<QWidget>(w, "widget_head");
            // Only the unpinned pass saves the head as an artefact file.
            EXPECT_TRUE(shot.copy(grabprobe::rectIn(&w, head)).save(dir + QStringLiteral("/ClassHallHead.png")));
        }
        // The pin's area is grabbed with its text removed and again with the text restored; equal
        // images mean the text draws no pixels.
        pin->setText(QString());
        const QImage bare = w.grab(box).toImage();
        pin->setText(QStringLiteral("CheckBox"));
        EXPECT_TRUE(w.grab(box).toImage() == bare) << "a text shows beside the pin";
    }
}

// The link goes both ways: the outer bar takes the inner's range and value, and moving the outer
// bar moves the inner one.
TEST_F(ClassHallWindowTest, TheOuterScrollBarMirrorsTheInputs)
{
    ClassHallForm w(record(0, false, 0));
    QScrollBar *inner = child<QTextEdit>(w, "textEdit_information")->verticalScrollBar();
    QScrollBar *outer = child<QScrollBar>(w, "verticalScrollBar");
    inner->setRange(0, 50);
    inner->setValue(20);
    EXPECT_EQ(outer->minimum(), 0);
    EXPECT_EQ(outer->maximum(), 50);
    EXPECT_EQ(outer->value(), 20);
    outer->setValue(35);
    EXPECT_EQ(inner->value(), 35);
}

TEST_F(ClassHallWindowTest, ABoxThatClosesTheWindowClosesItOnceAfterItsSlotReturned)
{
    // Owned as the main window owns it: deleted later from its own close signal.
    QPointer<ClassHallForm> w = new ClassHallForm(record(0, false, 0));
    w->show();
    int closes = 0;
    QObject::connect(w.data(), &ClassHallForm::signal_close, [&] {
        ++closes;
        w->hide();
        w->deleteLater();
    });
    auto *box = new BaseTipWidget(nullptr);
    QObject::connect(box, &BaseTipWidget::signal_okClicked, w.data(), &ClassHallForm::slot_requestClose);
    box->show();
    box->findChild<QPushButton *>(QStringLiteral("pushButton_ok"))->click();
    box->findChild<QPushButton *>(QStringLiteral("pushButton_ok"))->click();
    // Two OK presses call slot_requestClose twice, yet nothing is emitted while the slots run, so
    // the close is deferred until the event loop turns.
    EXPECT_EQ(closes, 0);
    QCoreApplication::processEvents();
    flushDeletes();
    // One close for two requests, and the window's deleteLater completes once the deletes are
    // flushed.
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(w.isNull());
    delete box;
}

} // namespace

namespace {

TEST_F(ClassHallWindowTest, TheMemberListShowsItsModelSortedByMemberTypeGreatestFirst)
{
    ClassHallForm w(record(0, false, 0));
    auto *view = child<QListView>(w, "listView_member");
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(view->model());
    ASSERT_NE(proxy, nullptr);
    // The view shows a sorting proxy over the member model: this role, column 0 and descending
    // order.
    EXPECT_EQ(proxy->sortRole(), 259);
    EXPECT_EQ(proxy->sortColumn(), 0);
    EXPECT_EQ(proxy->sortOrder(), Qt::DescendingOrder);
    EXPECT_NE(qobject_cast<MemberListItemModel *>(proxy->sourceModel()), nullptr);
}

// The picture as drawn on a plain background.
QImage laidOn(const QImage &picture, QRgb background)
{
    // Filled and opaque, so any translucent pixels blend onto the background as they would in the
    // window's grab.
    QImage out(picture.size(), QImage::Format_RGB32);
    out.fill(background);
    QPainter(&out).drawImage(0, 0, picture);
    return out;
}

// The smallest rectangle holding every pixel of the area that stands out
// from the background, faint shadows included.
QRect inkBounds(const QImage &image, const QRect &area, QRgb background)
{
    // Starts empty and grows as the union of each differing pixel; it stays empty when nothing in
    // the area stands out.
    QRect ink;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (grabprobe::differs(image.pixel(x, y), background, 8))
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// Before the lesson each side shows the status picture in a box of the
// picture's own size: the grab holds every pixel of the picture (its rounded
// bottom corners too) at the default size and at the smallest height, and the
// caption lies below it with a gap.
TEST_F(ClassHallWindowTest, TheNotStartedPictureShowsWholeAboveItsCaption)
{
    struct Side
    {
        const char *name;
        int power;
        const char *box;
        const char *caption;
    };
    // The student and teacher sides use differently named box and caption widgets for the same
    // picture.
    const Side sides[] = {{"student", 0, "checkBox_classing_2", "label_Msg_2"},
                          {"teacher", 1, "checkBox_classing", "label_Msg"}};
    const QImage picture(QStringLiteral(":/ClassStatus/Resources/ClassHall/ClassStatus/Class_is_over.png"));
    ASSERT_FALSE(picture.isNull());
    const QString dir = QStringLiteral(QX_TEST_BINARY_DIR "/test-artefacts");
    QDir().mkpath(dir);

    for (const Side &side : sides) {
        SCOPED_TRACE(side.name);
        ClassHallForm w(record(side.power, side.power == 1, 0));
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, kEventDeadlineMs));
        EXPECT_EQ(child<QLabel>(w, "label_teacherName")->text(), QStringLiteral("暂未上课"));
        // A student window before the lesson shows page 1 of its stack.
        if (side.power != 1) {
            EXPECT_EQ(child<QStackedWidget>(w, "stackedWidget_student")->currentIndex(), 1);
        }
        auto *box = child<QCheckBox>(w, side.box);
        auto *caption = child<QLabel>(w, side.caption);
        ASSERT_TRUE(box && caption);
        ASSERT_TRUE(box->isVisibleTo(&w) && caption->isVisibleTo(&w));

        // Checked at the default size and again at the smallest height the window allows.
        for (const QSize size : {w.size(), QSize(w.width(), w.minimumHeight())}) {
            SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
            w.resize(size);
            QCoreApplication::processEvents();
            const QImage shot = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_TRUE(shot.save(dir + QStringLiteral("/ClassHallNotStarted-%1-%2.png")
                                            .arg(QLatin1String(side.name))
                                            .arg(size.height())));
            const QRect boxRect = grabprobe::rectIn(&w, box);
            // The background is taken as the colour most common in the box, and the picture is
            // laid on that colour to get the expected pixels.
            const QRgb background = grabprobe::commonColour(shot, boxRect);
            const QImage want = laidOn(picture, background);
            const QRect wantInk = inkBounds(want, want.rect(), background);
            const QRect shotInk = inkBounds(shot, boxRect, background);
            ASSERT_FALSE(wantInk.isEmpty());
            ASSERT_FALSE(shotInk.isEmpty()) << "no picture drawn";
            // Where the picture lies: its ink begins where the grab's does.
            const QPoint origin = shotInk.topLeft() - wantInk.topLeft();
            EXPECT_TRUE(boxRect.contains(QRect(origin, picture.size())));

            // Every pixel of the picture is in the grab, row by row from the top.
            int wrong = 0;
            int wholeRows = 0;
            // wholeRows counts only the unbroken run of correct rows from the top: with rows 0 to
            // 9 right and row 10 wrong it stays 10, even when later rows are right.
            for (int y = 0; y < want.height(); ++y) {
                int wrongInRow = 0;
                for (int x = 0; x < want.width(); ++x) {
                    const QPoint at = origin + QPoint(x, y);
                    // A pixel that falls outside the grab counts as wrong, so a clipped picture
                    // fails.
                    if (!shot.rect().contains(at) || grabprobe::differs(shot.pixel(at), want.pixel(x, y), 8))
                        ++wrongInRow;
                }
                wrong += wrongInRow;
                if (wrongInRow == 0 && wholeRows == y)
                    ++wholeRows;
            }
            EXPECT_EQ(wrong, 0) << "the first " << wholeRows << " of the picture's " << want.height()
                                << " rows show";

            const QRect captionRect = grabprobe::rectIn(&w, caption);
            // bottom() + 1 is the first row below the picture's ink, so the caption must start
            // past it, leaving at least one clear row between them.
            EXPECT_GT(captionRect.top(), wantInk.translated(origin).bottom() + 1)
                << "the caption touches the picture";
            EXPECT_GT(grabprobe::inkIn(shot, captionRect), 0) << "the caption shows";
        }
    }
}

} // namespace
