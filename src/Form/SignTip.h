#pragma once

#include <memory>

#include <QWidget>

namespace Ui {
class SignTip;
}

// A small frameless popup asking the members to sign in.
class SignTip : public QWidget
{
    Q_OBJECT
public:
    explicit SignTip(QWidget *parent = nullptr);
    ~SignTip() override;

private:
    std::unique_ptr<Ui::SignTip> ui;
};
