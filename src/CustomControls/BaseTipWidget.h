#pragma once

#include "CustomControls/BaseDialog.h"

namespace Ui {
class BaseTipWidget;
}

// The program's message and confirmation box: a title strip in the theme
// colour with a close button, a tip icon and a message, an OK button and, on
// demand, a cancel button, the blacklist hint line and the password-help
// panel.
//
// OK emits signal_okClicked() while the box is still shown, then hides it;
// cancel and the close button hide it, then emit signal_cancelClicked().
// Closing never deletes the box: its owner does, with deleteLater() when that
// happens inside one of the box's own signals.
//
// In a slot reached through a blocking connection (a server link or kit
// thread waiting for the GUI), show the box with open() or show() and react to
// its signals; exec() would run a nested event loop while that thread waits.
class BaseTipWidget : public BaseDialog
{
    Q_OBJECT
public:
    explicit BaseTipWidget(QWidget *parent = nullptr);
    ~BaseTipWidget() override;

    void setMessage(const QString &text);
    // Each also shows its button; a cancel text makes the box a question.
    void setOkText(const QString &text);
    void setCancelText(const QString &text);
    void setOkVisible(bool visible);
    // Shows or hides the blacklist hint together with the cancel button.
    void showSealed(bool show);
    // true shows the password-help panel; false does nothing.
    void showPasswordPanel(bool show);
    void setTopColor(const QString &color);

signals:
    void signal_okClicked();
    void signal_cancelClicked();

public slots:
    void slot_close();

private slots:
    void on_pushButton_lookForPassword_clicked();
    void on_pushButton_ok_clicked();

private:
    Ui::BaseTipWidget *ui;
};
