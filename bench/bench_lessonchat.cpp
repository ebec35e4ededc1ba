// The lesson chat's writers against the bare library doing the same work:
// 300 and 3,000 text messages through the lesson window's text writer
// against QTextEdit::append of the same plain texts (per message at most 3
// times the baseline's time, and 3,000 messages at most 12 times the time of
// 300), and a 12-megapixel JPEG through the picture writer against a
// QImageReader decode scaled to the same 200-pixel box (at most 1.5 times).
// Beside them, the same paragraphs written bare show the growth that comes
// with the document's own structure. Every display is shown, as the lesson
// window's is while its chat is read, so each message's layout is counted
// (a hidden document skips layout and measures mostly the allocator).
#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>

#include <memory>

#include "BenchRatio.h"
#include "ClassHall/CallLog.h"
#include "ClassHall/RecordingLessonServices.h"
#include "Form/ClassHallForm.h"

namespace {

const qint64 kRoom = 1000000001;

ClientProtocol::ClassroomIdentify classroom()
{
    ClientProtocol::ClassroomIdentify c;
    c.ClassID = 1002;
    c.ChatRoomId = kRoom;
    c.ClassStatus = 0;
    c.TeacherId = QStringLiteral("7");
    return c;
}

QString messageText(int i)
{
    return QStringLiteral("第%1条消息：老师，这道题的第二步为什么要先约分？").arg(i);
}

// The services and the window, made once.
struct Lesson {
    CallLog log;
    RecordingLessonServices services{log};
    std::unique_ptr<ClassHallForm> window;
    QTextEdit *display = nullptr;

    Lesson()
    {
        LessonServices::setInstance(&services);
        window = std::make_unique<ClassHallForm>(classroom());
        display = window->findChild<QTextEdit *>(QStringLiteral("textEdit_MessageShow"));
        window->show();
    }
};

std::unique_ptr<Lesson> g_lesson;

Lesson &lesson()
{
    if (!g_lesson)
        g_lesson = std::make_unique<Lesson>();
    return *g_lesson;
}

void BM_HearMessages(benchmark::State &state)
{
    Lesson &l = lesson();
    const int n = int(state.range(0));
    const QString time = QStringLiteral("2026-01-05 09:00:00");
    for (auto _ : state) {
        l.display->clear();
        for (int i = 0; i < n; ++i)
            l.window->slot_Hear(0, QStringLiteral("张三"), time, ClientProtocol::Msg{messageText(i), {}});
        benchmark::DoNotOptimize(l.display->document());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HearMessages)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_BaselineAppend(benchmark::State &state)
{
    QTextEdit edit;
    edit.resize(lesson().display->size());
    edit.show();
    const int n = int(state.range(0));
    for (auto _ : state) {
        edit.clear();
        for (int i = 0; i < n; ++i)
            edit.append(messageText(i));
        benchmark::DoNotOptimize(edit.document());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BaselineAppend)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

// The paragraphs a message makes (name and time, then the text), written
// bare: how much of the growth with the display's length is the document's.
void BM_BareTwoBlocks(benchmark::State &state)
{
    QTextEdit edit;
    edit.resize(lesson().display->size());
    edit.show();
    edit.setUndoRedoEnabled(false);
    const int n = int(state.range(0));
    for (auto _ : state) {
        edit.clear();
        for (int i = 0; i < n; ++i) {
            QTextCursor c(edit.document());
            c.beginEditBlock();
            c.movePosition(QTextCursor::End);
            c.insertBlock();
            c.insertText(QStringLiteral("张三 "));
            c.insertText(QStringLiteral("2026-01-05 09:00:00"));
            c.insertBlock();
            c.insertText(messageText(i));
            c.endEditBlock();
        }
        benchmark::DoNotOptimize(edit.document());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BareTwoBlocks)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

QString bigJpeg()
{
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        QImage image(4000, 3000, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 4000, 3000);
        g.setColorAt(0, Qt::darkBlue);
        g.setColorAt(1, Qt::yellow);
        p.fillRect(image.rect(), g);
        for (int i = 0; i < 200; ++i)
            p.fillRect(QRect((i * 97) % 3900, (i * 53) % 2900, 100, 100), QColor::fromHsv((i * 37) % 360, 200, 200));
        p.end();
        path = dir.filePath(QStringLiteral("12mp.jpg"));
        image.save(path, "JPEG", 90);
    }
    return path;
}

void BM_PictureWriter(benchmark::State &state)
{
    Lesson &l = lesson();
    const QString path = bigJpeg();
    int i = 0;
    for (auto _ : state) {
        if (++i % 20 == 0)
            l.display->clear();
        l.window->slot_appendImagePath(path);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PictureWriter)->Unit(benchmark::kMillisecond);

void BM_BaselineScaledDecode(benchmark::State &state)
{
    const QString path = bigJpeg();
    for (auto _ : state) {
        QImageReader reader(path);
        const QSize size = reader.size();
        reader.setScaledSize(size.scaled(QSize(200, 200), Qt::KeepAspectRatio));
        const QImage image = reader.read();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineScaledDecode)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    bench::defaultToOffscreen();
    QApplication app(argc, argv);
    // Per message at most 3 times the baseline (rate ratio 0.33); 3,000
    // messages at most 12 times 300 (per-message rate ratio 10/12); the
    // picture at most 1.5 times the bare decode (0.67).
    const int code = bench::runWithRatios(
        argc, argv,
        {{"lesson chat 300 messages", "BM_HearMessages/300", "BM_BaselineAppend/300", 0.33},
         {"lesson chat 3000 messages", "BM_HearMessages/3000", "BM_BaselineAppend/3000", 0.33},
         {"lesson chat growth 3000 vs 300", "BM_HearMessages/3000", "BM_HearMessages/300", 0.83},
         // The library's own growth, for reference only: no target.
         {"bare paragraphs growth 3000 vs 300", "BM_BareTwoBlocks/3000", "BM_BareTwoBlocks/300", 0.0},
         {"lesson chat 3000 vs bare paragraphs", "BM_HearMessages/3000", "BM_BareTwoBlocks/3000", 0.67},
         {"lesson chat 12 MP picture", "BM_PictureWriter", "BM_BaselineScaledDecode", 0.67}});
    g_lesson.reset();
    LessonServices::setInstance(nullptr);
    return code;
}
