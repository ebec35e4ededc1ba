// The main panel's class tab and the road into a lesson, with the class-entry
// retry (see MainForm.cpp for the list of the class's files).

#include "Form/MainForm.h"

#include <QCursor>
#include <QDebug>
#include <QDesktopServices>
#include <QTimer>

#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/myTreeItem.h"
#include "CustomControls/myTreeWidget.h"
#include "Form/ClassHallForm.h"
#include "Form/ClassItem.h"
#include "UiShared/FormSession.h"
#include "Form/MainFormParts.h"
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
#include "IMtool/module/IMLoginInformation.h"
#include "InformationHanding/ServiceConfig.h"
#include "ui_MainForm.h"

namespace {

// Interval between class-entry retries; with kEntryRetryTicks at 10 the retry gives up after 10 ×
// 3000 ms = 30 s.
const int kEntryRetryMs = 3000;
// The class entry gives up after this many retry ticks (30 s).
const int kEntryRetryTicks = 10;

} // namespace

// ---------------------------------------------------------------------------
// Class groups and the road into a lesson

myTreeItem *MainForm::addGroup(myTreeWidget *list, const QString &title)
{
    // The list item is parented to the list, and the group is registered with addTreeItem; the
    // event filter routes the group's events through this panel's eventFilter.
    auto *item = new QListWidgetItem(list);
    auto *group = new myTreeItem(item, QPixmap(mainform::spreadArrow()), title);
    list->addTreeItem(group);
    group->installEventFilter(this);
    return group;
}

// Teaching and learning cards pass filtered true and public cards false. Every card goes into
// classItems, which slot_classStatusChange searches by ClassID, and a card's click reaches
// slot_classHall.
ClassItem *MainForm::addCard(myTreeItem *group, const ClientProtocol::ClassroomIdentify &classroom, bool filtered)
{
    auto *card = new ClassItem(classroom);
    if (filtered)
        card->installEventFilter(this);
    connect(card, &ClassItem::signal_loginClassHall, this, &MainForm::slot_classHall);
    group->addWidget(card);
    classItems.append(card);
    return card;
}

// The learning group is always created first, so it sits above the teaching group, but it is
// filled and shown only when learningClasses has entries. The public group is always added last
// and shown empty, for slot_AddPublicClass to fill later.
void MainForm::loadClassGroups()
{
    myTreeWidget *list = ui->listWidget_classList;
    learningGroup = addGroup(list, QStringLiteral("我的课程"));
    if (!teachingClasses.isEmpty()) {
        teachingGroup = addGroup(list, QStringLiteral("我的授课"));
        teachingGroup->beginFill();
        for (const ClientProtocol::ClassroomIdentify &c : qAsConst(teachingClasses))
            addCard(teachingGroup, c, true);
        teachingGroup->endFill();
        teachingGroup->slot_widgetItemShow();
    }
    if (!learningClasses.isEmpty()) {
        learningGroup->beginFill();
        for (const ClientProtocol::ClassroomIdentify &c : qAsConst(learningClasses))
            addCard(learningGroup, c, true);
        learningGroup->endFill();
        learningGroup->slot_widgetItemShow();
    }
    publicGroup = addGroup(list, QStringLiteral("公开课"));
    publicGroup->slot_widgetItemShow();
}

// Public cards that arrive before loadClassGroups has made the group are dropped.
void MainForm::slot_AddPublicClass(ClientProtocol::ClassroomIdentify &classroom)
{
    if (!publicGroup)
        return;
    addCard(publicGroup, classroom, false);
}

void MainForm::slot_requestNextPublicPage()
{
    const std::shared_ptr<UserSelf> self = formSession();
    // The session moves its page on after every full page it received.
    self->RequestPublicCourseClass(self->id(), self->publicCoursePage(), mainform::kPublicPageSize);
}

void MainForm::slot_classStatusChange(ClientProtocol::ClassRoomStatus status)
{
    // Only the first card with a matching ClassID is updated; a status for a class without a card
    // is ignored.
    for (ClassItem *card : qAsConst(classItems)) {
        if (card->classroom().ClassID == status.ClassID) {
            card->setClassStatus(status.OnlineNum, status.status);
            return;
        }
    }
}

void MainForm::slot_reportclassstatus(int classId, bool)
{
    for (ClassItem *card : qAsConst(classItems)) {
        if (card->classroom().ClassID == classId)
            return;
    }
}

void MainForm::slot_apply()
{
    const QUrl home = ServiceConfig::load().webPage(QStringLiteral("/"));
    // An invalid or empty address only logs a warning; no browser is opened.
    if (!home.isValid() || home.isEmpty()) {
        qWarning().noquote() << QStringLiteral("MainForm 没有配置网站地址");
        return;
    }
    QDesktopServices::openUrl(home);
}

void MainForm::slot_cancelCollectiom()
{
    auto *card = qobject_cast<ClassItem *>(sender());
    // Only a ClassItem sender still in classItems is removed, so a repeated signal cannot schedule
    // the card twice; deleteLater is used because the card is the sender.
    if (!card || !classItems.removeOne(card))
        return;
    card->deleteLater();
}

void MainForm::slot_classHall(ClientProtocol::ClassroomIdentify classroom)
{
    // For the class already open, the window is hidden and shown normal again, which restores it
    // from minimized instead of entering a second time.
    if (classHallForm && classHallForm->classroom().ClassID == classroom.ClassID) {
        classHallForm->hide();
        classHallForm->showNormal();
        return;
    }
    closeLessonWindow();

    const std::shared_ptr<UserSelf> self = formSession();
    // A true result ends the call. On false, the class is remembered, any earlier retry timer is
    // replaced, ticks restart at 0, and a wait cursor shows until slot_RepostClassReq succeeds or
    // gives up.
    if (self->RequestAccessClass(classroom)) {
        qWarning().noquote()
            << QStringLiteral("请求进入id 为 %1  课程名为%2 房间").arg(classroom.ClassID).arg(classroom.CourseName);
        return;
    }

    pendingClass = classroom;
    if (entryRetryTimer) {
        entryRetryTimer->stop();
        entryRetryTimer->deleteLater();
        entryRetryTimer = nullptr;
    }
    setCursor(Qt::WaitCursor);
    retryTicks = 0;
    entryRetryTimer = new QTimer(this);
    connect(entryRetryTimer, &QTimer::timeout, this, &MainForm::slot_RepostClassReq);
    entryRetryTimer->start(kEntryRetryMs);
}

void MainForm::slot_RepostClassReq()
{
    // Ignores a timeout that is delivered after stopEntryRetry cleared the timer.
    if (!entryRetryTimer)
        return;
    // A tick counts whether or not IM is logged in. If the login never completes, tick 10 arrives
    // at 30 s and the retry gives up. A failed request while logged in restores the arrow cursor
    // but keeps retrying.
    ++retryTicks;
    if (IMLoginInformation::instance()->status() == IMLoginInformation::kStatusLoggedIn) {
        setCursor(Qt::ArrowCursor);
        if (formSession()->RequestAccessClass(pendingClass)) {
            stopEntryRetry();
            qWarning().noquote() << QStringLiteral("MainForm 重新请求进入教室成功 id 为 %1").arg(pendingClass.ClassID);
            return;
        }
    }
    // Without a limit the panel would swallow input for good while the IM
    // login never completes.
    if (retryTicks >= kEntryRetryTicks)
        giveUpEntryRetry();
}

void MainForm::stopEntryRetry()
{
    // Does nothing to the timer when there is none, so giveUpEntryRetry and the success path can
    // both call it.
    if (entryRetryTimer) {
        entryRetryTimer->stop();
        entryRetryTimer->deleteLater();
        entryRetryTimer = nullptr;
    }
    retryTicks = 0;
}

void MainForm::giveUpEntryRetry()
{
    stopEntryRetry();
    setCursor(Qt::ArrowCursor);
    qWarning().noquote() << QStringLiteral("MainForm 进教室失败 id 为 %1").arg(pendingClass.ClassID);
    // An earlier failure box is deleted later before the new one replaces it. The box has no
    // parent and is reachable only through entryFailedTip.
    if (entryFailedTip)
        entryFailedTip->deleteLater();
    auto *box = new BaseTipWidget(nullptr);
    box->resize(391, 210);
    box->setMessage(QStringLiteral("进教室失败，请重试。"));
    entryFailedTip = box;
    box->show();
}

bool MainForm::isEntryRetrying() const
{
    // True only while the timer both exists and runs.
    return entryRetryTimer && entryRetryTimer->isActive();
}

void MainForm::slot_JoinClass(ClientProtocol::ClassroomIdentify classroom)
{
    // The previous lesson window is closed and deleted before the new parentless one takes the
    // member.
    closeLessonWindow();
    auto *window = new ClassHallForm(classroom, nullptr);
    classHallForm = window;
    connect(window, &ClassHallForm::signal_close, this, &MainForm::slot_classHallClose);
    window->show();
}

void MainForm::slot_classHallClose()
{
    // Reached from the lesson window's own signal: never delete it here.
    auto *window = qobject_cast<ClassHallForm *>(sender());
    // Called without a ClassHallForm sender, it falls back to the current window.
    if (!window)
        window = classHallForm;
    if (!window)
        return;
    // The member is cleared only when the closing window is the current one, so a late close of an
    // older window leaves the newer one tracked.
    if (window == classHallForm)
        classHallForm = nullptr;
    window->hide();
    window->deleteLater();
}

void MainForm::closeLessonWindow()
{
    ClassHallForm *window = classHallForm;
    // The member is cleared before close(), so nothing reached during close() sees this window as
    // current; it is then deleted at once, unlike the deleteLater in slot_classHallClose.
    classHallForm = nullptr;
    if (window) {
        window->close();
        delete window;
    }
}

ClassHallForm *MainForm::classHallWindow() const
{
    return classHallForm;
}

BaseTipWidget *MainForm::entryFailedBox() const
{
    return entryFailedTip;
}
