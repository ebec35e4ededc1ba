#pragma once

#include "CustomControls/BannedTimeItem.h"

namespace Ui {
class TrayMenuWidget;
}

// The tray icon's two-item popup: "打开主面板" and "退出". It only reports the
// choice; the main window carries it out. "退出" has already sent the logout
// request to the account server when it reports.
class TrayMenuWidget : public BannedTimeItem
{
    Q_OBJECT
public:
    enum en_trayAction {
        en_openMainFrom = 0,
        en_exit = 1,
    };
    Q_ENUM(en_trayAction)

    explicit TrayMenuWidget(QWidget *parent = nullptr);
    ~TrayMenuWidget() override;

signals:
    void signal_trayAction(TrayMenuWidget::en_trayAction action);

public slots:
    void on_pushButton_openMainFrom_clicked();
    void on_pushButton_exit_clicked();
    void slot_changeThemeColor(QString color);

private:
    Ui::TrayMenuWidget *ui;
};
