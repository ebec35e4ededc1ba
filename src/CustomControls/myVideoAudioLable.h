#pragma once

#include <QLabel>
#include <QPixmap>

// The state circle of the device test: the device's picture and a ring that
// fills clockwise in seven steps (state 0 to 7); at 7 the "done" picture.
class myVideoAudioLable : public QLabel
{
    Q_OBJECT
public:
    explicit myVideoAudioLable(QWidget *parent = nullptr);

    int status() const { return m_state; }
    // Stores only; the owner repaints.
    void setStatus(int state) { m_state = state; }
    void setPixmaps(const QPixmap &normal, const QPixmap &done);

    // Degrees of the filled part of the ring, clockwise from 12 o'clock:
    // state × 360 / 7 in integer division.
    static int pieSpan(int state) { return state * 360 / 7; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_state = 0;
    QPixmap m_normal;
    QPixmap m_done;
    QPixmap m_ringEmpty;
    QPixmap m_ringFull;
};
