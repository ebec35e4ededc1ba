#include "DocumentShare/PdfDocument.h"

#include <QImage>

#include <algorithm>
#include <climits>
#include <utility>

extern "C" {
#include <mupdf/fitz.h>
}

// MuPDF reports errors by longjmp: between fz_try and fz_catch no object with
// a destructor is made, and what is written inside and read afterwards is
// volatile. Qt objects are made before fz_try or after fz_catch.

namespace {

// The renderer logs nothing; the caller acts on the results.
void ignoreMessage(void *, const char *) {}

int clampToInt(double value)
{
    if (!(value > 0)) // negative, zero or NaN
        return 0;
    return value >= double(INT_MAX) ? INT_MAX : int(value);
}

} // namespace

PdfDocument::PdfDocument() = default;

PdfDocument::~PdfDocument()
{
    close();
    m_picture = QPixmap();
}

bool PdfDocument::open(const char *path, const char *password)
{
    close();
    m_context = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!m_context)
        return false;
    fz_context *ctx = m_context;
    fz_set_error_callback(ctx, ignoreMessage, nullptr);
    fz_set_warning_callback(ctx, ignoreMessage, nullptr);
    if (!path)
        return false;

    fz_document *volatile document = nullptr;
    volatile int count = -1;
    fz_try(ctx)
    {
        fz_register_document_handlers(ctx);
        document = fz_open_document(ctx, path);
        // An empty text is what "no password" means to MuPDF's handlers.
        if (!fz_needs_password(ctx, document) || fz_authenticate_password(ctx, document, password ? password : ""))
            count = fz_count_pages(ctx, document);
    }
    fz_catch(ctx)
    {
        count = -1;
    }
    // A failed open keeps what it made until the next close or open.
    m_document = document;
    m_pageCount = count < 0 ? -1 : count;
    return m_pageCount != -1;
}

void PdfDocument::close()
{
    if (m_context) {
        if (m_currentPage)
            fz_drop_page(m_context, m_currentPage);
        if (m_pendingPage)
            fz_drop_page(m_context, m_pendingPage);
        if (m_document)
            fz_drop_document(m_context, m_document);
        fz_drop_context(m_context);
    }
    m_currentPage = nullptr;
    m_pendingPage = nullptr;
    m_document = nullptr;
    m_context = nullptr;
    m_pageCount = -1;
    m_currentIndex = -1;
    m_zoom = 1.5f;
    m_rotation = 0.0f;
    m_viewOrigin = QPoint(0, 0);
    m_viewLimit = QSize(2000, 2000);
    // The cached picture stays: the next page request fills it white.
}

QPixmap PdfDocument::page(int index)
{
    if (index == m_currentIndex)
        return m_picture;
    if (!m_picture.isNull())
        m_picture.fill(Qt::white);
    if (!m_context || !m_document)
        return m_picture;
    if (m_currentPage) {
        fz_drop_page(m_context, m_currentPage);
        m_currentPage = nullptr;
    }

    QPixmap picture = renderPage(index);
    if (m_pendingPage) {
        m_currentPage = m_pendingPage;
        m_pendingPage = nullptr;
        m_currentIndex = index;
        m_picture = std::move(picture);
    } else {
        // The page was released: no index is current any more, so asking
        // for it again renders it again instead of giving the white picture.
        m_currentIndex = -1;
    }
    return m_picture;
}

void PdfDocument::dropPendingPage()
{
    if (m_pendingPage) {
        fz_drop_page(m_context, m_pendingPage);
        m_pendingPage = nullptr;
    }
}

QPixmap PdfDocument::renderPage(int index)
{
    dropPendingPage();
    if (index < 0 || index >= m_pageCount)
        return QPixmap();

    fz_context *ctx = m_context;
    fz_document *document = m_document;
    fz_page *volatile loaded = nullptr;
    volatile double width = 0;
    volatile double height = 0;
    volatile bool ok = false;
    ++m_counters.pageLoads;
    fz_try(ctx)
    {
        loaded = fz_load_page(ctx, document, index);
        const fz_irect box = fz_round_rect(fz_bound_page(ctx, loaded));
        width = double(box.x1) - double(box.x0);
        height = double(box.y1) - double(box.y0);
        ok = true;
    }
    fz_catch(ctx)
    {
        ok = false;
    }
    if (!ok) {
        if (loaded)
            fz_drop_page(ctx, loaded);
        return QPixmap();
    }
    m_pendingPage = loaded;

    m_pageSize = QSize(clampToInt(width), clampToInt(height));
    // An empty page stays loaded and becomes current, with no picture.
    if (m_pageSize.width() < 1 || m_pageSize.height() < 1)
        return QPixmap();
    m_scaledSize = QSize(clampToInt(double(m_pageSize.width()) * m_zoom),
                         clampToInt(double(m_pageSize.height()) * m_zoom));
    const fz_matrix transform = fz_pre_scale(fz_rotate(m_rotation), m_zoom, m_zoom);
    const float values[6] = {transform.a, transform.b, transform.c, transform.d, transform.e, transform.f};
    std::copy(values, values + 6, m_transform);

    const int drawWidth = std::min(m_viewLimit.width(), m_scaledSize.width());
    const int drawHeight = std::min(m_viewLimit.height(), m_scaledSize.height());
    QPixmap picture = drawPage(m_pendingPage, drawWidth, drawHeight);
    if (picture.isNull())
        dropPendingPage();
    return picture;
}

QPixmap PdfDocument::drawPage(fz_page *page, int width, int height)
{
    if (width < 1 || height < 1)
        return QPixmap();
    fz_context *ctx = m_context;
    const fz_matrix transform = {m_transform[0], m_transform[1], m_transform[2],
                                 m_transform[3], m_transform[4], m_transform[5]};
    const fz_irect box = fz_make_irect(m_viewOrigin.x(), m_viewOrigin.y(), m_viewOrigin.x() + width,
                                       m_viewOrigin.y() + height);
    const bool failThisDraw = m_failNextDraw;
    m_failNextDraw = false;
    ++m_counters.draws;

    // MuPDF draws straight into the picture's memory: RGB with alpha,
    // premultiplied, rows of width × 4 bytes, which is this QImage's layout.
    // A pixmap of MuPDF's own and a copy of it would cost a second page-sized
    // buffer and pass on every page turn.
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull() || image.bytesPerLine() != width * 4)
        return QPixmap();
    unsigned char *const samples = image.bits();

    fz_pixmap *volatile pixmap = nullptr;
    fz_device *volatile device = nullptr;
    volatile bool drawn = false;
    fz_try(ctx)
    {
        if (failThisDraw)
            fz_throw(ctx, FZ_ERROR_GENERIC, "draw failure asked for");
        pixmap = fz_new_pixmap_with_bbox_and_data(ctx, fz_device_rgb(ctx), box, nullptr, 1, samples);
        fz_clear_pixmap_with_value(ctx, pixmap, 255);
        device = fz_new_draw_device(ctx, fz_identity, pixmap);
        fz_run_page(ctx, page, device, transform, nullptr);
        fz_close_device(ctx, device);
        drawn = true;
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, device);
        // The samples belong to the image: dropping the pixmap leaves them.
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx)
    {
        drawn = false;
    }
    if (!drawn)
        return QPixmap();
    return QPixmap::fromImage(std::move(image));
}
