#include "Form/MainForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QFocusEvent>
#include <QFont>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "Common/CrossThread.h"
#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/NoFocusDelegate.h"
#include "CustomControls/myTreeItem.h"
#include "CustomControls/myTreeWidget.h"
#include "Chat/BuildGroup.h"
#include "Form/ClassHallForm.h"
#include "Form/ChatForm.h"
#include "Form/ClassItem.h"
#include "UiShared/ClassSearchItem.h"
#include "Form/FindForm.h"
#include "UiShared/FormSession.h"
#include "Form/FriendsItem.h"
#include "Form/MainFormIm.h"
#include "Form/MenuList.h"
#include "Form/MsgVeirfy.h"
#include "Form/PersonalDataForm.h"
#include "UiShared/TextCut.h"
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
#include "IMtool/module/IMLoginInformation.h"
#include "InformationHanding/ServiceConfig.h"
#include "InformationHanding/SystemInformation.h"
#include "ui_MainForm.h"

namespace {

const int kHeartbeatMs = 60000;
const int kEntryRetryMs = 3000;
// The class entry gives up after this many retry ticks (30 s).
const int kEntryRetryTicks = 10;
const int kPublicPageSize = 8;

std::function<bool()> &trayCheck()
{
    static std::function<bool()> check;
    return check;
}

QString spreadArrow()
{
    return QStringLiteral(":/MainForm/Resources/MainForm/Spread.png");
}

} // namespace

// What the search box shows while nothing is searched. It is the box's text,
// not a placeholder; the search skips exactly this text, so it can never be
// searched for itself.
const QString MainForm::kSearchHint = QStringLiteral("搜索：课程、教室");

void MainForm::setTrayAvailableCheck(std::function<bool()> check)
{
    trayCheck() = std::move(check);
}

bool MainForm::trayAvailable()
{
    return trayCheck() ? trayCheck()() : QSystemTrayIcon::isSystemTrayAvailable();
}

MainForm::MainForm(QDialog *parent)
    : BaseDialog(parent)
    , ui(new Ui::MainForm)
{
    const std::shared_ptr<UserSelf> self = formSession();

    MainFormIm::instance()->startAll();

    self->SendHeartBeat();
    qWarning().noquote() << QStringLiteral("MainForm 主界面 发送心跳请求");

    ui->setupUi(this);
    // The two tabs carry no text: each takes half the bar, and a tool tip
    // tells which is which.
    ui->tabWidget_mainform->setTabToolTip(0, QStringLiteral("课程"));
    ui->tabWidget_mainform->setTabToolTip(1, QStringLiteral("好友"));
    ui->tabWidget_mainform->setStyleSheet(
        QStringLiteral("QTabBar::tab{width:157px;height:28px;border:none;background:#f0f0f0;}"
                       "QTabBar::tab:selected{background:#ffffff;border-bottom:2px solid #c0392b;}"));

    // Parented: an account switch deletes the panel and its timers with it.
    heartbeatTimer = new QTimer(this);
    connect(heartbeatTimer, &QTimer::timeout, this, &MainForm::slot_reportHeartBeat);
    heartbeatTimer->start(kHeartbeatMs);

    ui->lineEdit_search->setFocus();
    sysMsgPending = false;
    setMouseTracking(false);
    ui->stackedWidget->setCurrentIndex(0);

    changeThemeColor(SystemInformation::instance()->ThemeColor);

    trayIcon = new QSystemTrayIcon(this);
    logoIcon = QIcon(QStringLiteral(":/Login/Resources/Login/Login_logo.png"));
    offlineIcon = QIcon(QStringLiteral(":/Login/Resources/Login/48_offline.png"));
    blankIcon = QIcon(QString());
    trayIcon->setIcon(logoIcon);
    // A desktop without a tray gets no icon to show (and no balloon).
    const bool desktopTray = QSystemTrayIcon::isSystemTrayAvailable();
    trayIcon->setVisible(desktopTray);
    trayIcon->setToolTip(self->name());
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MainForm::onSystemTrayIconClicked);
    trayMenu = new TrayMenuWidget(nullptr);
    trayMenu->setFixedSize(128, 78);
    connect(trayMenu, &TrayMenuWidget::signal_trayAction, this, &MainForm::slot_trayAction);

    const QString version = SystemInformation::instance()->versionOrDefault();
    ui->label_ver->setText(QStringLiteral("ZUre课堂") + version);
    if (desktopTray)
        trayIcon->showMessage(QStringLiteral("ZUre") + version, QStringLiteral("ZUre"), QSystemTrayIcon::Information,
                              5000);

    ui->listWidget_search->setItemDelegate(new NoFocusDelegate(this, true, false));
    // The search rows' look, parsed once for all of them.
    ui->listWidget_search->setStyleSheet(ui->listWidget_search->styleSheet() + QLatin1Char('\n')
                                         + ClassSearchItem::sharedStyleSheet());
    ui->listWidget_classList->setItemDelegate(new NoFocusDelegate(this, true, false));
    ui->listWidget_friendList->setItemDelegate(new NoFocusDelegate(this, true, false));

    ui->lineEdit_search->setPlaceholderText(kSearchHint);

    setWindowFlags(panelFlags());

    ui->toolButton_search->hide();
    ui->label_nick->setContextMenuPolicy(Qt::NoContextMenu);
    ui->lineEdit_search->setContextMenuPolicy(Qt::NoContextMenu);
    ui->label_signature->setContextMenuPolicy(Qt::NoContextMenu);
    for (QObject *watched : {static_cast<QObject *>(ui->lineEdit_search), static_cast<QObject *>(ui->label_nick),
                             static_cast<QObject *>(ui->label_signature),
                             static_cast<QObject *>(ui->listWidget_classList),
                             static_cast<QObject *>(ui->listWidget_friendList),
                             static_cast<QObject *>(ui->widget_bottom), static_cast<QObject *>(ui->widget_classList),
                             static_cast<QObject *>(ui->widget_top)})
        watched->installEventFilter(this);

    ui->label_headImage->setHeadImage(self->icon(), self->idText(), HeadImageCache::User);

    fullNickname = self->nickname();
    showUserTexts();

    const UserSelf::ClassroomLists lists = self->classroomList();
    learningClasses = lists.learning;
    teachingClasses = lists.teaching;

    connect(ui->pushButton_close, &QAbstractButton::clicked, this, &MainForm::slot_close);
    connect(ui->pushButton_min, &QAbstractButton::clicked, this, &MainForm::slot_min);
    connect(ui->pushButton_setting, &QAbstractButton::clicked, this, &MainForm::slot_showMenuList);
    connect(ui->toolButton_search, &QAbstractButton::clicked, this, &MainForm::slot_closeSearchWidget);
    connect(ui->pushButton_find, &QAbstractButton::clicked, this, &MainForm::slot_showFindForm);
    connect(ui->pushButton_verify, &QAbstractButton::clicked, this, &MainForm::slot_showMsgVeirfy);
    connect(ui->lineEdit_search, &QLineEdit::textChanged, this, &MainForm::slot_textChanged);
    connect(ui->toolButton_apply, &QAbstractButton::clicked, this, &MainForm::slot_apply);
    UserSelf *u = self.get();
    CrossThread::connect(u, &UserSelf::Signal_JoinClass, this, &MainForm::slot_JoinClass);
    // Nothing emits it; kept so that a synchronous entry has its road.
    connect(u, &UserSelf::Signal_SyncJoinClass, this, &MainForm::slot_JoinClass);
    CrossThread::connect(u, &UserSelf::Signal_classStatusChange, this, &MainForm::slot_classStatusChange);
    // Hands over the handler's own record: the delivery must stay blocking.
    CrossThread::connect(u, &UserSelf::signal_publicInfo, this, &MainForm::slot_AddPublicClass);
    connect(ui->label_headImage, &RecPicToRound::signal_clicked, this, &MainForm::slot_showPersonalDataForm);
    nim_varorudez::LoginCallback *login = nim_varorudez::LoginCallback::GetInstance();
    CrossThread::connect(login, &nim_varorudez::LoginCallback::signal_LoginCallback,
                         this, &MainForm::slot_LoginCallback);
    CrossThread::connect(login, &nim_varorudez::LoginCallback::signal_KickoutCallback,
                         this, &MainForm::slot_KickoutCallback);
    connectImRelays();

    // The IM password is the installation's, never built in or logged.
    MainFormIm::instance()->doLogin(self->idText().toUtf8().toStdString(),
                                    ServiceConfig::load().imPassword.toUtf8().toStdString());

    {
        auto *item = new QListWidgetItem(ui->listWidget_friendList);
        friendGroup = new myTreeItem(item, QPixmap(spreadArrow()), QStringLiteral("我的好友"));
        // One sheet for every friend row, parsed once.
        friendGroup->body()->setStyleSheet(FriendsItem::sharedStyleSheet());
        ui->listWidget_friendList->addTreeItem(friendGroup);
        connect(friendGroup, &myTreeItem::signal_adjustItemHint, this, &MainForm::fillFriendRows);
        connect(ui->listWidget_friendList->verticalScrollBar(), &QScrollBar::valueChanged, this,
                &MainForm::onFriendListScrolled);
    }

    loadClassGroups();

    msgTipTimer = new QTimer(this);
    connect(msgTipTimer, &QTimer::timeout, this, &MainForm::slot_msgTip);

    msgVeirfy = new MsgVeirfy(nullptr);
    msgVeirfy->hide();

    sysMsgQueryTime = 0;
    ui->label_grade->hide();

    CrossThread::connect(u, &UserSelf::signal_reportclassstatus, this, &MainForm::slot_reportclassstatus);

    // Scrolling the class list to its bottom asks for the next page.
    connect(ui->listWidget_classList, &myTreeWidget::signal_reachedBottom, this, &MainForm::slot_requestNextPublicPage);

    // Page 0 is recorded before the request goes out: the reply moves the
    // page on, and an early reply must not be undone.
    self->setPublicCoursePage(0);
    self->RequestPublicCourseClass(self->id(), 0, kPublicPageSize);
    qWarning().noquote() << QStringLiteral("MainForm 主界面 发送公开课数据请求消息 请求第0页");

    // Every other way out of the program still logs out of the IM service.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainForm::stopIm);
}

void MainForm::connectImRelays()
{
    // The relay objects are process-wide: a panel's relays die with the
    // panel, and a retired panel (imStopped) ignores what still arrives.
    using namespace nim_varorudez;
    FriendCallback *friends = FriendCallback::GetInstance();
    CrossThread::connect(friends, &FriendCallback::signal_GetAllFriendList,
                         this, &MainForm::slot_GetFriendListCallBack);
    CrossThread::connect(UserCallback::GetInstance(), &UserCallback::signal_GetUserNameCardCallBack,
                         this, &MainForm::slot_GetUserNameCardCallBack);
    SysMsgCallback *sysmsg = SysMsgCallback::GetInstance();
    CrossThread::connect(sysmsg, &SysMsgCallback::signal_ReceiveSysmsgCallBack,
                         this, &MainForm::slot_RecviceSysMsgCallBack);
    CrossThread::connect(TeamCallback::GetInstance(), &TeamCallback::signal_QueryAllTeamInfoAsyncCallBack,
                         this, &MainForm::slot_GetAllTeamInfoCallBack);
    CrossThread::connect(sysmsg, &SysMsgCallback::signal_ReceiveSysmsgAddFriend,
                         this, &MainForm::slot_RecviceSysmsgAddFriendCallBack);
    CrossThread::connect(TalkCallback::GetInstance(), &TalkCallback::signal_ReceiveMsgAckCallBack,
                         this, &MainForm::slot_ReceiveMsgAckCallBack);
    CrossThread::connect(sysmsg, &SysMsgCallback::signal_QueryMsgCallBack, this, &MainForm::slot_QueryMsgCallBack);
}

MainForm::~MainForm()
{
    // An open lesson window goes while the IM service still serves us (its
    // end, leave and room exit must reach the others); then the IM session
    // ends around the other windows, once only (a quit road may have ended it).
    closeLessonWindow();
    const bool endIm = !imStopped;
    imStopped = true;
    if (endIm)
        MainFormIm::instance()->doLogout(nim::kNIMLogoutAppExit);
    for (const QPointer<ChatForm> &chat : qAsConst(chatForms))
        delete chat.data();
    chatForms.clear();
    if (trayIcon) {
        trayIcon->hide();
        delete trayIcon;
    }
    delete trayMenu;
    delete findForm;
    delete personalDataForm;
    delete buildGroup;
    delete msgVeirfy;
    delete switchAccountTip;
    delete entryFailedTip;

    classItems.clear();
    if (learningGroup)
        learningGroup->clearWidgets();
    if (friendGroup)
        friendGroup->clearWidgets();
    if (teachingGroup)
        teachingGroup->clearWidgets();
    ui->listWidget_friendList->clear();
    learningClasses.clear();
    teachingClasses.clear();
    if (publicGroup)
        publicGroup->clearWidgets();

    if (endIm)
        MainFormIm::instance()->stopAll();
    delete ui;
}

void MainForm::stopIm()
{
    if (imStopped)
        return;
    closeLessonWindow(); // leaves its lesson and room before the IM logout
    imStopped = true;
    MainFormIm *im = MainFormIm::instance();
    im->doLogout(nim::kNIMLogoutAppExit);
    im->stopAll();
}

void MainForm::retire()
{
    stopIm();
    heartbeatTimer->stop();
    stopEntryRetry();
}

void MainForm::quitProgram()
{
    stopIm();
    QCoreApplication::quit();
}

QString MainForm::nickname() const
{
    return fullNickname;
}

QString MainForm::shortenedNick(const QString &elided, bool *cut)
{
    return TextCut::shorten(elided, 7, 8, QStringLiteral("..."), cut);
}

QString MainForm::shortenedSignature(const QString &elided, bool *cut)
{
    return TextCut::shorten(elided, 14, 15, QStringLiteral("..."), cut);
}

void MainForm::showUserTexts()
{
    const std::shared_ptr<UserSelf> self = formSession();
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(14);
    const QFontMetrics metrics(font);

    ui->label_nick->setFixedWidth(metrics.horizontalAdvance(ui->label_nick->text()) + 20);
    ui->label_nick->adjustSize();

    const QString signature = metrics.elidedText(self->zodiac(), Qt::ElideRight, 141);
    bool cut = false;
    ui->label_signature->setText(shortenedSignature(signature, &cut));
    ui->label_signature->setToolTip(cut ? signature : QString());
    ui->lineEdit_search->setCursorPosition(1);

    const QString nick = metrics.elidedText(fullNickname, Qt::ElideRight, 62);
    ui->label_nick->setText(shortenedNick(nick, &cut));
    ui->label_nick->setToolTip(cut ? nick : QString());
    ui->lineEdit_search->setCursorPosition(1);

    ui->label_signature->adjustSize();
    ui->toolButton_search->hide();
}

Qt::WindowFlags MainForm::panelFlags() const
{
    // No X11BypassWindowManagerHint: an override-redirect panel would get no
    // focus for its search box and could not be minimised.
    Qt::WindowFlags flags =
        Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::Tool | Qt::WindowMinimizeButtonHint;
    if (SystemInformation::instance()->OnPop)
        flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

Qt::WindowFlags MainForm::taskbarFlags()
{
    return Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
}

void MainForm::changeThemeColor(const QString &color)
{
    ui->widget_top->setStyleSheet(
        QStringLiteral("QWidget#widget_top{background:%1;border-top-left-radius:2px;border-top-right-radius:2px;"
                       "image:url(:/MainForm/Resources/MainForm/Main_panel_background.png);}")
            .arg(color));
}

// ---------------------------------------------------------------------------
// IM login, heartbeat, account switch

void MainForm::slot_LoginCallback(const nim::NIMResCode code)
{
    // An answer that arrives after this panel logged out belongs to no
    // session any more: a registration now would reach the next login's link.
    if (imStopped)
        return;
    if (code == 200) {
        qWarning().noquote() << QStringLiteral("MainForm IM登录成功，获取好友列表和群列表");
        MainFormIm::instance()->getFriendList();
        MainFormIm::instance()->queryAllMyTeams();
    } else if (code == 302) {
        const std::shared_ptr<UserSelf> self = formSession();
        self->Requestregist(self->id(), self->nickname());
        qWarning().noquote() << QStringLiteral("MainForm IM账号不存在，请求注册云信账号");
    }
}

void MainForm::slot_reportHeartBeat()
{
    formSession()->SendHeartBeat();
    qWarning().noquote() << QStringLiteral(
        "************************MainForm :slot_reportHeartBeat 958  定时发送心跳请求************************");
}

void MainForm::slot_switchAccountWarinning()
{
    delete switchAccountTip;
    auto *box = new BaseTipWidget(nullptr);
    box->resize(391, 210);
    box->setOkVisible(true);
    box->setCancelText(QStringLiteral("取消"));
    box->setMessage(QStringLiteral("您是否确认切换账号？"));
    connect(box, &BaseTipWidget::signal_okClicked, this, &MainForm::signal_switchAccount);
    switchAccountTip = box;
    // Not exec(): its OK deletes this panel, which must not happen inside a
    // nested event loop of the panel's own slot. Not open() either: that
    // makes a dialog window-modal, which for a box without a parent blocks
    // nothing.
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

void MainForm::slot_KickoutCallback(const nim::KickoutRes &) {}
void MainForm::slot_GetAllTeamInfoCallBack(int, const std::list<nim::TeamInfo> &) {}

void MainForm::slot_reLoginIM()
{
    MainFormIm::instance()->reLogin();
}

void MainForm::slot_reportOnLineNum(int, QString)
{
    formSession()->SendHeartBeat();
}

void MainForm::slot_onLineStatus() {}
void MainForm::slot_onlineStatusSet(int) {}
void MainForm::slot_popFrom() {}

// ---------------------------------------------------------------------------
// Class groups and the road into a lesson

myTreeItem *MainForm::addGroup(myTreeWidget *list, const QString &title)
{
    auto *item = new QListWidgetItem(list);
    auto *group = new myTreeItem(item, QPixmap(spreadArrow()), title);
    list->addTreeItem(group);
    group->installEventFilter(this);
    return group;
}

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
    self->RequestPublicCourseClass(self->id(), self->publicCoursePage(), kPublicPageSize);
}

void MainForm::slot_classStatusChange(ClientProtocol::ClassRoomStatus status)
{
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
    if (!home.isValid() || home.isEmpty()) {
        qWarning().noquote() << QStringLiteral("MainForm 没有配置网站地址");
        return;
    }
    QDesktopServices::openUrl(home);
}

void MainForm::slot_cancelCollectiom()
{
    auto *card = qobject_cast<ClassItem *>(sender());
    if (!card || !classItems.removeOne(card))
        return;
    card->deleteLater();
}

void MainForm::slot_classHall(ClientProtocol::ClassroomIdentify classroom)
{
    if (classHallForm && classHallForm->classroom().ClassID == classroom.ClassID) {
        classHallForm->hide();
        classHallForm->showNormal();
        return;
    }
    closeLessonWindow();

    const std::shared_ptr<UserSelf> self = formSession();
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
    if (!entryRetryTimer)
        return;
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
    return entryRetryTimer && entryRetryTimer->isActive();
}

void MainForm::slot_JoinClass(ClientProtocol::ClassroomIdentify classroom)
{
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
    if (!window)
        window = classHallForm;
    if (!window)
        return;
    if (window == classHallForm)
        classHallForm = nullptr;
    window->hide();
    window->deleteLater();
}

void MainForm::closeLessonWindow()
{
    ClassHallForm *window = classHallForm;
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

// ---------------------------------------------------------------------------
// Friends, search, messages: the IM windows fill these in.

void MainForm::slot_GetFriendListCallBack(const nim::NIMResCode code, std::list<std::string> &accids)
{
    // A retired panel asks the IM layer (now the next session's) nothing.
    if (code != nim::kNIMResSuccess || imStopped)
        return;
    // A new list replaces the old one: rows and records alike, so that a
    // second list (after a re-login of the IM service) duplicates nothing.
    if (friendGroup)
        friendGroup->clearWidgets();
    for (FriendsItem *row : qAsConst(friendItems))
        row->deleteLater();
    friendItems.clear();
    friendInfos.clear();
    friendRowInfos.clear();
    friendAccounts.clear();
    friendRowsWanted = 0;
    friendSearchKeys.clear();
    friendSearchKeysStale = false;

    const std::size_t kBatch = 150;
    std::list<std::string> batch;
    for (const std::string &accid : accids) {
        batch.push_back(accid);
        if (batch.size() == kBatch) {
            MainFormIm::instance()->getUserNameCardOnline(batch);
            batch.clear();
        }
    }
    if (!batch.empty())
        MainFormIm::instance()->getUserNameCardOnline(batch);
}

void MainForm::slot_GetUserNameCardCallBack(const std::list<nim::UserNameCard> &cards)
{
    // Late cards of a retired panel would reach the next account's record.
    if (imStopped)
        return;
    const int before = friendRowInfos.size();
    for (const nim::UserNameCard &card : cards) {
        const QString accid = QString::fromStdString(card.accid());
        // One row per account, also when a card comes twice.
        if (accid.isEmpty() || friendAccounts.contains(accid))
            continue;
        friendAccounts.insert(accid);
        ClientProtocol::Friendinfo info;
        info.accid = accid;
        info.icon = QString::fromStdString(card.icon());
        info.nickname = QString::fromStdString(card.name());
        info.signature = QString::fromStdString(card.sign());
        // The remark before the record is kept, so that the session's list
        // (the group builder's source) carries it too.
        const std::optional<nim::FriendProfile> profile = MainFormIm::instance()->findFriendProfile(card.accid());
        if (profile && !profile->alias().empty())
            info.remark = QString::fromStdString(profile->alias());
        friendInfos.append(info);
        friendRowInfos.append(info);
    }
    fillFriendRows();
    // The search's texts grow with the list, so that the first keystroke
    // after the sign-in has nothing to build.
    if (!friendSearchKeysStale && friendSearchKeys.size() == before) {
        for (int i = before; i < friendRowInfos.size(); ++i)
            friendSearchKeys << friendSearchKey(friendRowInfos.at(i));
    } else {
        friendSearchKeysStale = true;
    }
    formSession()->setFriendList(friendInfos);
}

int MainForm::friendPageRows() const
{
    // Rows the tab shows at once; before the panel is laid out, its
    // designed height.
    const int height = qMax(ui->listWidget_friendList->viewport()->height(), 446);
    return (height + 59) / 60;
}

void MainForm::fillFriendRows()
{
    if (fillingFriends || !friendGroup)
        return;
    // What the tab shows (nothing while the group is closed) and a page.
    const int page = friendPageRows();
    const int wanted = qMax(friendRowsWanted, friendGroup->isOpen() ? 2 * page : page);
    const int target = qMin(friendRowInfos.size(), wanted);
    if (target <= friendItems.size())
        return;
    fillingFriends = true;
    friendGroup->beginFill();
    while (friendItems.size() < target) {
        const ClientProtocol::Friendinfo &info = friendRowInfos.at(friendItems.size());
        auto *row = new FriendsItem(info, friendGroup->body());
        row->installEventFilter(this);
        connect(row, &FriendsItem::signal_chatForm, this, &MainForm::slot_chatForm);
        connect(row, &FriendsItem::signal_deleteFriendItem, this, &MainForm::slot_deletechatFrom);
        // A message that came before the row was made still shows its dot.
        if (unreadFriends.count(info.accid))
            row->slot_receivedMsgRemind();
        friendItems.append(row);
        friendGroup->addWidget(row);
    }
    friendGroup->endFill();
    fillingFriends = false;
}

void MainForm::onFriendListScrolled()
{
    if (friendItems.size() >= friendRowInfos.size())
        return;
    const QScrollBar *bar = ui->listWidget_friendList->verticalScrollBar();
    if (bar->value() + bar->pageStep() < bar->maximum())
        return;
    friendRowsWanted = qMax(friendRowsWanted, friendItems.size()) + friendPageRows();
    fillFriendRows();
}

void MainForm::removeFriendRows(const QString &accid)
{
    for (int i = friendRowInfos.size() - 1; i >= 0; --i) {
        if (friendRowInfos.at(i).accid != accid)
            continue;
        friendRowInfos.removeAt(i);
        friendSearchKeysStale = true;
        unreadFriends.erase(accid);
        if (i >= friendItems.size())
            continue;
        FriendsItem *row = friendItems.takeAt(i);
        if (friendGroup)
            friendGroup->removeWidget(row);
        // The row may be the sender of the signal that got here.
        row->hide();
        row->deleteLater();
    }
    friendAccounts.remove(accid);
}
FriendsItem *MainForm::friendRow(const QString &accid) const
{
    for (FriendsItem *row : friendItems)
        if (row->friendInfo().accid == accid)
            return row;
    return nullptr;
}

ChatForm *MainForm::chatWindow(const QString &accid) const
{
    return chatForms.value(accid).data();
}

QStringList MainForm::unreadAccounts() const
{
    QStringList out;
    for (const QString &accid : unreadFriends)
        out << accid;
    return out;
}

bool MainForm::isBlinking() const
{
    return msgTipTimer && msgTipTimer->isActive();
}

void MainForm::activateFirstUnread()
{
    if (unreadFriends.empty())
        return;
    const QString accid = *unreadFriends.begin();
    unreadFriends.erase(unreadFriends.begin());
    activatingUnread = true;
    if (FriendsItem *row = friendRow(accid)) {
        row->activate(); // comes back to slot_chatForm with the friend
    } else {
        // A friend whose row is not made yet: the same road, by its record.
        for (const ClientProtocol::Friendinfo &info : qAsConst(friendRowInfos)) {
            if (info.accid == accid) {
                slot_chatForm(info);
                break;
            }
        }
    }
    activatingUnread = false;
}

void MainForm::stopBlinkIfDone()
{
    if (!sysMsgPending && unreadFriends.empty() && msgTipTimer && msgTipTimer->isActive()) {
        msgTipTimer->stop();
        if (trayIcon)
            trayIcon->setIcon(logoIcon);
    }
}

void MainForm::slot_chatForm(ClientProtocol::Friendinfo friendInfo)
{
    const QString accid = friendInfo.accid;
    // The friend being opened is read.
    unreadFriends.erase(accid);
    if (ChatForm *chat = chatWindow(accid)) {
        chat->slot_ReshowMaximized();
        chat->hide();
        chat->show();
        return;
    }
    chatForms.remove(accid);
    auto *chat = new ChatForm(friendInfo, nullptr);
    chatForms.insert(accid, chat);
    chat->show();
    connect(chat, &ChatForm::signal_close, this, &MainForm::slot_closeChatFrom);
    connect(chat, &ChatForm::signal_changeItemRemark, this, &MainForm::slot_changeItemRemark);

    if (!activatingUnread)
        activateFirstUnread();
    stopBlinkIfDone();
}

void MainForm::slot_closeChatFrom(QString accid)
{
    // Reported by the window itself: out of the map now, deleted later.
    QPointer<ChatForm> chat = chatForms.take(accid);
    if (chat)
        chat->deleteLater();
}
void MainForm::slot_changeItemRemark(ClientProtocol::Friendinfo friendInfo, QString remark)
{
    for (FriendsItem *row : qAsConst(friendItems))
        if (row->friendInfo().accid == friendInfo.accid)
            row->slot_changeRemrk(friendInfo, remark);
    for (ClientProtocol::Friendinfo &info : friendRowInfos)
        if (info.accid == friendInfo.accid)
            info.remark = remark;
    friendSearchKeysStale = true;
}

void MainForm::slot_deletechatFrom(ClientProtocol::Friendinfo friendInfo)
{
    removeFriendRows(friendInfo.accid);
    if (!imStopped)
        MainFormIm::instance()->friendDelete(friendInfo.accid.toUtf8().toStdString());
}
void MainForm::slot_ReceiveMsgAckCallBack(const nim::IMMessage &msg)
{
    // A retired panel belongs to no session: the next panel takes it.
    if (imStopped)
        return;
    const QString accid = QString::fromStdString(msg.from_id);
    if (ChatForm *chat = chatWindow(accid)) {
        const QString nick = QString::fromStdString(msg.from_nick);
        if (msg.msg_type == 0) {
            // Time tags outside what a date can hold show no time.
            const qint64 kMaxTag = qint64(1) << 53;
            QString time;
            if (msg.time >= 0 && msg.time <= kMaxTag)
                time = QDateTime::fromSecsSinceEpoch(msg.time / 1000).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            ClientProtocol::Msg text;
            text.text = QString::fromStdString(msg.msg_body);
            chat->appendTextMsg(nick, time, text);
        } else if (msg.msg_type == 1) {
            chat->appendImageMsg(nick, msg, false);
        }
        return;
    }
    if (!friendAccounts.contains(accid))
        return; // neither a window nor a friend: dropped
    if (FriendsItem *row = friendRow(accid))
        row->slot_receivedMsgRemind();
    unreadFriends.insert(accid);
    if (!msgTipTimer->isActive())
        msgTipTimer->start(300);
}
void MainForm::slot_RecviceSysMsgCallBack(const nim::SysMessage &msg)
{
    if (imStopped)
        return;
    if (msgVeirfy && msgVeirfy->addMsgItem(msg)) {
        sysMsgPending = true;
        if (!msgTipTimer->isActive())
            msgTipTimer->start(300);
        return;
    }
    // A friend-deleted message: the friend's rows go (the IM side already
    // knows).
    removeFriendRows(QString::fromStdString(msg.from_account));
}

void MainForm::slot_QueryMsgCallBack(int unreadCount, const std::list<nim::SysMessage> &msgs)
{
    if (imStopped)
        return;
    if (msgVeirfy)
        msgVeirfy->setMsgList(unreadCount, msgs);
}

void MainForm::slot_showMsgVeirfy()
{
    sysMsgPending = false;
    if (!msgVeirfy || msgVeirfy->isVisible() || imStopped)
        return;
    MainFormIm *im = MainFormIm::instance();
    im->sysMsgReadAll();
    im->sysMsgQuery(20, sysMsgQueryTime);
    msgVeirfy->show();
    stopBlinkIfDone();
}
void MainForm::slot_RecviceSysmsgAddFriendCallBack(const nim::SysMessage &msg)
{
    // Only a friend request that asks for an answer (type 5, "vt" 2) goes to
    // the box; anything else, a broken attachment included, is dropped.
    if (msg.msg_type != nim::kNIMSysMsgTypeFriendAdd || !msgVeirfy || imStopped)
        return;
    QJsonParseError error;
    const QJsonDocument attach = QJsonDocument::fromJson(QByteArray::fromStdString(msg.attach), &error);
    if (error.error != QJsonParseError::NoError || !attach.isObject())
        return;
    const QJsonValue vt = attach.object().value(QStringLiteral("vt"));
    if (!vt.isDouble() || vt.toDouble() != nim::kNIMVerifyTypeAsk)
        return;
    msgVeirfy->addMsgItem(msg);
}
void MainForm::slot_showPersonalDataForm()
{
    if (personalDataForm) {
        personalDataForm->hide();
        personalDataForm->deleteLater();
    }
    auto *form = new PersonalDataForm(formSession()->idText(), nullptr);
    personalDataForm = form;
    form->move(x() - form->width() + 18, y());
    // Modal without a nested event loop: this panel's slots are also reached
    // through blocking deliveries from the link and IM threads, which must
    // not wait on a loop the user keeps open.
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
}

void MainForm::slot_showFindForm()
{
    if (findForm) {
        findForm->hide();
        findForm->deleteLater();
    }
    findForm = new FindForm(nullptr);
    findForm->show();
}

PersonalDataForm *MainForm::personalDataWindow() const
{
    return personalDataForm;
}

FindForm *MainForm::findWindow() const
{
    return findForm;
}
void MainForm::slot_msgTip()
{
    // The count goes on across blinks: a new blink starts where the last left.
    if (trayIcon)
        trayIcon->setIcon(msgTipCount % 2 == 0 ? logoIcon : blankIcon);
    ++msgTipCount;
}

MsgVeirfy *MainForm::msgBox() const
{
    return msgVeirfy;
}

// ---------------------------------------------------------------------------
// Panel behaviour

void MainForm::slot_mainTop(bool onTop)
{
    Qt::WindowFlags flags = panelFlags() & ~Qt::WindowStaysOnTopHint;
    if (onTop)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    show();
}

void MainForm::slot_min()
{
    setWindowFlags(taskbarFlags());
    showMinimized();
    // Without a tray the taskbar entry is the only way back.
    if (trayAvailable())
        setWindowFlags(panelFlags());
}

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
    if (trayIcon && trayIcon->isVisible()) {
        trayIcon->hide();
        delete trayIcon;
        trayIcon = nullptr;
    }
}

void MainForm::slot_close()
{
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
        delete trayMenu;
        auto *menu = new TrayMenuWidget(nullptr);
        trayMenu = menu;
        connect(menu, &TrayMenuWidget::signal_trayAction, this, &MainForm::slot_trayAction);
        menu->setFixedSize(128, 78);
        // Some desktops do not tell where the icon is: the menu goes to the
        // cursor then.
        const QRect icon = trayIcon ? trayIcon->geometry() : QRect();
        const QPoint anchor = icon.isEmpty() ? QCursor::pos() : icon.topLeft();
        menu->move(anchor.x() - menu->width() / 2, anchor.y() - menu->height());
        menu->show();
        menu->installMouseHook();
        break;
    }
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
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

void MainForm::slot_closeSearchWidget()
{
    ui->toolButton_search->hide();
    ui->label_search->show();
    clearSearchList();
    ui->stackedWidget->setCurrentIndex(0);
    ui->listWidget_classList->show();
}

void MainForm::slot_iconTrayStatus(bool online)
{
    if (trayIcon)
        trayIcon->setIcon(online ? logoIcon : offlineIcon);
}

void MainForm::slot_MsgChanged()
{
    const std::shared_ptr<UserSelf> self = formSession();
    ui->label_nick->setText(self->name());
    ui->label_signature->setText(self->zodiac());
}

void MainForm::slot_changeNick()
{
    const QFontMetrics metrics(ui->label_nick->font());
    ui->label_nick->setText(metrics.elidedText(ui->label_nick->text(), Qt::ElideRight, 62));
}

void MainForm::slot_changeSignature()
{
    const QFontMetrics metrics(ui->label_signature->font());
    ui->label_signature->setText(metrics.elidedText(ui->label_signature->text(), Qt::ElideRight, 131));
}

void MainForm::resetSearchBox()
{
    ui->widget_search->setStyleSheet(QStringLiteral("QWidget#widget_search{border:none;background:rgba(0, 0, 0, 0.12);}"));
    ui->label_search->show();
    ui->toolButton_search->hide();
    ui->lineEdit_search->setText(kSearchHint);
}

void MainForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && isEntryRetrying()) {
        giveUpEntryRetry();
        return;
    }
    BaseDialog::keyPressEvent(event);
}

bool MainForm::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && isEntryRetrying()) {
            giveUpEntryRetry();
            return true;
        }
        if (key->key() == Qt::Key_Enter || key->key() == Qt::Key_Return)
            return true;
    }
    if (type == QEvent::MouseButtonPress && watched != ui->widget_top)
        return true;

    if (isEntryRetrying()) {
        setCursor(Qt::WaitCursor);
        return true;
    }

    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
        type == QEvent::MouseButtonDblClick) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && watched != ui->lineEdit_search) {
            resetSearchBox();
            if (auto *w = qobject_cast<QWidget *>(watched))
                w->setFocus();
        }
    }

    if (watched == ui->lineEdit_search) {
        if (type == QEvent::FocusIn) {
            // The focus coming back with the window is no user's choice: the
            // panel opens on its classes, not on an empty search page.
            if (static_cast<QFocusEvent *>(event)->reason() != Qt::ActiveWindowFocusReason) {
                ui->stackedWidget->setCurrentIndex(1);
                ui->label_search->hide();
                ui->toolButton_search->show();
                ui->lineEdit_search->clear();
            }
        } else if (type == QEvent::FocusOut) {
            ui->stackedWidget->setCurrentIndex(0);
            ui->label_search->show();
            ui->toolButton_search->hide();
            ui->label_ver->setFocus();
            ui->lineEdit_search->setText(kSearchHint);
        }
    }
    return BaseDialog::eventFilter(watched, event);
}

BaseTipWidget *MainForm::switchAccountBox() const
{
    return switchAccountTip;
}

BaseTipWidget *MainForm::entryFailedBox() const
{
    return entryFailedTip;
}

QSystemTrayIcon *MainForm::tray() const
{
    return trayIcon;
}
