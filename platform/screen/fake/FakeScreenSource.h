#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include <QColor>

#include "platform/screen/ScreenSource.h"

namespace qxscreen {

// A scripted desktop for tests: a screen of a set size whose pictures are a
// solid colour or a gradient, windows whose existence, minimised state and
// rectangle change on command, and a pointer position. Safe to script from
// one thread while another grabs.
class FakeScreenSource : public ScreenSource
{
public:
    explicit FakeScreenSource(const QSize &screen = QSize(1920, 1080));

    void setScreenSize(const QSize &size);
    // Where the primary screen's top-left corner lies in root coordinates
    // (another monitor to its left or above); (0, 0) by default.
    void setScreenOrigin(const QPoint &origin);
    // Solid pictures of that colour.
    void setSolid(const QColor &colour);
    // Gradient pictures: the pixel at root (x, y) is gradientPixel(x, y).
    void setGradient();
    static QRgb gradientPixel(int x, int y);

    void addWindow(WId window, const QString &title, const QRect &rect);
    void removeWindow(WId window);
    void setMinimized(WId window, bool minimized);
    void setWindowRect(WId window, const QRect &rect);
    void setCursor(const QPoint &pos);
    // New windows come on top; a raised one goes there too.
    void raiseWindow(WId window);
    void setCompositing(bool on);
    // How often the stacking order was read.
    int stackingReads() const { return m_stackingReads.load(); }
    // The input region last set on the window, and how often one was set.
    QRegion inputRegion(WId window) const;
    int inputRegionSets(WId window) const;

    int grabs() const { return m_grabs.load(); }
    // When each picture was made, oldest first.
    std::vector<std::chrono::steady_clock::time_point> grabTimes() const;
    QRect lastGrab() const;

    QRect primaryScreenRect() override;
    QImage grabArea(const QRect &area) override;
    QImage grabClient(WId window) override;
    bool windowExists(WId window) override;
    bool isMinimized(WId window) override;
    QRect windowRect(WId window) override;
    QSize clientSize(WId window) override;
    QPoint cursorPos() override;
    QList<QPair<WId, QString>> topLevelWindows() override;
    QVector<StackedWindow> stackedWindows() override;
    bool compositing() override;
    bool setInputRegion(WId window, const QRegion &region) override;

private:
    struct Window {
        QString title;
        QRect rect;
        bool minimized = false;
    };
    QImage picture(const QRect &rootArea);

    mutable std::mutex m_mutex;
    QSize m_screen;
    QPoint m_origin;
    bool m_gradient = false;
    QColor m_colour = Qt::blue;
    std::map<WId, Window> m_windows;
    std::vector<WId> m_stacking; // bottom first
    bool m_compositing = true;
    std::map<WId, std::pair<QRegion, int>> m_inputRegions;
    std::atomic<int> m_stackingReads{0};
    QPoint m_cursor{-100, -100};
    QRect m_lastGrab;
    std::vector<std::chrono::steady_clock::time_point> m_grabTimes;
    std::atomic<int> m_grabs{0};
};

} // namespace qxscreen
