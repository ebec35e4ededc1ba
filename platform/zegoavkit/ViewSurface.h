#pragma once

#include <atomic>
#include <memory>

#include <QWidget>

namespace zegoavkit {

class HubStream;
struct HubViewer;

// What a kit lays over a view's window while a stream plays in it: the
// stream's newest picture on black, following the window's size. Mode 0
// fits the picture inside the view, 1 fills the view (cropping), 2
// stretches it to the view. The stream converts each frame straight to the
// size shown, off this thread, and wakes the surface for it; the surface
// draws the picture as it is (scaled only in a view bigger than a picture
// is ever made for). GUI thread only.
class ViewSurface : public QWidget
{
    Q_OBJECT
public:
    ViewSurface(QWidget *view, std::shared_ptr<HubStream> stream, int mode = 0);
    ~ViewSurface() override;

    void setMode(int mode);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The size in device pixels the stream makes pictures for.
    QSize deviceSize() const;
    void tellTarget();
    // On the delivering thread: one update queued at a time.
    void wake();

    std::shared_ptr<HubStream> m_stream;
    std::shared_ptr<HubViewer> m_viewer;
    std::atomic<bool> m_updateQueued{false};
    int m_mode = 0;
};

} // namespace zegoavkit
