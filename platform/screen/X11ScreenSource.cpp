/*
 * Implements ScreenSource on X11 through a separate, lazily opened xcb connection. Each method
 * that talks to the X server takes m_mutex, gets the connection through connection() and frees
 * every reply through Reply. Grabs read pixels with GetImage and, when that yields nothing, fall
 * back to QScreen::grabWindow outside the lock; window queries read the EWMH properties on the
 * root and on each window. Atom names go through atom(), and cachedAtom keeps those that exist in
 * m_atoms.
 */
#include "platform/screen/X11ScreenSource.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace qxscreen {

namespace {

// Owns one xcb reply, which xcb allocates with malloc and the caller must free; a null pointer, as
// left by a failed request, tests false.
template <typename T>
struct Reply {
    T *p = nullptr;
    explicit Reply(T *r) : p(r) {}
    ~Reply() { std::free(p); }
    Reply(const Reply &) = delete;
    Reply &operator=(const Reply &) = delete;
    T *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Qt's grab may come in another format; callers are promised Format_RGB32.
QImage asRgb32(const QPixmap &pixmap)
{
    if (pixmap.isNull())
        return QImage();
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

X11ScreenSource::X11ScreenSource() = default;

X11ScreenSource::~X11ScreenSource()
{
    if (m_conn)
        xcb_disconnect(m_conn);
}

// Tried at most once: after a failed connect m_tried stays true and every later call returns null,
// so callers fall back or return empty. The root is that of the first screen in the setup; callers
// hold m_mutex.
xcb_connection_t *X11ScreenSource::connection()
{
    if (!m_tried) {
        m_tried = true;
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
        } else {
            m_conn = c;
            const xcb_setup_t *setup = xcb_get_setup(c);
            xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
            if (it.rem)
                m_root = it.data->root;
        }
    }
    return m_conn;
}

unsigned int X11ScreenSource::root()
{
    return m_root;
}

// Asks only-if-exists, so an unknown name yields XCB_ATOM_NONE instead of creating the atom. Uses
// m_conn directly, so connection() must have succeeded first; every caller checks that.
unsigned int X11ScreenSource::atom(const char *name)
{
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 1, uint16_t(std::strlen(name)), name), nullptr));
    return r ? unsigned(r->atom) : unsigned(XCB_ATOM_NONE);
}

// Taken from Qt's primary QScreen, not from xcb, so it takes no lock.
QRect X11ScreenSource::primaryScreenRect()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

// Accepts only the case where pixels can be copied as they arrive: LSB-first server image order on
// a little-endian host and a 32-bit pixmap format for the reply's depth. Anything else returns
// null so the caller falls back to Qt.
QImage X11ScreenSource::getImage(unsigned int drawable, const QRect &rect)
{
    xcb_connection_t *c = connection();
    if (!c || rect.isEmpty())
        return QImage();
    const xcb_setup_t *setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
        return QImage();
    Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_drawable_t(drawable), int16_t(rect.x()), int16_t(rect.y()),
                      uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
        nullptr));
    if (!r)
        return QImage();
    int bitsPerPixel = 0;
    const xcb_format_t *formats = xcb_setup_pixmap_formats(setup);
    // If several formats list the reply's depth, the last one wins.
    for (int i = 0; i < xcb_setup_pixmap_formats_length(setup); ++i) {
        if (formats[i].depth == r->depth)
            bitsPerPixel = formats[i].bits_per_pixel;
    }
    const int w = rect.width(), h = rect.height();
    // Rows are read as tightly packed at 4 bytes per pixel: a 100 by 50 grab needs 400-byte rows
    // and at least 20000 bytes of data.
    const size_t rowBytes = size_t(w) * 4;
    if (bitsPerPixel != 32 || size_t(xcb_get_image_data_length(r.p)) < rowBytes * size_t(h))
        return QImage();
    QImage image(w, h, QImage::Format_RGB32);
    const uint8_t *data = xcb_get_image_data(r.p);
    for (int y = 0; y < h; ++y)
        std::memcpy(image.scanLine(y), data + rowBytes * size_t(y), rowBytes);
    return image;
}

// The lock ends with the inner block, so Qt's fallback grab never runs under m_mutex.
QImage X11ScreenSource::grabArea(const QRect &area)
{
    if (area.isEmpty())
        return QImage();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (connection()) {
            const QImage image = getImage(root(), area);
            if (!image.isNull())
                return image;
        }
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QImage();
    return asRgb32(screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()));
}

// Reads the window's own drawable from (0,0) at its geometry size, so the frame is not included.
QImage X11ScreenSource::grabClient(WId window)
{
    if (!window)
        return QImage();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (xcb_connection_t *c = connection()) {
            Reply<xcb_get_geometry_reply_t> geo(
                xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(window)), nullptr));
            if (geo) {
                const QImage image = getImage(unsigned(window), QRect(0, 0, geo->width, geo->height));
                if (!image.isNull())
                    return image;
            }
        }
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QImage();
    return asRgb32(screen->grabWindow(window));
}

// A destroyed or invalid window gets an error instead of a reply, so a present reply means the
// window exists.
bool X11ScreenSource::windowExists(WId window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    xcb_connection_t *c = connection();
    if (!c || !window)
        return false;
    Reply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(window)), nullptr));
    return bool(r);
}

// Any map state other than viewable counts as minimised, an unmapped window too; a viewable one
// counts only if its _NET_WM_STATE lists _NET_WM_STATE_HIDDEN. A missing or non-32-bit state
// property means not minimised.
bool X11ScreenSource::isMinimized(WId window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    xcb_connection_t *c = connection();
    if (!c || !window)
        return false;
    Reply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(window)), nullptr));
    if (!attrs)
        return false;
    if (attrs->map_state != XCB_MAP_STATE_VIEWABLE)
        return true;
    const xcb_atom_t state = atom("_NET_WM_STATE");
    const xcb_atom_t hidden = atom("_NET_WM_STATE_HIDDEN");
    Reply<xcb_get_property_reply_t> prop(xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window), state, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!prop || prop->format != 32)
        return false;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(prop.p));
    const int n = xcb_get_property_value_length(prop.p) / 4;
    for (int i = 0; i < n; ++i)
        if (atoms[i] == hidden)
            return true;
    return false;
}

// Geometry's x and y are relative to the parent, often a frame, so the origin comes from
// translating the window's (0,0) to the root; width and height exclude frame and border.
QRect X11ScreenSource::windowRect(WId window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    xcb_connection_t *c = connection();
    if (!c || !window)
        return QRect();
    Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(window)), nullptr));
    if (!geo)
        return QRect();
    Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(window), root(), 0, 0), nullptr));
    if (!at)
        return QRect();
    return QRect(at->dst_x, at->dst_y, geo->width, geo->height);
}

QSize X11ScreenSource::clientSize(WId window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    xcb_connection_t *c = connection();
    if (!c || !window)
        return QSize();
    Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(window)), nullptr));
    return geo ? QSize(geo->width, geo->height) : QSize();
}

QPoint X11ScreenSource::cursorPos()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    xcb_connection_t *c = connection();
    if (!c)
        return QPoint();
    Reply<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(c, xcb_query_pointer(c, root()), nullptr));
    return r ? QPoint(r->root_x, r->root_y) : QPoint();
}

// Lists _NET_CLIENT_LIST in its own order, with one property round trip per window for the title:
// _NET_WM_NAME as UTF-8 first, else WM_NAME as Latin-1, else an empty title. An absent or
// non-32-bit list gives an empty result.
QList<QPair<WId, QString>> X11ScreenSource::topLevelWindows()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<QPair<WId, QString>> out;
    xcb_connection_t *c = connection();
    if (!c)
        return out;
    const xcb_atom_t clientList = atom("_NET_CLIENT_LIST");
    const xcb_atom_t netName = atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root(), clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr));
    if (!list || list->format != 32)
        return out;
    const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(list.p));
    const int n = xcb_get_property_value_length(list.p) / 4;
    for (int i = 0; i < n; ++i) {
        QString title;
        Reply<xcb_get_property_reply_t> name(
            xcb_get_property_reply(c, xcb_get_property(c, 0, windows[i], netName, utf8, 0, 1024), nullptr));
        if (name && xcb_get_property_value_length(name.p) > 0) {
            title = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(name.p)),
                                      xcb_get_property_value_length(name.p));
        } else {
            Reply<xcb_get_property_reply_t> old(xcb_get_property_reply(
                c, xcb_get_property(c, 0, windows[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 1024), nullptr));
            if (old && xcb_get_property_value_length(old.p) > 0)
                title = QString::fromLatin1(static_cast<const char *>(xcb_get_property_value(old.p)),
                                            xcb_get_property_value_length(old.p));
        }
        out.append(qMakePair(WId(windows[i]), title));
    }
    return out;
}

QVector<StackedWindow> X11ScreenSource::stackedWindows()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QVector<StackedWindow> out;
    xcb_connection_t *c = connection();
    if (!c)
        return out;
    // cachedAtom keeps atoms once found, so repeated calls skip these four round trips.
    const xcb_atom_t stackingAtom = cachedAtom("_NET_CLIENT_LIST_STACKING");
    const xcb_atom_t extentsAtom = cachedAtom("_NET_FRAME_EXTENTS");
    const xcb_atom_t stateAtom = cachedAtom("_NET_WM_STATE");
    const xcb_atom_t hiddenAtom = cachedAtom("_NET_WM_STATE_HIDDEN");

    // Bottom first, as both the stacking list and the query give them.
    std::vector<xcb_window_t> windows;
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root(), stackingAtom, XCB_ATOM_WINDOW, 0, 8192), nullptr));
    if (list && list->format == 32 && xcb_get_property_value_length(list.p) > 0) {
        const auto *w = static_cast<const xcb_window_t *>(xcb_get_property_value(list.p));
        windows.assign(w, w + xcb_get_property_value_length(list.p) / 4);
    } else {
        // Without a stacking list, the root's children are used in query-tree order, which is also
        // bottom first.
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root()), nullptr));
        if (tree) {
            const xcb_window_t *w = xcb_query_tree_children(tree.p);
            windows.assign(w, w + xcb_query_tree_children_length(tree.p));
        }
    }

    // All requests first, then the replies: one round trip for the lot.
    struct Pending {
        xcb_get_window_attributes_cookie_t attrs;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t at;
        xcb_get_property_cookie_t extents;
        xcb_get_property_cookie_t state;
    };
    std::vector<Pending> pending;
    pending.reserve(windows.size());
    // Five requests per window are queued before any reply is read; the replies below are then
    // taken in the same order.
    for (xcb_window_t w : windows)
        pending.push_back({xcb_get_window_attributes(c, w), xcb_get_geometry(c, w),
                           xcb_translate_coordinates(c, w, root(), 0, 0),
                           xcb_get_property(c, 0, w, extentsAtom, XCB_ATOM_CARDINAL, 0, 4),
                           xcb_get_property(c, 0, w, stateAtom, XCB_ATOM_ATOM, 0, 64)});
    std::vector<StackedWindow> found;
    for (size_t i = 0; i < windows.size(); ++i) {
        const Pending &p = pending[i];
        Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(c, p.attrs, nullptr));
        Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, p.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(c, p.at, nullptr));
        Reply<xcb_get_property_reply_t> extents(xcb_get_property_reply(c, p.extents, nullptr));
        Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(c, p.state, nullptr));
        // Windows whose attributes, geometry or position failed, e.g. destroyed meanwhile, or that
        // are not viewable are skipped; the other replies are still freed by their Reply.
        if (!attrs || !geo || !at || attrs->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        bool hidden = false;
        if (state && state->format == 32) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(state.p));
            const int n = xcb_get_property_value_length(state.p) / 4;
            for (int k = 0; k < n; ++k)
                hidden = hidden || atoms[k] == hiddenAtom;
        }
        if (hidden)
            continue;
        QRect rect(at->dst_x, at->dst_y, geo->width, geo->height);
        if (extents && extents->format == 32 && xcb_get_property_value_length(extents.p) >= 16) {
            // left, right, top, bottom
            const auto *e = static_cast<const uint32_t *>(xcb_get_property_value(extents.p));
            // A window at (100,50), 400 by 300, with extents left 2, right 2, top 30, bottom 2
            // becomes (98,20), 404 by 332.
            rect.adjust(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
        }
        found.push_back(StackedWindow{WId(windows[i]), rect});
    }
    // found is bottom first; reading it backwards makes out top first.
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        out.append(*it);
    return out;
}

// The compositing manager owns the selection _NET_WM_CM_S<screen>; the screen number is the part
// after the last dot following the colon in DISPLAY, e.g. ":0.1" gives "_NET_WM_CM_S1", and a
// DISPLAY without one gives screen 0.
bool X11ScreenSource::compositing()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    int screen = 0;
    if (const char *display = std::getenv("DISPLAY")) {
        const char *dot = std::strrchr(display, '.');
        const char *colon = std::strrchr(display, ':');
        if (dot && colon && dot > colon)
            screen = std::atoi(dot + 1);
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    const xcb_atom_t selection = cachedAtom(name.c_str());
    // NONE means no client ever created the atom, so nothing can own the selection.
    if (selection == XCB_ATOM_NONE)
        return false;
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

// Declines unless Qt itself runs on xcb, so that window ids are X windows. m_shape caches whether
// the SHAPE extension exists: below zero until checked, then 0 or 1.
bool X11ScreenSource::setInputRegion(WId window, const QRegion &region)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || window == 0)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    if (m_shape < 0) {
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_shape_id);
        m_shape = ext && ext->present ? 1 : 0;
    }
    if (m_shape == 0)
        return false;
    std::vector<xcb_rectangle_t> rects;
    rects.reserve(size_t(region.rectCount()));
    for (const QRect &r : region) {
        // X rectangles are 16-bit; a window's region is far inside that.
        const QRect clipped = r.intersected(QRect(-32768, -32768, 65535, 65535));
        if (!clipped.isEmpty())
            rects.push_back(xcb_rectangle_t{int16_t(clipped.x()), int16_t(clipped.y()), uint16_t(clipped.width()),
                                            uint16_t(clipped.height())});
    }
    // SO_SET replaces the input shape with exactly these rectangles, at offset (0,0); an empty
    // region thus leaves the window taking no pointer input.
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, xcb_window_t(window), 0,
                         0, uint32_t(rects.size()), rects.data());
    // No reply is awaited, so the request is flushed to reach the server now.
    xcb_flush(c);
    return true;
}

// Callers hold m_mutex, which guards m_atoms as well; found atoms are kept for the life of the
// object.
unsigned int X11ScreenSource::cachedAtom(const char *name)
{
    auto it = m_atoms.find(name);
    if (it != m_atoms.end())
        return it->second;
    // Only-if-exists interning answers NONE for an atom nobody made yet; it
    // is asked again next time.
    const unsigned int a = atom(name);
    if (a != XCB_ATOM_NONE)
        m_atoms.emplace(name, a);
    return a;
}

} // namespace qxscreen
