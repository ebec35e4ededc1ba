// The annotation layer painting a busy board: 1,000 items, one of them a
// 10,000-point stroke, the rest short strokes and texts, into a 1280 x 720
// target; against a bare QPainter drawing the same lines and texts into a
// QImage of that size. The hit test over the same items is reported beside.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTextEdit>

#include <memory>

#include "BenchRatio.h"
#include "CustomControls/DrawingBoard.h"

namespace {

const QSize kSize(1280, 720);
const int kItems = 1000;

struct Board {
    QWidget target;
    DrawingBoard *board = nullptr;

    void send(QEvent::Type type, QPoint p, Qt::MouseButton b, Qt::MouseButtons held)
    {
        QMouseEvent e(type, p, p, b, held, Qt::NoModifier);
        QApplication::sendEvent(&target, &e);
    }

    Board()
    {
        target.resize(kSize);
        target.setAutoFillBackground(true);
        board = new DrawingBoard(&target);
        board->setPenColor(Qt::red);
        board->setMode(1);
        // The long stroke: a zigzag over the whole target.
        send(QEvent::MouseButtonPress, {0, 0}, Qt::LeftButton, Qt::LeftButton);
        for (int i = 0; i < 10000; ++i)
            send(QEvent::MouseMove, {(i * 7) % 1280, (i * 13) % 720}, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, {0, 0}, Qt::LeftButton, Qt::NoButton);
        for (int i = 1; i < kItems; ++i) {
            const QPoint at((i * 37) % 1200, (i * 53) % 680);
            if (i % 10 == 0) {
                board->setMode(2);
                send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
                send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
                board->textArea()->setPlainText(QStringLiteral("板书 %1 text").arg(i));
                board->setMode(1);
                continue;
            }
            send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
            for (int k = 0; k < 8; ++k)
                send(QEvent::MouseMove, at + QPoint(k * 6, (k % 2) * 9), Qt::NoButton, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        }
    }
};

// Made on first use and gone before the application (main resets it): a
// widget left for the exit handlers would outlive QApplication.
std::unique_ptr<Board> &boardHolder()
{
    static std::unique_ptr<Board> b;
    return b;
}

Board &board()
{
    std::unique_ptr<Board> &b = boardHolder();
    if (!b)
        b = std::make_unique<Board>();
    return *b;
}

void BM_BoardPaint(benchmark::State &state)
{
    Board &b = board();
    if (b.board->items().size() != kItems)
        state.SkipWithError("items were not made");
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        b.target.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_BareQPainter(benchmark::State &state)
{
    Board &b = board();
    const QVector<DrawingItem> items = b.board->items();
    QImage image(kSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        for (const DrawingItem &item : items) {
            if (item.type == 1) {
                p.setPen(QPen(item.penColor, item.penWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
                for (int k = 1; k < item.points.size(); ++k)
                    p.drawLine(item.points.at(k - 1), item.points.at(k));
            } else {
                QFont f;
                f.setFamily(QStringLiteral("微软雅黑"));
                f.setPointSize(int(item.textSize));
                p.setFont(f);
                p.setPen(item.textColor);
                p.drawText(item.textRect, Qt::TextWrapAnywhere | Qt::TextDontClip, item.text);
            }
        }
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_BoardItemAt(benchmark::State &state)
{
    Board &b = board();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.board->itemAt(QPoint((i * 31) % 1280, (i * 17) % 720)));
        ++i;
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

BENCHMARK(BM_BoardPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareQPainter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardItemAt)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    bench::defaultToOffscreen();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // At most 1.5 times the bare painter's time: items per second at least 1 / 1.5.
    const int status =
        bench::runWithRatios(argc, argv, {{"board_paint_vs_qpainter", "BM_BoardPaint", "BM_BareQPainter", 0.67}});
    boardHolder().reset();
    return status;
}
