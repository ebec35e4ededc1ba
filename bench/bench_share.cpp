// The screen-share pickers' hot paths. The window picker's 16-ms tick over a
// desktop of 100 windows, the cursor over the bottom one and nothing
// changing; against the same stacking read plus a bare first-hit search over
// it. The area picker's repaint at 1920 x 1080 with a selection; against a
// bare drawPixmap of the same still and the selection's part of it into an
// image of that size.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "getScreen/SelectWindow.h"
#include "getScreen/selectArea.h"
#include "platform/screen/fake/FakeScreenSource.h"

namespace {

using qxscreen::FakeScreenSource;

const QSize kScreen(1920, 1080);
const int kWindows = 100;
// Far from the ids of the picker's own windows.
const WId kFirstWindow = 0x400000;
const QRect kSelection(300, 200, 1000, 600);
// Over the bottom window only: every search goes through the whole stack.
const QPoint kCursor(5, 1075);

FakeScreenSource &desktop()
{
    static FakeScreenSource *source = [] {
        auto *s = new FakeScreenSource(kScreen);
        s->setGradient();
        // The first (bottom) window covers the screen; the others are
        // scattered above it, none over the cursor.
        s->addWindow(kFirstWindow, QStringLiteral("desktop"), QRect(QPoint(0, 0), kScreen));
        for (int i = 1; i < kWindows; ++i)
            s->addWindow(kFirstWindow + WId(i), QStringLiteral("window %1").arg(i),
                         QRect(100 + (i * 37) % 1200, (i * 53) % 700, 400, 300));
        s->setCursor(kCursor);
        return s;
    }();
    return *source;
}

std::vector<double> &tickMicros()
{
    static std::vector<double> v;
    return v;
}

void BM_WindowPickerTick(benchmark::State &state)
{
    FakeScreenSource &source = desktop();
    SelectWindow picker(&source);
    picker.slot_getMousePos(); // the first hit places the marks once
    if (picker.pick().chosenWindow() != kFirstWindow)
        state.SkipWithError("the bottom window was not chosen");
    const int repaints = picker.repaints();
    const int reads = source.stackingReads();
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
        picker.slot_getMousePos();
    tickMicros().push_back(double(timer.nsecsElapsed()) / 1000.0 / double(state.iterations()));
    if (picker.repaints() != repaints)
        state.SkipWithError("the picker repainted while nothing changed");
    if (source.stackingReads() - reads != int(state.iterations()))
        state.SkipWithError("not one stacking read a tick");
    state.SetItemsProcessed(state.iterations());
}

void BM_StackingReadAndFirstHit(benchmark::State &state)
{
    FakeScreenSource &source = desktop();
    for (auto _ : state) {
        const QPoint cursor = source.cursorPos();
        const QVector<qxscreen::StackedWindow> windows = source.stackedWindows();
        WId hit = 0;
        for (const qxscreen::StackedWindow &w : windows)
            if (cursor.x() >= w.rect.left() && cursor.x() <= w.rect.right() && cursor.y() >= w.rect.top()
                && cursor.y() <= w.rect.bottom()) {
                hit = w.window;
                break;
            }
        benchmark::DoNotOptimize(hit);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AreaPickerRepaint(benchmark::State &state)
{
    selectArea picker(&desktop());
    picker.setArea(kSelection);
    QWidget *window = picker.topWindow();
    if (window->size() != kScreen || picker.still().size() != kScreen)
        state.SkipWithError("the picker does not cover the screen");
    QImage image(kScreen, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        window->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BareStillAndSelection(benchmark::State &state)
{
    const QPixmap still = QPixmap::fromImage(desktop().grabArea(QRect(QPoint(0, 0), kScreen)));
    QImage image(kScreen, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        p.drawPixmap(0, 0, still);
        p.drawPixmap(kSelection.topLeft(), still, kSelection);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_WindowPickerTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StackingReadAndFirstHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AreaPickerRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareStillAndSelection)->Unit(benchmark::kMillisecond);

// The offscreen platform cannot raise windows and says so at every raise.
QtMessageHandler previousHandler = nullptr;
void quietRaise(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("does not support raise()")))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    bench::defaultToOffscreen();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    previousHandler = qInstallMessageHandler(quietRaise);
    // At most 1.5 times the bare tick's time and twice the bare repaint's:
    // items per second at least 1 / 1.5 and 1 / 2.
    const int rc = bench::runWithRatios(argc, argv,
                                        {{"window_picker_tick_vs_bare", "BM_WindowPickerTick",
                                          "BM_StackingReadAndFirstHit", 0.67},
                                         {"area_picker_repaint_vs_bare", "BM_AreaPickerRepaint",
                                          "BM_BareStillAndSelection", 0.5}});
    std::vector<double> ticks = tickMicros();
    if (!ticks.empty()) {
        std::sort(ticks.begin(), ticks.end());
        const double median = ticks[ticks.size() / 2];
        std::printf("target window_picker_tick_us: %.1f (median over %zu runs; target <= 1000.0) %s\n", median,
                    ticks.size(), median <= 1000.0 ? "MET" : "SHORT");
    }
    return rc;
}
