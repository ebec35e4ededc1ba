#include "CustomControls/MsgHint.h"

#include <QDesktopServices>
#include <QUrl>

#include "CustomControls/RecPicToRound.h"
#include "ui_MsgHint.h"

MsgHint::MsgHint(QWidget *parent) : BaseDialog(parent), ui(new Ui::MsgHint)
{
    ui->setupUi(this);
    setWindowOpacity(1);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowTitleHint);
    // Every notice makes a popup of its own; closing it must not leave it behind.
    setAttribute(Qt::WA_DeleteOnClose);
    connect(ui->pushButton_check, &QPushButton::clicked, this, &MsgHint::slot_check);
    connect(ui->pushButton_ignore, &QPushButton::clicked, this, &MsgHint::close);
}

MsgHint::~MsgHint()
{
    delete ui;
}

void MsgHint::setMessage(const QString &text)
{
    ui->textEdit->setPlainText(text);
}

QString MsgHint::message() const
{
    return ui->textEdit->toPlainText();
}

void MsgHint::setHeadImage(const QString &url)
{
    // A notice's picture is its own: it is shown, never stored.
    ui->label->showRemoteImage(url);
}

void MsgHint::setDetailUrl(const QString &url)
{
    m_detailUrl = url;
}

RecPicToRound *MsgHint::headLabel() const
{
    return ui->label;
}

void MsgHint::slot_check()
{
    // The link comes from the sender of the notice: only a web page is opened.
    const QUrl url(m_detailUrl);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    QDesktopServices::openUrl(url);
}
