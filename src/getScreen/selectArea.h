#pragma once

#include <QDialog>

class QSpinBox;

// The area picker: the primary screen's rectangle in four spin boxes. It
// shows itself; OK starts the area share, Cancel cancels it and deletes the
// picker.
class selectArea : public QDialog
{
    Q_OBJECT
public:
    explicit selectArea(const QRect &screen, QWidget *parent = nullptr);

    void setArea(const QRect &area);

signals:
    void signal_sendPos(uint x, uint y, uint width, uint height);
    void signal_cancal(bool);

public slots:
    void slot_OK();
    void slot_closeSelectArea();

private:
    QSpinBox *m_x, *m_y, *m_w, *m_h;
};
