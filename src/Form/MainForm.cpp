// The main panel: construction and layout, the user's texts, the search
// box's keys and focus. The other areas of the class are in
//   MainFormClasses.cpp   class tab, the road into a lesson and its retry
//   MainFormFriends.cpp   friend tab, chats, system messages, IM windows
//   MainFormHeartbeat.cpp IM login, heartbeat, account switch
//   MainFormTray.cpp      tray, menus, minimise, close and edge hiding
//   MainFormSearch.cpp    search over friends, classes and public courses
//   MainFormContacts.cpp  contact code no window reaches, tested on its own
//   MainFormIm.cpp        the calls into the IM layer (MainFormIm)
// MainFormParts.h holds the few constants they share.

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
#include "Form/MainFormParts.h"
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

} // namespace

// What the search box shows while nothing is searched. It is the box's text,
// not a placeholder; the search skips exactly this text, so it can never be
// searched for itself.
const QString MainForm::kSearchHint = QStringLiteral("搜索：课程、教室");

MainForm::MainForm(QDialog *parent)
    : BaseDialog(parent)
    , ui(new Ui::MainForm)
{
    const std::shared_ptr<UserSelf> self = formSession();

    MainFormIm::instance()->startAll();

    self->SendHeartBeat();
    qWarning().noquote() << QStringLiteral("MainForm 主界面 发送心跳请求");

    ui->setupUi(this);
    // The two tabs carry no text: each takes half the bar and shows its
    // picture (changeThemeColor), and a tool tip names it.
    ui->tabWidget_mainform->setTabToolTip(0, QStringLiteral("课程"));
    ui->tabWidget_mainform->setTabToolTip(1, QStringLiteral("好友"));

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
        friendGroup = new myTreeItem(item, QPixmap(mainform::spreadArrow()), QStringLiteral("我的好友"));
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
    self->RequestPublicCourseClass(self->id(), 0, mainform::kPublicPageSize);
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
    // The selected tab's picture and underline are in the theme colour, the
    // other tab's picture in grey.
    ui->tabWidget_mainform->setStyleSheet(
        QStringLiteral("QTabBar::tab{width:157px;height:28px;border:none;background:#f0f0f0;}"
                       "QTabBar::tab:selected{background:#ffffff;border-bottom:2px solid %1;}"
                       "QTabBar::tab:first{image:url(:/MainForm/Resources/MainForm/class_tab_N.png);}"
                       "QTabBar::tab:first:selected{image:url(:/MainForm/Resources/MainForm/class_tab_Y.png);}"
                       "QTabBar::tab:last{image:url(:/MainForm/Resources/MainForm/friend_tab_N.png);}"
                       "QTabBar::tab:last:selected{image:url(:/MainForm/Resources/MainForm/friend_tab_Y.png);}")
            .arg(color));
}

void MainForm::slot_closeSearchWidget()
{
    ui->toolButton_search->hide();
    ui->label_search->show();
    clearSearchList();
    ui->stackedWidget->setCurrentIndex(0);
    ui->listWidget_classList->show();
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
