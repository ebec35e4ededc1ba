/*
 * Builds one blacklist row from a banned member's record, keeps the user id for lookups, and
 * exposes the tick state. The date and time columns come from banDate and banTime, which the
 * blacklist table also uses, so both show a start time the same way.
 */
#include "ClassroomDialog/SealedItem.h"
#include "ui_SealedItem.h"

#include <QDateTime>
#include <QMouseEvent>

#include "CommunicationWithServer/ClientProtocol.h"

namespace {

QDateTime parseStart(const QString &startTime)
{
    // Any other layout, such as one without seconds, yields an invalid time and so empty texts.
    return QDateTime::fromString(startTime, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

SealedItem::SealedItem(const ClientProtocol::DisableIDUserInfo &info, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::SealedItem>()), m_userId(info.user_id)
{
    ui->setupUi(this);
    ui->label_id->setText(info.nick);
    ui->label_date->setText(banDate(info.start_time));
    ui->label_time->setText(banTime(info.start_time));
    connect(ui->checkBox, &QCheckBox::stateChanged, this, &SealedItem::signal_checkBoxStateChanged);
}

SealedItem::~SealedItem() = default;

bool SealedItem::isChecked() const
{
    return ui->checkBox->isChecked();
}

QString SealedItem::banDate(const QString &startTime)
{
    const QDateTime t = parseStart(startTime);
    return t.isValid() ? t.toString(QStringLiteral("yy.MM.dd")) : QString();
}

QString SealedItem::banTime(const QString &startTime)
{
    const QDateTime t = parseStart(startTime);
    return t.isValid() ? t.toString(QStringLiteral("hh:mm")) : QString();
}

void SealedItem::mousePressEvent(QMouseEvent *event)
{
    // toggle emits stateChanged, so a press on the row reports through signal_checkBoxStateChanged
    // just as a tick does; accepting keeps the press from the parent.
    ui->checkBox->toggle();
    event->accept();
}
