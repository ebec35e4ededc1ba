#pragma once

#include <QPixmap>
#include <QPoint>
#include <QSize>

struct fz_context;
struct fz_document;
struct fz_page;

// One PDF (or any document MuPDF reads) turned into pictures a page at a
// time: 1.5 pixels per point, unrotated, from the page's top-left corner, at
// most 2000 × 2000 pixels. Exactly one page is kept loaded and its picture
// cached; asking again for the current page costs nothing. GUI thread only;
// MuPDF's errors end inside the class and nothing is logged.
class PdfDocument
{
public:
    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    // Closes what is open, then opens path (UTF-8). True when a page count
    // was obtained, 0 included. password may be null.
    bool open(const char *path, const char *password = nullptr);
    void close();
    // The open document's pages; -1 when none is open or the open failed.
    int pageCount() const { return m_pageCount; }

    // The picture of page index (0-based). When no new picture can be made
    // it is the cached picture filled white, or a null picture when nothing
    // was cached; a page with empty bounds gives a null picture.
    QPixmap page(int index);

    // Test hook: MuPDF page loads and draws made so far, and a way to make
    // the next draw fail as a damaged page would.
    struct Counters {
        int pageLoads = 0;
        int draws = 0;
    };
    Counters counters() const { return m_counters; }
    void failNextDraw() { m_failNextDraw = true; }

private:
    QPixmap renderPage(int index);
    QPixmap drawPage(fz_page *page, int width, int height);
    void dropPendingPage();

    fz_context *m_context = nullptr;
    fz_document *m_document = nullptr;
    fz_page *m_currentPage = nullptr;
    fz_page *m_pendingPage = nullptr;
    float m_transform[6] = {1, 0, 0, 1, 0, 0};
    int m_pageCount = -1;
    int m_currentIndex = -1;
    float m_zoom = 1.5f;
    float m_rotation = 0.0f;
    QPoint m_viewOrigin{0, 0};
    QSize m_viewLimit{2000, 2000};
    QSize m_pageSize{0, 0};
    QSize m_scaledSize{0, 0};
    QPixmap m_picture;

    Counters m_counters;
    bool m_failNextDraw = false;
};
