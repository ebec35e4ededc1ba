// The lesson window's buttons and layout: compact and full layout, stay on
// top, theme, the pin's look, the input's outer scroll bar, and a close asked
// for by a box.

#include "ClassHallTestSupport.h"

#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/MemberListItemModel.h"
#include "Form/PopupRegistry.h"
#include "support/GrabProbe.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include <memory>

namespace {

using ClassHallWindowTest = ClassHallTest;

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ClassHallWindowTest, CompactAndFullLayoutsSetTheirSizesAndDropTheNotice)
{
    ClassHallForm w(record(1, true, 0));
    w.show();

    w.slot_noticeShow();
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

TEST_F(ClassHallWindowTest, PopupsGoneDuringTheLessonLeaveItsListAndTheRestGoWithIt)
{
    auto w = std::make_unique<ClassHallForm>(record(1, true, 1));
    auto *registry = w->findChild<PopupRegistry *>(QStringLiteral("popupRegistry"));
    ASSERT_NE(registry, nullptr);
    const int own = registry->size(); // the screenshot overlay
    for (int i = 0; i < 200; ++i) {
        auto *popup = new QWidget;
        w->registerPopup(popup);
        w->registerPopup(popup);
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
    w.reset();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
}

TEST_F(ClassHallWindowTest, StayOnTopAndThemeColour)
{
    ClassHallForm w(record(0, false, 0));
    w.show();
    for (bool onTop : {true, false, true, false}) {
        w.on_checkBox_Sticky_clicked(onTop);
        const Qt::WindowFlags flags = w.windowFlags();
        EXPECT_EQ(bool(flags & Qt::WindowStaysOnTopHint), onTop);
        EXPECT_TRUE(flags & Qt::FramelessWindowHint);
        EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_TRUE(w.isVisible());
    }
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto *pin = child<QCheckBox>(w, "checkBox_Sticky");
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->text(), QStringLiteral("CheckBox"));
    const QRect box = grabprobe::rectIn(&w, pin);
    const QString dir = QStringLiteral(QX_TEST_BINARY_DIR "/test-artefacts");
    QDir().mkpath(dir);
    for (bool pinned : {false, true}) {
        SCOPED_TRACE(pinned ? "pinned" : "not pinned");
        pin->setChecked(pinned);
        const QImage shot = w.grab().toImage();
        EXPECT_GT(grabprobe::inkIn(shot, box), 40) << "the pin's picture shows";
        if (!pinned) {
            const QWidget *head = child<QWidget>(w, "widget_head");
            EXPECT_TRUE(shot.copy(grabprobe::rectIn(&w, head)).save(dir + QStringLiteral("/ClassHallHead.png")));
        }
        pin->setText(QString());
        const QImage bare = w.grab(box).toImage();
        pin->setText(QStringLiteral("CheckBox"));
        EXPECT_TRUE(w.grab(box).toImage() == bare) << "a text shows beside the pin";
    }
}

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
    EXPECT_EQ(closes, 0);
    QCoreApplication::processEvents();
    flushDeletes();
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
    EXPECT_EQ(proxy->sortRole(), 259);
    EXPECT_EQ(proxy->sortColumn(), 0);
    EXPECT_EQ(proxy->sortOrder(), Qt::DescendingOrder);
    EXPECT_NE(qobject_cast<MemberListItemModel *>(proxy->sourceModel()), nullptr);
}

} // namespace
