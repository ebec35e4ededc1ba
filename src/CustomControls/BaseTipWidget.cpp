/*
 * Wires the message box's designer form. The optional parts start hidden and each setter shows its
 * own part. The title strip takes the theme colour, and the close and cancel buttons both go
 * through slot_close. OK guards itself with a QPointer because a receiver may delete the box. The
 * password link opens the account page only when the configured host gives an https URL with a
 * host.
 */
#include "CustomControls/BaseTipWidget.h"

#include <QDebug>
#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include "CustomControls/Theme.h"
#include "ui_BaseTipWidget.h"

BaseTipWidget::BaseTipWidget(QWidget *parent) : BaseDialog(parent), ui(new Ui::BaseTipWidget)
{
    ui->setupUi(this);
    ui->widget_password->hide();
    ui->pushButton_cancel->hide();
    ui->label_sealed->hide();
    setTopColor(currentThemeColor());
    connect(ui->pushButton_close, &QPushButton::clicked, this, &BaseTipWidget::slot_close);
    connect(ui->pushButton_cancel, &QPushButton::clicked, this, &BaseTipWidget::slot_close);
}

BaseTipWidget::~BaseTipWidget()
{
    delete ui;
}

void BaseTipWidget::setMessage(const QString &text)
{
    ui->label_msg->setText(text);
}

void BaseTipWidget::setOkText(const QString &text)
{
    ui->pushButton_ok->setText(text);
    ui->pushButton_ok->show();
}

void BaseTipWidget::setCancelText(const QString &text)
{
    ui->pushButton_cancel->setText(text);
    ui->pushButton_cancel->show();
}

void BaseTipWidget::setOkVisible(bool visible)
{
    ui->pushButton_ok->setVisible(visible);
}

void BaseTipWidget::showSealed(bool show)
{
    // The hint and the cancel button go together, so hiding the hint also hides a cancel button
    // that setCancelText showed.
    ui->label_sealed->setVisible(show);
    ui->pushButton_cancel->setVisible(show);
}

void BaseTipWidget::showPasswordPanel(bool show)
{
    if (show)
        ui->widget_password->show();
}

void BaseTipWidget::setTopColor(const QString &color)
{
    ui->widget_top->setStyleSheet(
        QStringLiteral("QWidget#widget_top{background:%1;border-top-left-radius:2px;border-top-right-radius:2px;}")
            .arg(color));
}

void BaseTipWidget::slot_close()
{
    // The box is already hidden when the signal goes out, so nothing touches it after a receiver
    // runs.
    close();
    emit signal_cancelClicked();
}

void BaseTipWidget::on_pushButton_ok_clicked()
{
    // A receiver may delete the box it was shown by; do not touch it then.
    QPointer<BaseTipWidget> self(this);
    emit signal_okClicked();
    if (self)
        close();
}

void BaseTipWidget::on_pushButton_lookForPassword_clicked()
{
    const QString host = serviceWebHost();
    const QUrl url(host + QStringLiteral("/mall/initAccount"));
    // An empty host would leave only the relative path, so it is refused, as is any URL that is
    // not https or has no host.
    if (host.isEmpty() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        qWarning() << "no web site configured: the password page is not opened";
        return;
    }
    QDesktopServices::openUrl(url);
}
