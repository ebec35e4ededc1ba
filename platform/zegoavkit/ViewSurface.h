#pragma once

#include <cstdint>
#include <memory>

#include <QWidget>

class QTimer;

namespace zegoavkit {

class HubStream;

// What the in-process kit lays over a view's window while a stream plays in
// it: the stream's newest picture, aspect-fit on black, following the
// window's size. GUI thread only. Mode 0 fits the picture inside the view,
// 1 fills the view (cropping), 2 stretches it to the view.
class ViewSurface : public QWidget
{
    Q_OBJECT
public:
    ViewSurface(QWidget *view, std::shared_ptr<HubStream> stream, int mode = 0);
    ~ViewSurface() override;

    void setMode(int mode);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void poll();

    std::shared_ptr<HubStream> m_stream;
    QTimer *m_timer;
    uint64_t m_shown = 0;
    int m_mode = 0;
};

} // namespace zegoavkit
