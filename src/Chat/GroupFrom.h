#pragma once

#include "CustomControls/BaseDialog.h"

// The group chat window: title bar, conversation column and a right-hand
// panel with the notice and members (page 0) or the chat history (page 1,
// shown). Only its form: no group is handed to it and no control is wired.
class GroupFrom : public BaseDialog
{
    Q_OBJECT
public:
    explicit GroupFrom(QWidget *parent = nullptr);
    ~GroupFrom() override;
};
