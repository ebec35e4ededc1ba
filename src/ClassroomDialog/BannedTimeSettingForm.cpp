/*
 * Asks for a duration in days, hours and minutes. The constructor bounds the spin boxes and
 * reports the close, ok and cancel buttons as ids 0, 1 and 2 through signal_buttonClicked.
 * setMemberName builds the label text, and bannedEndTime adds the duration to a given time.
 */
#include "ClassroomDialog/BannedTimeSettingForm.h"
#include "ui_BannedTimeSettingForm.h"

#include <QButtonGroup>
#include <QVector>

#include "CustomControls/Theme.h"

namespace {

// A name of seven or more code points shows its first five followed by an ellipsis, e.g. ABCDEFG
// shows as ABCDE…, with the full text as the tooltip.
constexpr int kLongName = 7;
constexpr int kShownChars = 5;

} // namespace

BannedTimeSettingForm::BannedTimeSettingForm(QWidget *parent)
    : BaseDialog(parent), ui(std::make_unique<Ui::BannedTimeSettingForm>()), buttons(new QButtonGroup(this))
{
    ui->setupUi(this);
    slot_changeThemeColor(currentThemeColor());
    ui->spinBox_day->setRange(0, 30);
    ui->spinBox_hours->setRange(0, 24);
    ui->spinBox_minute->setRange(0, 60);
    buttons->addButton(ui->pushButton_close, 0);
    buttons->addButton(ui->pushButton_ok, 1);
    buttons->addButton(ui->pushButton_cancle, 2);
    connect(buttons, &QButtonGroup::idClicked, this,
            &BannedTimeSettingForm::signal_buttonClicked);
}

BannedTimeSettingForm::~BannedTimeSettingForm() = default;

void BannedTimeSettingForm::slot_changeThemeColor(const QString &color)
{
    ui->widget_top->setStyleSheet(
        QStringLiteral("QWidget#widget_top{background:%1;border-top-left-radius:4px;border-top-right-radius:4px;}")
            .arg(color));
}

void BannedTimeSettingForm::setMemberName(const QString &name)
{
    const QString full = QStringLiteral("设置") + name + QStringLiteral("禁言时间");
    // Count code points, so a character outside the basic plane is never
    // split at the cut.
    const QVector<uint> chars = name.toUcs4();
    if (chars.size() >= kLongName) {
        const QString head = QString::fromUcs4(chars.constData(), kShownChars);
        ui->label_msg->setText(QStringLiteral("设置") + head + QStringLiteral("…禁言时间"));
        ui->label_msg->setToolTip(full);
    } else {
        ui->label_msg->setText(full);
        ui->label_msg->setToolTip(QString());
    }
}

QString BannedTimeSettingForm::bannedEndTime(const QDateTime &now) const
{
    // Summed in 64 bits: 1 day, 2 hours and 30 minutes give 86400 + 7200 + 1800 = 95400 seconds.
    const qint64 seconds = qint64(ui->spinBox_day->value()) * 86400 + qint64(ui->spinBox_hours->value()) * 3600
                           + qint64(ui->spinBox_minute->value()) * 60;
    return now.addSecs(seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
