/*
 * Implements the tray popup's two actions. Both buttons are styled from the current theme colour.
 * Opening the main panel only reports the choice. Exit first writes a logout request for the
 * signed-in user, if there is one, then hides and reports, so the main window acts after the popup
 * is gone.
 */
#include "Form/TrayMenuWidget.h"

#include <QDebug>

#include "CommunicationWithServer/ClientProtocol.h"
#include "CommunicationWithServer/UserSelf.h"
#include "InformationHanding/SystemInformation.h"
#include "ui_TrayMenuWidget.h"
#include "CustomControls/DesktopCompositing.h"

TrayMenuWidget::TrayMenuWidget(QWidget *parent)
    : BannedTimeItem(parent)
    , ui(new Ui::TrayMenuWidget)
{
    ui->setupUi(this);
    // Applied before the window flags and size so the buttons show the theme colour from the first
    // paint; later theme changes come through the same slot.
    slot_changeThemeColor(SystemInformation::instance()->ThemeColor);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    // The translucency is conditional, so without desktop compositing the popup stays opaque
    // rather than showing black corners.
    setTranslucentIfComposited(this);
    // Fixed at 128 by 78 pixels, which holds the two stacked buttons.
    setFixedSize(128, 78);
}

TrayMenuWidget::~TrayMenuWidget()
{
    delete ui;
}

void TrayMenuWidget::slot_changeThemeColor(QString color)
{
    // The colour is used only as the hover background. The open button rounds its top corners and
    // the exit button rounds its bottom corners, so together they look like one rounded card.
    ui->pushButton_openMainFrom->setStyleSheet(
        QStringLiteral("QPushButton#pushButton_openMainFrom{border-top-left-radius:4px;border-top-right-radius:4px;"
                       "background:#ffffff;font-size:12px;border:none;color:#404345;}"
                       "QPushButton#pushButton_openMainFrom:hover{background:%1;font-size:12px;border:none;"
                       "color:#ffffff;}")
            .arg(color));
    ui->pushButton_exit->setStyleSheet(
        QStringLiteral("QPushButton#pushButton_exit{border-bottom-left-radius:4px;border-bottom-right-radius:4px;"
                       "background:#ffffff;font-size:12px;border:none;color:#404345;}"
                       "QPushButton#pushButton_exit:hover{background:%1;font-size:12px;border:none;color:#ffffff;}")
            .arg(color));
}

void TrayMenuWidget::on_pushButton_openMainFrom_clicked()
{
    // Emitted before hiding, so a receiver that checks the popup still sees it visible.
    emit signal_trayAction(en_openMainFrom);
    hide();
}

void TrayMenuWidget::on_pushButton_exit_clicked()
{
    // With no signed-in user the request is skipped, but the popup still hides and reports exit.
    const std::shared_ptr<UserSelf> self = UserSelf::instance();
    if (self) {
        ClientProtocol::LoginInformation info;
        info.userid = self->id();
        // The request carries the user's id plus these two fixed type values; the rest of the
        // request keeps its defaults.
        info.login_dev_type = 0;
        info.login_type = 1;
        // Written at once; whether it reached the server is not looked at.
        self->RequstLogin(info);
    }
    qWarning().noquote() << QStringLiteral(
        "TrayMenuWidget :on_pushButton_exit_clicked 托盘菜单点击退出：发送登出消息************************");
    hide();
    // Emitted after hide(), so the main window's exit handling never runs with the popup still
    // open.
    emit signal_trayAction(en_exit);
}
