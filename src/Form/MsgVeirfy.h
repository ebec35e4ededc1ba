#pragma once

#include <QWidget>

// The system-message box as the main window holds it until the full box
// replaces it: a hidden window without content.
class MsgVeirfy : public QWidget
{
    Q_OBJECT
public:
    explicit MsgVeirfy(QWidget *parent = nullptr);
    ~MsgVeirfy() override;
};
