// The main panel's tray, menus, minimise, close and edge hiding (see
// MainForm.cpp for the list of the class's files).

#include "Form/MainForm.h"

#include <QCloseEvent>
#include <QCursor>
#include <QScreen>

#include "Form/MenuList.h"
#include "Form/TrayMenuWidget.h"
#include "IMtool/callback/friend_callback.h"
#include "IMtool/callback/login_callback.h"
#include "IMtool/callback/sysmsg_callback.h"
#include "IMtool/callback/talk_callback.h"
#include "IMtool/callback/team_callback.h"
#include "IMtool/callback/user_callback.h"
#include "platform/nim/NimClientDef.h"
#include "platform/nim/NimSysMsgDef.h"
#include "platform/nim/NimTalkDef.h"
#include "platform/nim/NimUserDef.h"
#include "platform/nim/NimFriendDef.h"
#include "InformationHanding/SystemInformation.h"
#include "ui_MainForm.h"

namespace {

// One check for every MainForm, kept in a function-local static; it stays empty until
// setTrayAvailableCheck sets one.
std::function<bool()> &trayCheck()
{
    static std::function<bool()> check;
    return check;
}

} // namespace

void MainForm::setTrayAvailableCheck(std::function<bool()> check)
{
    trayCheck() = std::move(check);
}

bool MainForm::trayAvailable()
{
    // An installed check replaces the platform query, which steers slot_min, slot_close and the
    // rest. With none set, Qt's own answer decides.
    return trayCheck() ? trayCheck()() : QSystemTrayIcon::isSystemTrayAvailable();
}

// ---------------------------------------------------------------------------
// Panel behaviour

void MainForm::slot_mainTop(bool onTop)
{
    // The on-top bit is cleared first so that turning it off removes it. setWindowFlags hides a
    // shown window, hence show() after it.
    Qt::WindowFlags flags = panelFlags() & ~Qt::WindowStaysOnTopHint;
    if (onTop)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    show();
}

void MainForm::slot_min()
{
    // Taskbar flags go first so the minimised window gets a taskbar entry. When a tray exists, the
    // panel flags come back and the tray stays the way back.
    setWindowFlags(taskbarFlags());
    showMinimized();
    // Without a tray the taskbar entry is the only way back.
    if (trayAvailable())
        setWindowFlags(panelFlags());
}

// The edges are checked left, top, right, bottom, and the first one touched wins, leaving 5 pixels
// in view. Example: an area at x 0, 1920 wide, and a panel 300 wide at x 1700 give 2000 >= 1920,
// so the panel moves to x 1915. Touching no edge returns p with hidden false.
QPoint MainForm::edgeHidePosition(const QPoint &p, const QSize &size, const QRect &a, bool *hidden)
{
    const int w = size.width();
    const int h = size.height();
    const int right = a.x() + a.width();
    const int bottom = a.y() + a.height();
    *hidden = true;
    if (p.x() <= a.x())
        return QPoint(a.x() + 5 - w, p.y());
    if (p.y() <= a.y())
        return QPoint(p.x(), a.y() + 5 - h);
    if (p.x() + w >= right)
        return QPoint(right - 5, p.y());
    if (p.y() + h >= bottom)
        return QPoint(p.x(), bottom - 5);
    *hidden = false;
    return p;
}

void MainForm::hideAtScreenEdge()
{
    QScreen *s = screen();
    if (!s)
        return;
    // The panel's own screen, with its bars: a panel on a second screen or
    // beside a left or top bar hides at the edge it touches.
    const QPoint p = frameGeometry().topLeft();
    bool hidden = false;
    const QPoint target = edgeHidePosition(p, size(), s->availableGeometry(), &hidden);
    if (!hidden)
        return;
    move(target);
    // The place before hiding is kept for enterEvent, which puts the panel back on the next mouse
    // entry.
    positionBeforeHide = p;
    hiddenAtEdge = true;
}

void MainForm::enterEvent(QEvent *event)
{
    if (hiddenAtEdge) {
        move(positionBeforeHide);
        hiddenAtEdge = false;
    }
    BaseDialog::enterEvent(event);
}

void MainForm::leaveEvent(QEvent *event)
{
    if (SystemInformation::instance()->Hide)
        hideAtScreenEdge();
    BaseDialog::leaveEvent(event);
}

void MainForm::dropTrayIcon()
{
    // The icon is hidden before it is deleted so it leaves the tray, and it is nulled so later
    // calls see no icon.
    if (trayIcon && trayIcon->isVisible()) {
        trayIcon->hide();
        delete trayIcon;
        trayIcon = nullptr;
    }
}

void MainForm::slot_close()
{
    // Without the exit setting, closing only hides the panel to the tray, or minimises it to the
    // taskbar when there is no tray; the program keeps running.
    if (!SystemInformation::instance()->IsExit) {
        if (trayAvailable()) {
            hide();
        } else {
            setWindowFlags(taskbarFlags());
            showMinimized();
        }
        return;
    }
    close();
    closeLessonWindow();
    dropTrayIcon();
    quitProgram();
}

void MainForm::closeEvent(QCloseEvent *event)
{
    // Any close of the window tears down the lesson window and the tray icon, then quits the
    // program.
    closeLessonWindow();
    dropTrayIcon();
    BaseDialog::closeEvent(event);
    quitProgram();
}

void MainForm::changeEvent(QEvent *event)
{
    BaseDialog::changeEvent(event);
}

void MainForm::onSystemTrayIconClicked(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Context: {
        // Each right click builds a fresh menu and deletes the previous one.
        delete trayMenu;
        auto *menu = new TrayMenuWidget(nullptr);
        trayMenu = menu;
        connect(menu, &TrayMenuWidget::signal_trayAction, this, &MainForm::slot_trayAction);
        menu->setFixedSize(128, 78);
        // Some desktops do not tell where the icon is: the menu goes to the
        // cursor then.
        const QRect icon = trayIcon ? trayIcon->geometry() : QRect();
        const QPoint anchor = icon.isEmpty() ? QCursor::pos() : icon.topLeft();
        // The menu is centred on the anchor and set just above it. With the 128x78 menu and an
        // icon at (1800,1040), its top-left lands at (1736,962).
        menu->move(anchor.x() - menu->width() / 2, anchor.y() - menu->height());
        menu->show();
        menu->installMouseHook();
        break;
    }
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
        // A waiting system message comes first, then the first unread friend chat. Only with
        // neither does the panel come forward, and hiddenAtEdge is cleared because it is shown
        // where it stands.
        if (sysMsgPending) {
            sysMsgPending = false;
            slot_showMsgVeirfy();
        } else if (!unreadFriends.empty()) {
            activateFirstUnread();
        } else {
            setWindowFlags(panelFlags());
            show();
            raise();
            activateWindow();
            hiddenAtEdge = false;
        }
        stopBlinkIfDone();
        break;
    default:
        break;
    }
}

void MainForm::slot_trayAction(int action)
{
    // Action 0 restores the panel at its minimum size, 200 pixels left of the screen's right edge
    // and centred vertically. For example, a 1920x1080 screen and a 280x600 minimum give x 1440
    // and y 240. Action 1 quits the same way an exit does.
    if (action == 0) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
        setWindowState(windowState() | Qt::WindowActive);
        QScreen *s = screen();
        const QSize desktop = s ? s->size() : QSize();
        const int x = desktop.width() - minimumWidth() - 200;
        const int y = (desktop.height() - minimumHeight()) / 2;
        move(x, y);
        setGeometry(x, y, minimumWidth(), minimumHeight());
        show();
    } else if (action == 1) {
        closeLessonWindow();
        dropTrayIcon();
        quitProgram();
    }
}

void MainForm::slot_showMenuList()
{
    // A new menu replaces the old one on every click, placed 15 pixels in from the panel's left
    // and 38 above its bottom edge.
    delete menuList;
    auto *menu = new MenuList(this);
    menuList = menu;
    connect(menu, &MenuList::signal_switchAccount, this, &MainForm::slot_switchAccountWarinning);
    menu->setGeometry(x() + 15, y() + height() - menu->height() - 38, menu->width(), menu->height());
    menu->show();
}

TrayMenuWidget *MainForm::trayMenuWidget() const
{
    return trayMenu;
}

MenuList *MainForm::mainMenu() const
{
    return menuList;
}

void MainForm::slot_iconTrayStatus(bool online)
{
    // Nothing changes when there is no tray icon.
    if (trayIcon)
        trayIcon->setIcon(online ? logoIcon : offlineIcon);
}

QSystemTrayIcon *MainForm::tray() const
{
    return trayIcon;
}
