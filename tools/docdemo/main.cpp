// docdemo <file.pdf|slides> [--grab <picture.png>]
// Shows the pages under the document panel: the panel turns them, its switch
// opens a whiteboard and back, close ends the demo. Slides are converted with
// LibreOffice first. --grab saves a picture of the window once it shows and
// quits.
#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>

#include "DocumentShare/PPTConverterThread.h"
#include "DocumentShare/PdfDocument.h"
#include "Form/DocumentDrawingWidget.h"
#include "platform/office/SofficeConverter.h"

namespace {

// Converts the slides with the given converter into ShowFile.pdf under dir. A local event loop
// runs until the thread's finished signal, and wait() makes sure the thread has ended before the
// QThread object is destroyed on return. Returns the output path on success and an empty string
// otherwise.
QString convert(const QString &source, const QString &dir)
{
    const QString output = dir + QStringLiteral("/ShowFile.pdf");
    PPTConverterThread thread(source, nullptr, std::make_shared<SofficeConverter>(), output);
    QEventLoop loop;
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
    thread.start();
    loop.exec();
    thread.wait();
    return thread.succeeded() ? output : QString();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString grabPath;
    // --grab may appear anywhere, and both it and its value are removed. A trailing --grab with no
    // value stays in args, so "a.pdf --grab" leaves two arguments and ends in the usage message.
    const int grabAt = args.indexOf(QStringLiteral("--grab"));
    if (grabAt >= 0 && grabAt + 1 < args.size()) {
        grabPath = args.at(grabAt + 1);
        args.erase(args.begin() + grabAt, args.begin() + grabAt + 2);
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: docdemo <file.pdf|slides> [--grab <picture.png>]\n");
        return 2;
    }

    QString pdf = QFileInfo(args.first()).absoluteFilePath();
    // The directory lives until main returns, so a converted PDF stays on disk while the demo runs
    // and goes with it at exit.
    QTemporaryDir work;
    // Any suffix other than pdf, compared case-insensitively, is sent to conversion, so "x.PDF"
    // opens directly.
    if (QFileInfo(pdf).suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) != 0) {
        pdf = convert(pdf, work.path());
        if (pdf.isEmpty()) {
            std::fprintf(stderr, "docdemo: the conversion failed\n");
            return 1;
        }
    }
    PdfDocument doc;
    // A document with no pages is refused, because showPage(0) below needs a first page.
    if (!doc.open(pdf.toUtf8().constData()) || doc.pageCount() < 1) {
        std::fprintf(stderr, "docdemo: cannot open %s\n", qPrintable(pdf));
        return 1;
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("docdemo"));
    window.resize(960, 720);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new QLabel;
    page->setMinimumSize(320, 240);
    auto *whitePage = new QWidget;
    auto *whiteLayout = new QVBoxLayout(whitePage);
    whiteLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    layout->addWidget(whitePage);
    whitePage->hide();

    // shown keeps the current index so that a resize can render the same page again at the new
    // size.
    int shown = 0;
    auto showPage = [&](int index) {
        shown = index;
        page->setPixmap(doc.page(index).scaled(page->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    };

    // The panel is a child of the page label and lies over it. The document panel uses share mode
    // 1 and the whiteboard uses 0.
    auto *panel = new DocumentDrawingWidget;
    panel->setShareMode(1);
    panel->setParent(page);
    panel->setGeometry(page->rect());
    panel->show();
    panel->setPageCount(doc.pageCount());
    // A QPointer becomes null if the whiteboard is deleted, and then the next switch builds a new
    // one.
    QPointer<DocumentDrawingWidget> whiteboard;

    // The page label has no layout: the panel follows its size by hand.
    struct Follow : QObject {
        std::function<void()> onResize;
        // Returning false lets the resize still reach the label itself.
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Resize)
                onResize();
            return false;
        }
    } follow;
    follow.onResize = [&] {
        panel->setGeometry(page->rect());
        showPage(shown);
    };
    page->installEventFilter(&follow);

    // The page number in the signal starts at 1. With 5 pages, number 1 shows index 0 and disables
    // previous, and number 5 disables next.
    QObject::connect(panel, &DocumentDrawingWidget::signal_Changepage, [&](int number) {
        showPage(number - 1);
        panel->setPreviousEnabled(number > 1);
        panel->setNextEnabled(number < doc.pageCount());
    });
    // wire is a std::function so that it can call itself on the whiteboard, whose own switch then
    // brings the document back.
    std::function<void(DocumentDrawingWidget *)> wire = [&](DocumentDrawingWidget *p) {
        QObject::connect(p, &DocumentDrawingWidget::signal_whiteBoardOrFileShare, [&](bool document) {
            page->setVisible(document);
            if (!document && !whiteboard) {
                whiteboard = new DocumentDrawingWidget;
                whiteLayout->addWidget(whiteboard);
                whiteboard->setShareMode(0);
                wire(whiteboard);
            }
            whitePage->setVisible(!document);
        });
        QObject::connect(p, &DocumentDrawingWidget::signal_close, &app, &QApplication::quit);
    };
    wire(panel);

    window.show();
    showPage(0);
    if (!grabPath.isEmpty()) {
        // The 500 ms delay gives the window time to show before the grab. The exit code is 1 if
        // the picture could not be saved.
        QTimer::singleShot(500, &window, [&] {
            const bool saved = window.grab().save(grabPath);
            app.exit(saved ? 0 : 1);
        });
    }
    return app.exec();
}
