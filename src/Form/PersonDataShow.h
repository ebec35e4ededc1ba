#pragma once

#include "CustomControls/BaseDialog.h"

namespace Ui {
class PersonDataShow;
}

// A card of the user's level, growth tasks and points.
class PersonDataShow : public BaseDialog
{
    Q_OBJECT
public:
    explicit PersonDataShow(QWidget *parent = nullptr);
    ~PersonDataShow() override;

private:
    Ui::PersonDataShow *ui;
};
