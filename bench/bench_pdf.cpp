// Page pictures from a 20-page PDF: PdfDocument (open plus 20 pages, drawn
// by MuPDF straight into the QImage that becomes the QPixmap) against
// `mutool draw` making the same pages at the same 108 dpi (1.5 pixels per
// point) into uncompressed files, in the same run. Beside them, on bare
// MuPDF, the older hand-overs: a copy of the samples of MuPDF's own pixmap,
// and a PNG encode and decode. Items are pages.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <mupdf/fitz.h>
}

#include "BenchRatio.h"
#include "DocumentShare/PdfDocument.h"
#include "support/TinyPdf.h"

namespace {

// The page count sizes the fixture, is checked against what PdfDocument opens, and is the item
// count every benchmark reports.
constexpr int Pages = 20;
// The fixture path is kept in the local 8-bit file-name encoding because both PdfDocument::open
// and fz_open_document take a char pointer. The mutool baseline turns it back with decodeName.
QByteArray g_file;
QString g_outDir;

// Even pages are 720 x 540 points and odd pages 960 x 540, with hue i*17 mod 360 (page 3 gets 51).
// A false return, from either the PDF write or the output directory, makes main exit.
bool writeFixture(const QString &dir)
{
    QList<TinyPdf::Page> pages;
    for (int i = 0; i < Pages; ++i)
        pages.append(TinyPdf::page(i % 2 ? 960 : 720, 540, QColor::fromHsv(i * 17 % 360, 200, 230)));
    const QString path = QDir(dir).filePath(QStringLiteral("slides.pdf"));
    g_file = QFile::encodeName(path);
    g_outDir = QDir(dir).filePath(QStringLiteral("pages"));
    return TinyPdf::write(path, pages) && QDir().mkpath(g_outDir);
}

void BM_PdfDocumentPages(benchmark::State &state)
{
    for (auto _ : state) {
        PdfDocument document;
        // Checking the page count keeps a misread fixture from being timed as a fast one. The
        // break ends all remaining iterations.
        if (!document.open(g_file.constData()) || document.pageCount() != Pages) {
            state.SkipWithError("the fixture did not open");
            break;
        }
        for (int i = 0; i < Pages; ++i) {
            const QPixmap picture = document.page(i);
            // Reading the cache key keeps each page's picture from being optimised away.
            benchmark::DoNotOptimize(picture.cacheKey());
        }
    }
    state.SetItemsProcessed(state.iterations() * Pages);
}
// All four benchmarks use real time because mutool works in a child process whose CPU time this
// process does not count. The ratios in main compare the "/real_time" entries.
BENCHMARK(BM_PdfDocumentPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pages the older ways, on bare MuPDF: a pixmap of MuPDF's own
// whose samples are copied into a QImage, or encoded as PNG and loaded back.
enum class Handover { SampleCopy, PngRoundTrip };

QPixmap handOver(fz_context *ctx, fz_pixmap *pixmap, Handover how)
{
    QPixmap picture;
    if (how == Handover::SampleCopy) {
        const int width = fz_pixmap_width(ctx, pixmap);
        const int height = fz_pixmap_height(ctx, pixmap);
        const int stride = fz_pixmap_stride(ctx, pixmap);
        const unsigned char *samples = fz_pixmap_samples(ctx, pixmap);
        // Each row copies width*4 bytes: the pixmap was made with three RGB components plus alpha.
        // The copy goes row by row because the MuPDF stride may exceed that width.
        QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), samples + size_t(y) * size_t(stride), size_t(width) * 4);
        picture = QPixmap::fromImage(std::move(image));
    } else {
        fz_buffer *png = fz_new_buffer_from_pixmap_as_png(ctx, pixmap, fz_default_color_params);
        unsigned char *data = nullptr;
        const size_t length = fz_buffer_storage(ctx, png, &data);
        picture.loadFromData(data, uint(length), "PNG");
        // The buffer is dropped only after loadFromData has decoded the PNG into the QPixmap.
        fz_drop_buffer(ctx, png);
    }
    return picture;
}

void renderAllPages(benchmark::State &state, Handover how)
{
    for (auto _ : state) {
        // A fresh context and document per iteration count the open cost, as PdfDocument's open is
        // counted in BM_PdfDocumentPages.
        fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        fz_register_document_handlers(ctx);
        fz_document *document = fz_open_document(ctx, g_file.constData());
        QPixmap cached;
        for (int i = 0; i < Pages; ++i) {
            fz_page *page = fz_load_page(ctx, document, i);
            const fz_irect box = fz_round_rect(fz_bound_page(ctx, page));
            // Page bounds in points are scaled by 1.5 and capped at 2000 pixels per side. A 960 x
            // 540 page gives 1440 x 810, and a 720 x 540 page gives 1080 x 810, so the cap never
            // applies here.
            const fz_irect area = fz_make_irect(0, 0, std::min(2000, int((box.x1 - box.x0) * 1.5f)),
                                                std::min(2000, int((box.y1 - box.y0) * 1.5f)));
            fz_pixmap *pixmap = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), area, nullptr, 1);
            // Filling every byte, alpha included, with 255 gives an opaque white background for
            // whatever the page leaves undrawn.
            fz_clear_pixmap_with_value(ctx, pixmap, 255);
            fz_device *device = fz_new_draw_device(ctx, fz_identity, pixmap);
            // A scale of 1.5 on an unrotated page maps the page bounds onto the area computed
            // above.
            fz_run_page(ctx, page, device, fz_pre_scale(fz_rotate(0), 1.5f, 1.5f), nullptr);
            fz_close_device(ctx, device);
            fz_drop_device(ctx, device);
            cached = handOver(ctx, pixmap, how);
            benchmark::DoNotOptimize(cached.cacheKey());
            // Both hand-overs have made their own copy by this point, so the pixmap can go. Page,
            // document and context are then dropped in reverse order of creation.
            fz_drop_pixmap(ctx, pixmap);
            fz_drop_page(ctx, page);
        }
        fz_drop_document(ctx, document);
        fz_drop_context(ctx);
    }
    state.SetItemsProcessed(state.iterations() * Pages);
}

void BM_SampleCopyPages(benchmark::State &state)
{
    renderAllPages(state, Handover::SampleCopy);
}
BENCHMARK(BM_SampleCopyPages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PngRoundTripPages(benchmark::State &state)
{
    renderAllPages(state, Handover::PngRoundTrip);
}
BENCHMARK(BM_PngRoundTripPages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BaselineMutoolDraw(benchmark::State &state)
{
    const QString mutool = QStandardPaths::findExecutable(QStringLiteral("mutool"));
    if (mutool.isEmpty()) {
        state.SkipWithError("mutool is not installed (scripts/setup.sh installs mupdf-tools)");
        return;
    }
    // 108 dpi is 72 x 1.5, matching the in-process scale. "p%d.pam" writes one uncompressed file
    // per page, and "1-20" is mutool's 1-based range over all pages.
    const QStringList args = {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("108"),
                              QStringLiteral("-o"), QDir(g_outDir).filePath(QStringLiteral("p%d.pam")),
                              QFile::decodeName(g_file), QStringLiteral("1-%1").arg(Pages)};
    for (auto _ : state) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(mutool, args);
        // A run that exceeds 60 seconds or exits non-zero stops the benchmark with an error
        // instead of a timing.
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            state.SkipWithError("mutool draw failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * Pages);
}
BENCHMARK(BM_BaselineMutoolDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    bench::defaultToOffscreen();
    QApplication app(argc, argv);
    // The temporary directory, fixture included, is removed when main returns, after every
    // benchmark has run.
    QTemporaryDir dir;
    if (!dir.isValid() || !writeFixture(dir.path())) {
        std::fprintf(stderr, "bench_pdf: cannot write the fixture\n");
        return EXIT_FAILURE;
    }
    // A page may cost at most 1.2 times what mutool takes for it.
    return bench::runWithRatios(argc, argv,
                                {{"pdf pages", "BM_PdfDocumentPages/real_time", "BM_BaselineMutoolDraw/real_time", 1 / 1.2},
                                 {"sample copy (for comparison)", "BM_SampleCopyPages/real_time", "BM_BaselineMutoolDraw/real_time", 1 / 1.2},
                                 {"png round trip (for comparison)", "BM_PngRoundTripPages/real_time", "BM_BaselineMutoolDraw/real_time", 1 / 1.2}});
}
