// A head-image label showing a cached file, against a bare QPixmap::load of
// the same file. QPixmapCache is cleared every iteration, so both decode.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmapCache>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include "BenchRatio.h"
#include "CustomControls/HeadImageCache.h"
#include "CustomControls/RecPicToRound.h"

namespace {

QString g_path;

// A 100×100 head image with some detail, so decoding is not trivial.
bool writeFixture()
{
    QDir().mkpath(QStringLiteral("icon"));
    QImage image(100, 100, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba((x * 7 + y) & 0xff, (y * 5) & 0xff, (x * y) & 0xff, 255));
    g_path = HeadImageCache::fileFor(HeadImageCache::User, QStringLiteral("10001"));
    return image.save(g_path);
}

void BM_HeadImageCacheHit(benchmark::State &state)
{
    RecPicToRound label;
    label.resize(60, 60);
    const QString id = QStringLiteral("10001");
    const QString url = QStringLiteral("http://127.0.0.1:9/never-fetched.png");
    for (auto _ : state) {
        QPixmapCache::clear();
        label.setHeadImage(url, id);
        const QPixmap shown = label.shownPicture();
        if (shown.isNull()) {
            state.SkipWithError("the cached file was not shown");
            break;
        }
        benchmark::DoNotOptimize(shown.cacheKey());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeadImageCacheHit);

void BM_BaselinePixmapLoad(benchmark::State &state)
{
    for (auto _ : state) {
        QPixmapCache::clear();
        QPixmap pixmap;
        if (!pixmap.load(g_path)) {
            state.SkipWithError("fixture not loadable");
            break;
        }
        benchmark::DoNotOptimize(pixmap.cacheKey());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselinePixmapLoad);

} // namespace

int main(int argc, char **argv)
{
    bench::defaultToOffscreen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()) || !writeFixture()) {
        std::fprintf(stderr, "bench_headimage: cannot write the fixture\n");
        return EXIT_FAILURE;
    }
    // A cache hit may cost at most twice the bare load.
    return bench::runWithRatios(argc, argv, {{"head image cache hit", "BM_HeadImageCacheHit", "BM_BaselinePixmapLoad", 0.5}});
}
