/*
 * Builds the emoticon popup around one FaceItemsWidget, set as the only item of a list widget. The
 * popup closes when an emoticon is picked, on its close button, when the application stops being
 * active, and on an outside press that OutsideClickWatcher reports. It registers with the watcher
 * while shown and unregisters on hide and on destruction. openFor is the path callers take: it
 * deletes the previous popup, creates a parentless one and places it with facePopupPos.
 */
#include "Form/FaceForm.h"

#include <QApplication>
#include <QCursor>
#include <QListWidget>

#include "CustomControls/NoFocusDelegate.h"
#include "CustomControls/OutsideClickWatcher.h"
#include "UiShared/FaceItemsWidget.h"
#include "ui_FaceForm.h"
#include "CustomControls/DesktopCompositing.h"

namespace {

// The gap the windows keep between the popup's bottom and their own.
const int kBottomGap = 48;

} // namespace

QPoint facePopupPos(const QPoint &buttonTopLeft, const QSize &popupSize, const QRect &windowGeometry,
                    int rightPanelWidth)
{
    // Example: a button at x 300 with a 400-wide popup gives 300 - 400 <= 0, so the popup goes to
    // x -8 with its bottom at the button's top. Otherwise, a window at (100, 100) sized 1000 by
    // 700, with a 200-wide panel and a 400 by 300 popup, gives x 100 + 1000 - 200 - 400 = 500 and
    // y 100 + 700 - 300 - 48 = 452.
    if (buttonTopLeft.x() - popupSize.width() <= 0)
        return QPoint(-8, buttonTopLeft.y() - popupSize.height());
    return QPoint(windowGeometry.x() + windowGeometry.width() - rightPanelWidth - popupSize.width(),
                  windowGeometry.y() + windowGeometry.height() - popupSize.height() - kBottomGap);
}

FaceForm::FaceForm(QWidget *parent)
    : BaseWidget(parent)
    , ui(new Ui::FaceForm)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    setTranslucentIfComposited(this);

    auto *item = new QListWidgetItem(ui->listWidget);
    m_items = new FaceItemsWidget(this);
    // The single list item takes the grid's own size, so the whole grid sits in one row.
    item->setSizeHint(m_items->size());
    ui->listWidget->setItemWidget(item, m_items);
    ui->listWidget->setFocusPolicy(Qt::NoFocus);
    ui->listWidget->setItemDelegate(new NoFocusDelegate(this, false, true));

    connect(ui->pushButton_close, &QPushButton::clicked, this, &FaceForm::close);
    connect(m_items, &FaceItemsWidget::signal_senderImagePath, this, &FaceForm::slot_imagePath);
    // Switching to another program leaves no picker over the chat.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && isVisible())
            close();
    });
}

FaceForm::~FaceForm()
{
    // A popup deleted while shown never reaches FaceForm::hideEvent, because virtual calls during
    // destruction go to the base class; so the watcher entry is dropped here too.
    OutsideClickWatcher::instance()->remove(this);
    delete ui;
}

FaceForm *FaceForm::openFor(QPointer<FaceForm> &member, const QWidget *button, const QWidget *window,
                            int rightPanelWidth)
{
    // Deleting a null QPointer's data does nothing. The earlier popup goes whether it is visible
    // or hidden.
    delete member.data();
    auto *popup = new FaceForm(nullptr);
    member = popup;
    // The popup is top-level, so it is placed in screen coordinates: the button's global top-left
    // and the window's geometry.
    popup->move(facePopupPos(button->mapToGlobal(QPoint(0, 0)), popup->size(), window->geometry(), rightPanelWidth));
    popup->show();
    return popup;
}

void FaceForm::slot_imagePath(QString path)
{
    emit signal_imagePath(path);
    close();
}

void FaceForm::showEvent(QShowEvent *event)
{
    BaseWidget::showEvent(event);
    OutsideClickWatcher::instance()->add(this);
}

void FaceForm::hideEvent(QHideEvent *event)
{
    OutsideClickWatcher::instance()->remove(this);
    BaseWidget::hideEvent(event);
}

bool FaceForm::event(QEvent *event)
{
    if (event->type() == OutsideClickWatcher::noticeType()) {
        OutsideClickWatcher::instance()->noticeHandled(this);
        // The notice is acknowledged before the check. A press inside the popup's frame leaves it
        // open, and returning true keeps the event from the base class either way.
        if (isVisible() && !frameGeometry().contains(QCursor::pos()))
            close();
        return true;
    }
    return BaseWidget::event(event);
}
