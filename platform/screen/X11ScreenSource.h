#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/screen/ScreenSource.h"

struct xcb_connection_t;

namespace qxscreen {

// The X11 desktop: pictures and window queries on an xcb connection of its
// own (opened on first use, so the object is cheap to make where no X server
// runs: every query then answers "nothing"). The capture thread grabs, and
// Qt's screen grabs belong to the GUI thread: they serve only where the own
// connection cannot (a visual of fewer than 32 bits a pixel).
class X11ScreenSource : public ScreenSource
{
public:
    X11ScreenSource();
    ~X11ScreenSource() override;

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
    // Only for windows of Qt's xcb platform: another platform's window ids
    // mean nothing to the X server.
    bool setInputRegion(WId window, const QRegion &region) override;

private:
    // Under m_mutex: the connection, or null when there is no X server.
    xcb_connection_t *connection();
    unsigned int atom(const char *name);
    // Under m_mutex: atom(), remembered once it exists.
    unsigned int cachedAtom(const char *name);
    unsigned int root();
    // Under m_mutex: rect of the drawable as Format_RGB32, or a null image
    // when the server refuses or its pixels are not 32-bit BGRX.
    QImage getImage(unsigned int drawable, const QRect &rect);

    std::mutex m_mutex;
    xcb_connection_t *m_conn = nullptr;
    bool m_tried = false;
    int m_shape = -1; // whether the server has the shape extension, once asked
    unsigned int m_root = 0;
    std::map<std::string, unsigned int> m_atoms;
};

} // namespace qxscreen
