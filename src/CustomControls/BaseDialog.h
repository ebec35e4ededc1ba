#pragma once

#include "CustomControls/myDialog.h"

// The base of most windows and dialogs: a frameless, movable, resizable
// dialog with a painted shadow frame, which Escape does not close. Closing
// only hides it.
//
// Its window flags carry no window type: made with a parent, a BaseDialog is
// an embedded child widget in the parent's coordinates. Pass no parent for a
// window of its own.
class BaseDialog : public myDialog
{
    Q_OBJECT
public:
    explicit BaseDialog(QWidget *parent = nullptr);
    ~BaseDialog() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
