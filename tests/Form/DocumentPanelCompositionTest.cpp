// The panel as its owner uses it: slides converted to a PDF, the pages shown
// in a label under a document panel that turns them, a stroke over the page,
// and the switch to a whiteboard panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

#include "DocumentShare/PPTConverterThread.h"
#include "DocumentShare/PdfDocument.h"
#include "Form/DocumentDrawingWidget.h"
#include "platform/office/fake/FakeSlideConverter.h"
#include "support/QxTestEnv.h"
#include "support/TinyPdf.h"

namespace {

// One fill colour per fixture page. Sampling a pixel tells which page the label currently shows.
const QColor kPages[] = {QColor(200, 30, 30), QColor(30, 160, 40), QColor(40, 60, 220)};

// Allows each channel to differ by up to 10, so a rendered and scaled page still matches its fill
// colour.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 10 && std::abs(a.green() - b.green()) <= 10
           && std::abs(a.blue() - b.blue()) <= 10;
}

// Saves a grab under the build tree's test-artefacts directory, creating it if needed. A failed
// save is a non-fatal failure.
void saveArtefact(const QImage &img, const QString &name)
{
    const QString dir = QStringLiteral(QX_TEST_BINARY_DIR "/test-artefacts");
    QDir().mkpath(dir);
    EXPECT_TRUE(img.save(dir + QLatin1Char('/') + name));
}

// Plays the lesson window's part: one page label with the document panel
// over it, and a whiteboard page with its own panel.
class Owner : public QWidget
{
public:
    // Both the page label and the white page fill the 800×600 owner. The white page starts hidden,
    // and its zero-margin layout lets its panel fill it.
    explicit Owner(PdfDocument *doc) : m_doc(doc)
    {
        resize(800, 600);
        pageLabel = new QLabel(this);
        pageLabel->setGeometry(rect());
        whitePage = new QWidget(this);
        whitePage->setGeometry(rect());
        whitePage->setLayout(new QVBoxLayout);
        whitePage->layout()->setContentsMargins(0, 0, 0, 0);
        whitePage->hide();
    }

    // Shows page index 0 scaled to the label, then lays a mode-1 panel over the label. setParent
    // leaves a widget hidden, so show() must follow it.
    void openDocument()
    {
        pageLabel->setPixmap(m_doc->page(0).scaled(pageLabel->size()));
        documentPanel = new DocumentDrawingWidget;
        documentPanel->setShareMode(1);
        documentPanel->setParent(pageLabel);
        documentPanel->setGeometry(pageLabel->rect());
        documentPanel->show();
        documentPanel->setPageCount(m_doc->pageCount());
        // The signal carries a 1-based page number, hence number − 1. With 3 pages, number 3 loads
        // page(2), enables previous (3 > 1) and disables next (3 < 3 is false).
        connect(documentPanel, &DocumentDrawingWidget::signal_Changepage, this, [this](int number) {
            pageLabel->setPixmap(m_doc->page(number - 1).scaled(pageLabel->size()));
            documentPanel->setPreviousEnabled(number > 1);
            documentPanel->setNextEnabled(number < m_doc->pageCount());
        });
        connectPanel(documentPanel);
    }

    // Wires any panel, including the whiteboard panel it creates. True brings back the document.
    // False hides the label and builds the whiteboard panel once, reusing it afterwards.
    void connectPanel(DocumentDrawingWidget *panel)
    {
        connect(panel, &DocumentDrawingWidget::signal_whiteBoardOrFileShare, this, [this](bool document) {
            if (document) {
                whitePage->hide();
                pageLabel->show();
                return;
            }
            pageLabel->hide();
            if (!whitePanel) {
                whitePanel = new DocumentDrawingWidget;
                whitePage->layout()->addWidget(whitePanel);
                whitePanel->setGeometry(whitePage->rect());
                whitePanel->setShareMode(0);
                whitePanel->show();
                connectPanel(whitePanel);
            }
            whitePage->show();
        });
        // Closing the document panel deletes it later, which nulls the QPointer. Closing the
        // whiteboard panel only hides its page.
        connect(panel, &DocumentDrawingWidget::signal_close, this, [this, panel] {
            if (panel == documentPanel)
                documentPanel->deleteLater();
            else
                whitePage->hide();
        });
    }

    QLabel *pageLabel = nullptr;
    QWidget *whitePage = nullptr;
    // QPointer reads null once deleteLater has run, and the test waits for exactly that.
    QPointer<DocumentDrawingWidget> documentPanel;
    QPointer<DocumentDrawingWidget> whitePanel;

private:
    PdfDocument *m_doc;
};

class DocumentPanelCompositionTest : public QxTempDirTest
{
};

TEST_F(DocumentPanelCompositionTest, PagesStrokesAndTheWhiteboard)
{
    const QString fixture = path(QStringLiteral("slides.pdf"));
    ASSERT_TRUE(TinyPdf::write(fixture, {TinyPdf::page(720, 540, kPages[0]), TinyPdf::page(720, 540, kPages[1]),
                                         TinyPdf::page(720, 540, kPages[2])}));
    // The deck's bytes do not matter. The fake converter copies the fixture PDF to the output
    // path.
    QFile deck(path(QStringLiteral("deck.pptx")));
    ASSERT_TRUE(deck.open(QIODevice::WriteOnly));
    deck.write("slides");
    deck.close();

    auto converter = std::make_shared<FakeSlideConverter>();
    converter->copyFixture(fixture);
    const QString output = path(QStringLiteral("ShowFile.pdf"));
    PPTConverterThread thread(path(QStringLiteral("deck.pptx")), nullptr, converter, output);
    // finished() is emitted on the converter's own thread and the lambda has
    // no receiver to queue it to, so the flag is written there while the wait
    // below reads it here.
    std::atomic<bool> finished{false};
    // The flag is set once the thread's run finishes.
    QObject::connect(&thread, &QThread::finished, [&] { finished = true; });
    thread.start();
    // Polls until the flag is set, then wait() joins the thread before succeeded() is read.
    ASSERT_TRUE(eventually([&] { return finished.load(); }));
    thread.wait();
    ASSERT_TRUE(thread.succeeded());

    PdfDocument doc;
    ASSERT_TRUE(doc.open(output.toUtf8().constData()));
    ASSERT_EQ(doc.pageCount(), 3);

    Owner owner(&doc);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner, kEventDeadlineMs));
    owner.openDocument();
    DocumentDrawingWidget *panel = owner.documentPanel;
    // Delivers pending show and layout events before the first grab.
    QApplication::processEvents();

    // A point in the upper part of the page, clear of the tool bar along the bottom edge.
    const QPoint sample(400, 150);
    QImage shot = owner.grab().toImage();
    EXPECT_TRUE(near(shot.pixelColor(sample), kPages[0])) << shot.pixelColor(sample).name().toStdString();
    saveArtefact(shot, QStringLiteral("DocumentPanel-page1.png"));

    auto *next = panel->findChild<QToolButton *>(QStringLiteral("toolButton_next"));
    auto *pre = panel->findChild<QToolButton *>(QStringLiteral("toolButton_pre"));
    // The page signal reaches the lambda directly, so the grab right after the click already shows
    // the new page. The sequence goes 1→2→1 (previous off), then 1→2→3 (next off).
    next->click();
    shot = owner.grab().toImage();
    EXPECT_TRUE(near(shot.pixelColor(sample), kPages[1])) << shot.pixelColor(sample).name().toStdString();
    saveArtefact(shot, QStringLiteral("DocumentPanel-page2.png"));
    pre->click();
    EXPECT_TRUE(near(owner.grab().toImage().pixelColor(sample), kPages[0]));
    EXPECT_FALSE(pre->isEnabled());
    next->click();
    next->click();
    EXPECT_TRUE(near(owner.grab().toImage().pixelColor(sample), kPages[2]));
    EXPECT_FALSE(next->isEnabled());

    // A stroke on the surface shows over the page.
    QWidget *surface = panel->findChild<QWidget *>(QStringLiteral("widget"));
    // Press and release carry LeftButton as the acting button, while moves carry NoButton. The
    // buttons argument gives the held state.
    auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
        QMouseEvent e(type, p, surface->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QApplication::sendEvent(surface, &e);
    };
    // A horizontal stroke along y = 300 from x 200 to 600. Its middle pixel must be exactly the
    // default pen red, while 10 pixels below still shows page 3, proving the surface is
    // transparent.
    send(QEvent::MouseButtonPress, {200, 300}, Qt::LeftButton);
    send(QEvent::MouseMove, {200, 300}, Qt::LeftButton);
    send(QEvent::MouseMove, {600, 300}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {600, 300}, Qt::NoButton);
    shot = owner.grab().toImage();
    EXPECT_EQ(shot.pixelColor(400, 300), QColor(QStringLiteral("#ff0000")));
    EXPECT_TRUE(near(shot.pixelColor(400, 310), kPages[2]));
    saveArtefact(shot, QStringLiteral("DocumentPanel-stroke.png"));

    // The switch asks for the whiteboard: a white panel of its own.
    panel->findChild<QAbstractButton *>(QStringLiteral("checkBox_switch"))->click();
    // The document panel's switch emits false, so the owner has built the whiteboard panel by now.
    ASSERT_FALSE(owner.whitePanel.isNull());
    QApplication::processEvents();
    EXPECT_TRUE(owner.whitePage->isVisible());
    EXPECT_FALSE(owner.pageLabel->isVisible());
    shot = owner.grab().toImage();
    // The whiteboard page now covers the sample point in white, because the page label is hidden.
    EXPECT_EQ(shot.pixelColor(sample), QColor(Qt::white));
    saveArtefact(shot, QStringLiteral("DocumentPanel-whiteboard.png"));

    // Its switch asks for the document back; its close hides the page.
    owner.whitePanel->findChild<QAbstractButton *>(QStringLiteral("checkBox_switch"))->click();
    EXPECT_TRUE(owner.pageLabel->isVisible());
    owner.whitePanel->findChild<QToolButton *>(QStringLiteral("toolButton_close"))->click();
    EXPECT_FALSE(owner.whitePage->isVisible());

    // The document panel's close removes it.
    panel->findChild<QToolButton *>(QStringLiteral("toolButton_close"))->click();
    // deleteLater needs the event loop, so the test polls until the QPointer reads null.
    ASSERT_TRUE(eventually([&] { return owner.documentPanel.isNull(); }));
}

} // namespace
