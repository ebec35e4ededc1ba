#include "Form/MenuList.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QUrl>

#include "CommunicationWithServer/ClientProtocol.h"
#include "CommunicationWithServer/UserSelf.h"
#include "Form/MainForm.h"
#include "Form/SystemSetting.h"
#include "InformationHanding/ServiceConfig.h"
#include "ui_MenuList.h"

namespace {

// Opens a page of the service's web site; nothing when no site is set up.
void openWebPage(const QString &path)
{
    const QUrl url = ServiceConfig::load().webPage(path);
    if (url.isEmpty() || !url.isValid()) {
        qWarning().noquote() << QStringLiteral("MenuList 没有配置网站地址");
        return;
    }
    QDesktopServices::openUrl(url);
}

} // namespace

MenuList::MenuList(QWidget *parent)
    : BaseWidget(parent)
    , ui(new Ui::MenuList)
    , m_mainForm(parent)
{
    ui->setupUi(this);
    ui->pushButton_helpCenter->hide();
    ui->pushButton_update->hide();
    setFixedHeight(138);
    ui->widget_3->setFixedHeight(120);

    // A click outside closes a popup.
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);

    connect(ui->pushButton_sysyemSetting, &QAbstractButton::clicked, this, &MenuList::slot_systemSetting);
    connect(ui->pushButton_changePassword, &QAbstractButton::clicked, this, &MenuList::slot_changePassword);
    connect(ui->pushButton_helpCenter, &QAbstractButton::clicked, this, &MenuList::slot_helpCenter);
    connect(ui->pushButton_update, &QAbstractButton::clicked, this, &MenuList::slot_QXUpdate);
    connect(ui->pushButton_exit, &QAbstractButton::clicked, this, &MenuList::slot_exit);
    connect(ui->pushButton_switchAccount, &QAbstractButton::clicked, this, &MenuList::signal_switchAccount);
}

MenuList::~MenuList()
{
    // The dialog has no parent; it goes with the menu that opened it. Later:
    // the menu may go while the dialog handles one of its own events.
    if (m_systemSetting)
        m_systemSetting->deleteLater();
    delete ui;
}

SystemSetting *MenuList::settingsDialog() const
{
    return m_systemSetting.data();
}

void MenuList::slot_systemSetting()
{
    if (m_systemSetting)
        m_systemSetting->deleteLater();
    auto *dialog = new SystemSetting(nullptr);
    m_systemSetting = dialog;
    if (auto *panel = qobject_cast<MainForm *>(m_mainForm.data()))
        connect(dialog, &SystemSetting::signal_mainTop, panel, &MainForm::slot_mainTop);
    // Modal without a nested event loop: the panel (and this menu with it)
    // may be deleted while the dialog is up, by a report of the account link.
    hide();
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
}

void MenuList::slot_helpCenter() {}

void MenuList::slot_QXUpdate()
{
    openWebPage(QStringLiteral("/download"));
}

void MenuList::slot_changePassword()
{
    openWebPage(QStringLiteral("/mall/initAccount"));
}

void MenuList::sendLogout()
{
    ClientProtocol::LoginInformation info;
    const std::shared_ptr<UserSelf> self = UserSelf::instance();
    if (self) {
        info.userid = self->id();
        info.login_dev_type = 0;
        info.login_type = 1;
        // Written at once; whether it reached the server is not looked at.
        self->RequstLogin(info);
    }
}

void MenuList::slot_exit()
{
    sendLogout();
    qWarning().noquote() << QStringLiteral(
        "MenuList :slot_exit 主界面菜单点击退出：发送登出消息************************");
    // The menu is the main window's child and this is its own click: the
    // window (and the menu with it) goes once the click is over.
    if (m_mainForm)
        m_mainForm->deleteLater();
    QCoreApplication::quit();
}
