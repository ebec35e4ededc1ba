#pragma once

#include <QWidget>

class QToolButton;

// The share frame: a frameless bordered window around what is shared, with
// a close button. In area mode moving or resizing it moves the share.
class AreaWindowShareWidget : public QWidget
{
    Q_OBJECT
public:
    explicit AreaWindowShareWidget(QWidget *parent = nullptr);

    // 1 area mode, 0 window mode.
    void setShareMode(int mode);
    int shareMode() const { return m_mode; }
    // Places the frame on that rectangle (the shared one grown by 5 pixels).
    void placeAround(const QRect &frame);

signals:
    void signal_sendPos(uint x, uint y, uint width, uint height);
    void signal_closeBoard();

public slots:
    void on_toolButton_close_clicked();

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void reportPlace();

    int m_mode = 1;
    bool m_placing = false;
    QToolButton *m_close;
};
