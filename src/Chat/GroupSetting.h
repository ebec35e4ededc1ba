#pragma once

#include "CustomControls/BaseDialog.h"

class QLineEdit;
class QPushButton;
class QTextEdit;

// "群设置": a new group's name and introduction. Its fields are read by
// nobody; "发送" accepts and "取消" rejects, so the dialog can always be left.
class GroupSetting : public BaseDialog
{
    Q_OBJECT
public:
    explicit GroupSetting(QWidget *parent = nullptr);
    ~GroupSetting() override;
};
