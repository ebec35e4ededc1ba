// One mouse move of a screenshot selection and the full paint that follows,
// into a QImage, against the bare drawing it needs: the background, the
// veil and the selected region drawn again. Also prints the time per frame
// at 1080p beside a 120 Hz budget.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <cstdio>
#include <memory>

#include "BenchRatio.h"
#include "Chat/FullScreenPixmap.h"

namespace {

// Builds a synthetic w by h desktop whose colour depends on x, y and x^y, so rows and columns
// differ; for example pixel (300, 5) gets red 300 & 0xff = 44, green 5 and blue (300 ^ 5) & 0xff =
// 297 & 0xff = 41.
QPixmap desktop(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(x & 0xff, y & 0xff, (x ^ y) & 0xff);
    }
    return QPixmap::fromImage(image);
}

void send(QWidget *w, QEvent::Type type, const QPoint &pos)
{
    // Press and release name LeftButton as the changed button, while a move names none; LeftButton
    // counts as held for press and move and is gone after release, so a move sent between them
    // travels with the button down.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    // Local and global positions are both pos, so the widget is treated as sitting at the screen
    // origin.
    QMouseEvent event(type, pos, pos, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void BM_OverlayMoveAndPaint(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    // Not shown: the moves' own repaint does nothing, the render below is
    // the one paint per move.
    FullScreenPixmap overlay;
    overlay.resize(w, h);
    overlay.loadBackgroundPixmap(desktop(w, h), 0, 0, w, h);
    QImage target(w, h, QImage::Format_ARGB32_Premultiplied);
    // Press, move and release mark out the setup selection from (w/4, h/4) to (3w/4, 3h/4); at
    // 1920 x 1080 that is (480, 270) to (1440, 810).
    send(&overlay, QEvent::MouseButtonPress, QPoint(w / 4, h / 4));
    send(&overlay, QEvent::MouseMove, QPoint(w * 3 / 4, h * 3 / 4));
    send(&overlay, QEvent::MouseButtonRelease, QPoint(w * 3 / 4, h * 3 / 4));
    overlay.render(&target);
    const QPoint grip(w / 2, h / 2);
    // The centre press is never released, so every timed move below carries the held left button.
    send(&overlay, QEvent::MouseButtonPress, grip);
    int step = 0;
    for (auto _ : state) {
        // step runs 1, 2, …, 15, 0 and wraps, so each move lands one pixel further on both axes
        // than the last, except on the wrap.
        step = (step + 1) % 16;
        send(&overlay, QEvent::MouseMove, grip + QPoint(step, step));
        overlay.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    // One item per iteration makes the reported rate frames per second, which main reads back from
    // the reporter.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OverlayMoveAndPaint)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void BM_BaselineDraw(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const QPixmap background = desktop(w, h);
    QImage target(w, h, QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 16;
        // Same size as the overlay's selection (w/2 by h/2), shifted by step just as the overlay's
        // moves are.
        const QRect selection(w / 4 + step, h / 4 + step, w / 2, h / 2);
        QPainter painter(&target);
        painter.drawPixmap(0, 0, background);
        // A black veil of alpha 100 over the whole image.
        painter.fillRect(QRect(0, 0, w, h), QColor(0, 0, 0, 100));
        // Redraws the selected part of the background in place, so the veil is lifted inside the
        // selection.
        painter.drawPixmap(selection, background, selection);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineDraw)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    bench::defaultToOffscreen();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The reporter keeps each benchmark's rate by its full name, for the ratio checks below.
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // At most 1.5 times the bare drawing's time: a throughput ratio of 0.67.
    for (const char *size : {"1920/1080", "3840/2160"}) {
        // Names are the benchmark name plus its two arguments joined by '/', matching the Args
        // lists.
        const std::string ours = std::string("BM_OverlayMoveAndPaint/") + size;
        const std::string base = std::string("BM_BaselineDraw/") + size;
        const auto o = reporter.rates.find(ours), b = reporter.rates.find(base);
        // A missing or non-positive rate is reported as not measured, which also keeps the
        // division below off zero.
        if (o == reporter.rates.end() || b == reporter.rates.end() || b->second <= 0 || o->second <= 0) {
            std::printf("ratio screenshot paint %s: not measured (target >= 0.67)\n", size);
            continue;
        }
        // Ratio of rates; for example 100 frames/s for the overlay against 150 for the bare
        // drawing gives 0.67, which passes.
        const double ratio = o->second / b->second;
        std::printf("ratio screenshot paint %s: %.2f (target >= 0.67) %s\n", size, ratio,
                    ratio >= 0.67 ? "ok" : "SHORT");
        if (std::string(size) == "1920/1080")
            std::printf("screenshot frame at 1080p: %.2f ms (budget 8 ms) %s\n", 1000.0 / o->second,
                        1000.0 / o->second <= 8.0 ? "ok" : "OVER");
    }
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
