#include "platform/screen/fake/FakeScreenSource.h"

#include <algorithm>

namespace qxscreen {

FakeScreenSource::FakeScreenSource(const QSize &screen)
    : m_screen(screen)
{
}

void FakeScreenSource::setScreenSize(const QSize &size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_screen = size;
}

void FakeScreenSource::setScreenOrigin(const QPoint &origin)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_origin = origin;
}

void FakeScreenSource::setSolid(const QColor &colour)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gradient = false;
    m_colour = colour;
}

void FakeScreenSource::setGradient()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gradient = true;
}

QRgb FakeScreenSource::gradientPixel(int x, int y)
{
    // Red and green repeat every 256 pixels and blue tells the 256-pixel tiles apart, so a wrong
    // offset shows in the colour: root (300, 10) gives red 44, green 10 and blue 1 + 0 * 8 = 1.
    return qRgb(x & 0xff, y & 0xff, (x / 256 + y / 256 * 8) & 0xff);
}

void FakeScreenSource::addWindow(WId window, const QString &title, const QRect &rect)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Adding an id that already exists replaces its title and rect and clears its minimised state.
    m_windows[window] = Window{title, rect, false};
    // Erasing first keeps each id once in the stacking order and puts it on top, whether or not it
    // was there before.
    m_stacking.erase(std::remove(m_stacking.begin(), m_stacking.end(), window), m_stacking.end());
    m_stacking.push_back(window);
}

void FakeScreenSource::removeWindow(WId window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_windows.erase(window);
    m_stacking.erase(std::remove(m_stacking.begin(), m_stacking.end(), window), m_stacking.end());
}

void FakeScreenSource::raiseWindow(WId window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Unknown ids are ignored, so m_stacking never gains an id that m_windows lacks;
    // stackedWindows() relies on that when it calls at().
    if (!m_windows.count(window))
        return;
    m_stacking.erase(std::remove(m_stacking.begin(), m_stacking.end(), window), m_stacking.end());
    m_stacking.push_back(window);
}

void FakeScreenSource::setCompositing(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_compositing = on;
}

void FakeScreenSource::setMinimized(WId window, bool minimized)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_windows.find(window);
    if (it != m_windows.end())
        it->second.minimized = minimized;
}

void FakeScreenSource::setWindowRect(WId window, const QRect &rect)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_windows.find(window);
    if (it != m_windows.end())
        it->second.rect = rect;
}

void FakeScreenSource::setCursor(const QPoint &pos)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cursor = pos;
}

QRect FakeScreenSource::lastGrab() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastGrab;
}

QRect FakeScreenSource::primaryScreenRect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return QRect(m_origin, m_screen);
}

// The caller must hold m_mutex: this reads the picture settings and writes the grab records
// without locking.
QImage FakeScreenSource::picture(const QRect &rootArea)
{
    QImage image(rootArea.size(), QImage::Format_RGB32);
    if (m_gradient) {
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = gradientPixel(rootArea.x() + x, rootArea.y() + y);
        }
    } else {
        image.fill(m_colour);
    }
    // Recorded for grabClient too, so grabs() and grabTimes() cover both kinds of grab.
    m_lastGrab = rootArea;
    m_grabTimes.push_back(std::chrono::steady_clock::now());
    ++m_grabs;
    return image;
}

std::vector<std::chrono::steady_clock::time_point> FakeScreenSource::grabTimes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_grabTimes;
}

QImage FakeScreenSource::grabArea(const QRect &area)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty area gives a null image and is not counted as a grab.
    if (area.isEmpty())
        return QImage();
    return picture(area);
}

QImage FakeScreenSource::grabClient(WId window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_windows.find(window);
    // Unknown windows and windows with an empty rect give a null image without a grab; otherwise
    // the client picture is the root picture under the window's rect.
    if (it == m_windows.end() || it->second.rect.isEmpty())
        return QImage();
    return picture(it->second.rect);
}

bool FakeScreenSource::windowExists(WId window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_windows.count(window) > 0;
}

bool FakeScreenSource::isMinimized(WId window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_windows.find(window);
    return it != m_windows.end() && it->second.minimized;
}

QRect FakeScreenSource::windowRect(WId window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_windows.find(window);
    return it == m_windows.end() ? QRect() : it->second.rect;
}

QSize FakeScreenSource::clientSize(WId window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_windows.find(window);
    return it == m_windows.end() ? QSize() : it->second.rect.size();
}

QPoint FakeScreenSource::cursorPos()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cursor;
}

QList<QPair<WId, QString>> FakeScreenSource::topLevelWindows()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<QPair<WId, QString>> out;
    // In std::map order, ascending id, with minimised windows included, unlike stackedWindows().
    for (const auto &w : m_windows)
        out.append(qMakePair(w.first, w.second.title));
    return out;
}

QVector<StackedWindow> FakeScreenSource::stackedWindows()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_stackingReads;
    QVector<StackedWindow> out;
    // Walks the bottom-first storage backwards so the result is top first, leaving out minimised
    // windows.
    for (auto it = m_stacking.rbegin(); it != m_stacking.rend(); ++it) {
        const Window &w = m_windows.at(*it);
        if (!w.minimized)
            out.append(StackedWindow{*it, w.rect});
    }
    return out;
}

bool FakeScreenSource::compositing()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_compositing;
}

bool FakeScreenSource::setInputRegion(WId window, const QRegion &region)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // operator[] makes an entry with an empty region and a count of 0 for a window first seen
    // here; the count then grows on each call, even when the region repeats.
    std::pair<QRegion, int> &r = m_inputRegions[window];
    r.first = region;
    ++r.second;
    return true;
}

QRegion FakeScreenSource::inputRegion(WId window) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_inputRegions.find(window);
    // A window never given a region answers an empty one, and inputRegionSets() answers 0 for it.
    return it == m_inputRegions.end() ? QRegion() : it->second.first;
}

int FakeScreenSource::inputRegionSets(WId window) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_inputRegions.find(window);
    return it == m_inputRegions.end() ? 0 : it->second.second;
}

} // namespace qxscreen
