#pragma once

#include <memory>

#include "CustomControls/BaseDialog.h"

namespace Ui {
class BaseSettingForm;
}

// A frameless setting dialog: a themed title bar over an empty body. Its
// close button is left unconnected; a dialog built on it wires its own.
class BaseSettingForm : public BaseDialog
{
    Q_OBJECT
public:
    explicit BaseSettingForm(QWidget *parent = nullptr);
    ~BaseSettingForm() override;

    void setTitle(const QString &title);

private:
    std::unique_ptr<Ui::BaseSettingForm> ui;
};
