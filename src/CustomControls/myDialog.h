#pragma once

#include <QDialog>

class CUINcFramelessHelper;

// A frameless QDialog that the user moves by dragging it anywhere and resizes
// at a 9-pixel border.
class myDialog : public QDialog
{
    Q_OBJECT
public:
    explicit myDialog(QWidget *parent = nullptr);
    ~myDialog() override;

    // Turns resizing at the border off; dragging still moves the window.
    void disableResize();
    CUINcFramelessHelper *framelessHelper() const { return m_helper; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    CUINcFramelessHelper *m_helper;
};
