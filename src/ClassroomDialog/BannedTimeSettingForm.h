#pragma once

#include <memory>

#include <QDateTime>

#include "CustomControls/BaseDialog.h"

namespace Ui {
class BannedTimeSettingForm;
}
class QButtonGroup;

// A small dialog for how long a member stays muted: days, hours and
// minutes. Its close, publish and cancel buttons are reported as the ids
// 0, 1 and 2 through signal_buttonClicked.
class BannedTimeSettingForm : public BaseDialog
{
    Q_OBJECT
public:
    explicit BannedTimeSettingForm(QWidget *parent = nullptr);
    ~BannedTimeSettingForm() override;

    // Writes "设置<name>禁言时间" as the caption. A name of seven or more
    // characters is cut to its first five ("…禁言时间"), whole characters
    // only, and the full caption goes into the tooltip.
    void setMemberName(const QString &name);

    // The end of the mute: now plus the chosen days, hours and minutes, as
    // "yyyy-MM-dd hh:mm:ss".
    QString bannedEndTime(const QDateTime &now = QDateTime::currentDateTime()) const;

signals:
    void signal_buttonClicked(int id);

public slots:
    void slot_changeThemeColor(const QString &color);

private:
    std::unique_ptr<Ui::BannedTimeSettingForm> ui;
    QButtonGroup *buttons;
};
