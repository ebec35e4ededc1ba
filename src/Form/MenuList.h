#pragma once

#include <QPointer>

#include "CustomControls/BaseWidget.h"

namespace Ui {
class MenuList;
}
class SystemSetting;

// The main panel's popup menu above its bottom bar: settings, switch account,
// change password and exit ("帮助中心" and "软件更新" are built but hidden).
// The panel makes a fresh one at every click of its settings button; the menu
// is the panel's child.
class MenuList : public BaseWidget
{
    Q_OBJECT
public:
    explicit MenuList(QWidget *parent = nullptr);
    ~MenuList() override;

    // The settings dialog the menu opened last (null before the first).
    SystemSetting *settingsDialog() const;

    // The logout that "退出" sends the account server: written at once,
    // whether it arrived is not looked at. Also the road of a stop signal.
    static void sendLogout();

signals:
    void signal_switchAccount();

public slots:
    void slot_systemSetting();
    void slot_helpCenter();
    void slot_QXUpdate();
    void slot_changePassword();
    // Logs the account out on the server, lets the main window go and ends
    // the event loop.
    void slot_exit();

private:
    Ui::MenuList *ui;
    QPointer<QWidget> m_mainForm;
    QPointer<SystemSetting> m_systemSetting;
};
