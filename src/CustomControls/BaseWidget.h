#pragma once

#include <QWidget>

class CUINcFramelessHelper;

// The base of the popup panels: a frameless, translucent tool window (a window
// of its own even when made with a parent) that the user moves by dragging
// and resizes at a 9-pixel border, painted with the same shadow frame as
// BaseDialog. A derived panel may replace the window flags after
// construction; the translucency and the frame stay.
//
// Without a compositing window manager it is opaque: a translucent margin
// would draw black there.
class BaseWidget : public QWidget
{
    Q_OBJECT
public:
    explicit BaseWidget(QWidget *parent = nullptr);
    ~BaseWidget() override;

    CUINcFramelessHelper *framelessHelper() const { return m_helper; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CUINcFramelessHelper *m_helper;
};
