// The page renderer on PDF files written by the test: sizes, colours, the
// one-page cache, the error roads and damaged input.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPixmap>

#include <cstring>
#include <random>

#include <gtest/gtest.h>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "DocumentShare/PdfDocument.h"
#include "support/QxTestEnv.h"
#include "support/TinyPdf.h"

namespace {

// Matches when every channel is within 2 of the wanted colour and the pixel is fully opaque. For
// example, (254, 1, 0, 255) counts as red, but a red with alpha 128 does not.
bool sameColour(QRgb pixel, const QColor &colour)
{
    return qAbs(qRed(pixel) - colour.red()) <= 2 && qAbs(qGreen(pixel) - colour.green()) <= 2
           && qAbs(qBlue(pixel) - colour.blue()) <= 2 && qAlpha(pixel) == 255;
}

// Samples every 7th pixel in both directions. For a 150 × 120 picture that is columns 0 to 147 and
// rows 0 to 119, so 22 × 18 = 396 checks. A non-white spot that falls between sample points goes
// unseen.
bool allWhite(const QPixmap &picture)
{
    // Converting to ARGB32 makes pixel() return a QRgb that can be compared directly with opaque
    // white, whatever format the pixmap had.
    const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            if (image.pixel(x, y) != qRgba(255, 255, 255, 255))
                return false;
    return true;
}

// MuPDF's own writer makes the encrypted copy.
bool writeEncrypted(const QString &source, const QString &target, const char *userPassword)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    // The helper uses a MuPDF context of its own and drops it before returning once it exists. If
    // the context cannot be made, the helper reports failure.
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        return false;
    // Both locals are written inside fz_try, which jumps back on error. They must be volatile so
    // that fz_always and the return see their latest values after such a jump.
    pdf_document *volatile document = nullptr;
    volatile bool saved = false;
    fz_try(ctx)
    {
        document = pdf_open_document(ctx, from.constData());
        pdf_write_options options = pdf_default_write_options;
        options.do_encrypt = PDF_ENCRYPT_AES_256;
        // -1 sets every permission bit. Only the passwords restrict access to the copy.
        options.permissions = -1;
        std::strncpy(options.upwd_utf8, userPassword, sizeof options.upwd_utf8 - 1);
        // The owner password differs from the user password, so the later open with the user
        // password tests that password alone.
        std::strncpy(options.opwd_utf8, "owner secret", sizeof options.opwd_utf8 - 1);
        pdf_save_document(ctx, document, to.constData(), &options);
        // This is reached only when both the open and the save returned without throwing.
        saved = true;
    }
    fz_always(ctx)
    {
        pdf_drop_document(ctx, document);
    }
    fz_catch(ctx)
    {
        // Any MuPDF error from the open or the save ends here. The error is swallowed and the
        // helper returns false.
        saved = false;
    }
    fz_drop_context(ctx);
    return saved;
}

class PdfDocumentTest : public QxTempDirTest
{
protected:
    // The pages are written with TinyPdf, and a failed write is a non-fatal expectation. The path
    // comes back in local 8-bit encoding because PdfDocument::open takes a char pointer.
    QByteArray file(const QString &name, const QList<TinyPdf::Page> &pages)
    {
        EXPECT_TRUE(TinyPdf::write(path(name), pages));
        return QFile::encodeName(path(name));
    }
    QByteArray rawFile(const QString &name, const QByteArray &bytes)
    {
        // WriteOnly truncates, so mutant.pdf can be reused on every round. The QFile closes when
        // it goes out of scope, before the caller opens the path.
        QFile out(path(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return QFile::encodeName(path(name));
    }
};

// Each side is points × 1.5, with the box rounded outward first and each side capped at 2000. 720
// × 540 gives 1080 × 810, A4 gives 894 × 1263, and 1400 × 500 gives 2000 × 750 with the height
// keeping full scale. 1600 × 1600 gives 2400 on both sides, cut to 2000 × 2000.
TEST_F(PdfDocumentTest, PagesRenderAtOneAndAHalfPixelsPerPointInTheirOwnColourUpTo2000)
{
    struct Case {
        double width, height;
        QColor colour;
        QSize expected;
    };
    const QList<Case> cases = {
        {720, 540, QColor(255, 0, 0), QSize(1080, 810)},
        {960, 540, QColor(0, 0, 255), QSize(1440, 810)},
        {595.28, 841.89, QColor(0, 255, 0), QSize(894, 1263)}, // A4: rounded out to 596 × 842
        {1400, 500, QColor(255, 255, 0), QSize(2000, 750)},     // 2100 wide, the left 2000 kept
        {1600, 1600, QColor(0, 255, 255), QSize(2000, 2000)},
    };
    QList<TinyPdf::Page> pages;
    for (const Case &c : cases)
        pages.append(TinyPdf::page(c.width, c.height, c.colour));
    PdfDocument document;
    ASSERT_TRUE(document.open(file(QStringLiteral("deck.pdf"), pages).constData()));
    ASSERT_EQ(document.pageCount(), cases.size());

    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const QPixmap picture = document.page(i);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), cases[i].expected);
        const QImage image = picture.toImage();
        // Probes near the top-left corner, at the centre and near the bottom-right corner.
        // Together they show the fill covers the whole picture, including the cut edge of the
        // clamped pages.
        for (const QPoint &at : {QPoint(2, 2), QPoint(image.width() / 2, image.height() / 2),
                                 QPoint(image.width() - 3, image.height() - 3)})
            EXPECT_TRUE(sameColour(image.pixel(at), cases[i].colour)) << at.x() << ',' << at.y() << ": "
                                                                      << std::hex << image.pixel(at);
    }
}

// The counters count MuPDF page loads and draws. A repeat request for the current page must return
// the same pixmap with neither counter moving.
TEST_F(PdfDocumentTest, TheCurrentPageComesFromTheCacheWithoutMuPdf)
{
    PdfDocument document;
    EXPECT_TRUE(document.page(-1).isNull()) << "nothing cached after construction";
    ASSERT_TRUE(document.open(
        file(QStringLiteral("two.pdf"), {TinyPdf::page(100, 100, Qt::red), TinyPdf::page(200, 100, Qt::blue)})
            .constData()));
    EXPECT_TRUE(document.page(-1).isNull()) << "no page is current after an open";
    EXPECT_EQ(document.counters().pageLoads, 0);

    // Page 1 is 200 × 100 blue. The picture is kept so the test can check later that it survives
    // the next render.
    const QPixmap first = document.page(1);
    const PdfDocument::Counters after = document.counters();
    EXPECT_EQ(after.pageLoads, 1);
    EXPECT_EQ(after.draws, 1);
    const QPixmap again = document.page(1);
    // An equal cacheKey means the very same pixmap came back, not a redraw.
    EXPECT_EQ(again.cacheKey(), first.cacheKey());
    EXPECT_EQ(document.counters().pageLoads, after.pageLoads);
    EXPECT_EQ(document.counters().draws, after.draws);

    // A picture handed out earlier keeps its pixels when the cache is
    // whitened for the next page.
    document.page(0);
    // Pixel (10, 10) lies inside both pages. If this picture shared its buffer with the cache, it
    // would now read red or white.
    EXPECT_TRUE(sameColour(first.toImage().pixel(10, 10), Qt::blue));
}

// Once a page is cached, an index outside the document returns a picture of the cached size in
// white. Page 0 at 100 × 80 points gives 150 × 120. The request also leaves no page current.
TEST_F(PdfDocumentTest, AnIndexOutsideTheDocumentGivesTheLastPictureInWhiteOrNull)
{
    PdfDocument document;
    ASSERT_TRUE(document.open(
        file(QStringLiteral("two.pdf"), {TinyPdf::page(100, 80, Qt::red), TinyPdf::page(300, 200, Qt::blue)})
            .constData()));
    // With nothing rendered yet, each out-of-range index gives a null picture, negative ones
    // included.
    for (int index : {2, 3, 1000, -2})
        EXPECT_TRUE(document.page(index).isNull()) << index << " with nothing cached";

    ASSERT_FALSE(document.page(0).isNull());
    for (int index : {2, 1000, -7}) {
        SCOPED_TRACE(index);
        const QPixmap blank = document.page(index);
        EXPECT_EQ(blank.size(), QSize(150, 120));
        EXPECT_TRUE(allWhite(blank));
    }
    // Nothing is current now, so the first page renders again.
    const int loads = document.counters().pageLoads;
    EXPECT_TRUE(sameColour(document.page(0).toImage().pixel(5, 5), Qt::red));
    EXPECT_EQ(document.counters().pageLoads, loads + 1);

    // Closing keeps the picture, which the next request whitens.
    document.close();
    // After close, pageCount falls back to -1, the same value as after a failed open.
    EXPECT_EQ(document.pageCount(), -1);
    EXPECT_TRUE(allWhite(document.page(1)));
}

TEST_F(PdfDocumentTest, APageWithEmptyBoundsBecomesCurrentWithANullPicture)
{
    PdfDocument document;
    ASSERT_TRUE(document.open(file(QStringLiteral("empty.pdf"),
                                   {TinyPdf::page(100, 100, Qt::red), TinyPdf::Page{0, 0, 100, 100, Qt::blue, 0.000001}})
                                  .constData()));
    // The test expects page 1 to have empty bounds. Its null result still makes it the current
    // page, so the repeat request below costs no load.
    ASSERT_FALSE(document.page(0).isNull());
    EXPECT_TRUE(document.page(1).isNull());
    const int loads = document.counters().pageLoads;
    EXPECT_TRUE(document.page(1).isNull());
    EXPECT_EQ(document.counters().pageLoads, loads) << "the empty page is the current one";
}

TEST_F(PdfDocumentTest, OpenFailsForMissingOrLockedFilesAndCountsEmptyDocuments)
{
    PdfDocument document;
    // A missing file fails to open, and the document is left with no count and no picture.
    EXPECT_FALSE(document.open(QFile::encodeName(path(QStringLiteral("missing.pdf"))).constData()));
    EXPECT_EQ(document.pageCount(), -1);
    EXPECT_TRUE(document.page(0).isNull());

    // A document with no pages opens, reports 0 pages, and gives null for page 0 without touching
    // MuPDF.
    ASSERT_TRUE(document.open(file(QStringLiteral("none.pdf"), {}).constData()));
    EXPECT_EQ(document.pageCount(), 0);
    EXPECT_TRUE(document.page(0).isNull());
    EXPECT_EQ(document.counters().pageLoads, 0);

    file(QStringLiteral("plain.pdf"), {TinyPdf::page(100, 100, Qt::red), TinyPdf::page(100, 100, Qt::blue)});
    ASSERT_TRUE(writeEncrypted(path(QStringLiteral("plain.pdf")), path(QStringLiteral("locked.pdf")), "s3cret"));
    const QByteArray locked = QFile::encodeName(path(QStringLiteral("locked.pdf")));
    // Without a password the locked copy does not open. Neither does it with a wrong one; only
    // "s3cret" works.
    EXPECT_FALSE(document.open(locked.constData()));
    EXPECT_EQ(document.pageCount(), -1);
    EXPECT_FALSE(document.open(locked.constData(), "wrong"));
    ASSERT_TRUE(document.open(locked.constData(), "s3cret"));
    EXPECT_EQ(document.pageCount(), 2);
    // Blue at (20, 20) on page 1 shows that decryption produced the real page content.
    EXPECT_TRUE(sameColour(document.page(1).toImage().pixel(20, 20), Qt::blue));
}

// Opening a second file replaces the first. Index 0 was current in the old document, yet it loads
// afresh and takes the new size, 100 × 50 points giving 150 × 75.
TEST_F(PdfDocumentTest, ReopeningClosesTheFirstDocumentAndRendersAnew)
{
    const QByteArray red = file(QStringLiteral("red.pdf"), {TinyPdf::page(100, 100, Qt::red)});
    const QByteArray blue = file(QStringLiteral("blue.pdf"), {TinyPdf::page(100, 50, Qt::blue), TinyPdf::page(10, 10, Qt::red)});
    PdfDocument document;
    ASSERT_TRUE(document.open(red.constData()));
    EXPECT_TRUE(sameColour(document.page(0).toImage().pixel(5, 5), Qt::red));
    ASSERT_TRUE(document.open(blue.constData()));
    EXPECT_EQ(document.pageCount(), 2);
    const int loads = document.counters().pageLoads;
    const QPixmap picture = document.page(0);
    EXPECT_EQ(document.counters().pageLoads, loads + 1);
    EXPECT_EQ(picture.size(), QSize(150, 75));
    EXPECT_TRUE(sameColour(picture.toImage().pixel(5, 5), Qt::blue));
}

// failNextDraw makes the next draw fail. The failed request returns a white picture and leaves no
// page current, so asking again for the same index loads and draws once more.
TEST_F(PdfDocumentTest, AFailedDrawLeavesNoPageCurrentSoTheNextRequestRendersAgain)
{
    PdfDocument document;
    ASSERT_TRUE(document.open(
        file(QStringLiteral("two.pdf"), {TinyPdf::page(100, 100, Qt::red), TinyPdf::page(100, 100, Qt::blue)})
            .constData()));
    ASSERT_FALSE(document.page(0).isNull());
    document.failNextDraw();
    EXPECT_TRUE(allWhite(document.page(1)));
    const PdfDocument::Counters before = document.counters();
    const QPixmap picture = document.page(1);
    EXPECT_EQ(document.counters().pageLoads, before.pageLoads + 1);
    EXPECT_EQ(document.counters().draws, before.draws + 1);
    EXPECT_TRUE(sameColour(picture.toImage().pixel(5, 5), Qt::blue));

    // The same for the page that was current when its redraw failed.
    document.page(0);
    document.failNextDraw();
    document.page(1); // fails: page 1 is not current any more
    EXPECT_TRUE(sameColour(document.page(1).toImage().pixel(5, 5), Qt::blue));
}

// Opens the file and asks for its first pages: whatever it holds, the result
// is false, or pictures that are null, white or of a sane size.
void survive(const QByteArray &path)
{
    // Either the open fails and the document stays empty, or every request returns a picture no
    // larger than 2000 on each side. A null picture passes too, with sides of 0.
    PdfDocument document;
    if (!document.open(path.constData())) {
        EXPECT_EQ(document.pageCount(), -1);
        EXPECT_TRUE(document.page(0).isNull());
        return;
    }
    // The loop asks for index -1, then up to three pages, then one index past them. With 3 pages
    // that is -1 to 3; with 0 pages it is -1 and 0. An out-of-range request is therefore always
    // included.
    for (int i = -1; i < qMin(document.pageCount(), 3) + 1; ++i) {
        const QPixmap picture = document.page(i);
        EXPECT_LE(picture.width(), 2000);
        EXPECT_LE(picture.height(), 2000);
    }
}

TEST_F(PdfDocumentTest, DamagedFilesGiveFalseOrHarmlessPictures)
{
    const QByteArray valid = TinyPdf::build(
        {TinyPdf::page(720, 540, Qt::red), TinyPdf::page(960, 540, Qt::blue), TinyPdf::page(200, 300, Qt::green)});

    QList<QPair<QString, QByteArray>> files;
    // Cuts the valid file at fixed lengths, from empty up to one byte short, so parsing stops at
    // different points.
    for (int length : {0, 1, 8, 20, valid.size() / 3, valid.size() / 2, valid.size() - 30, valid.size() - 1})
        files.append({QStringLiteral("truncated %1").arg(length), valid.left(length)});
    // A fixed seed gives every run the same noise, so a failure can be reproduced.
    std::mt19937 random(20261213);
    for (int i = 0; i < 4; ++i) {
        // The noise sizes are 256, 512, 1024 and 2048 bytes. Each is tried both bare and behind a
        // PDF header line.
        QByteArray noise(256 << i, Qt::Uninitialized);
        for (char &c : noise)
            c = char(random());
        files.append({QStringLiteral("random %1").arg(i), noise});
        files.append({QStringLiteral("pdf header then random %1").arg(i), "%PDF-1.4\n" + noise});
    }
    QByteArray badXref = valid;
    const int table = badXref.indexOf("xref\n0 ");
    // Each in-use entry with generation 0 has its 10-digit offset, found just before " 00000 n",
    // replaced by 9999. The search starts at the xref keyword, so only table entries change.
    for (int at = badXref.indexOf(" 00000 n", table); at > 0; at = badXref.indexOf(" 00000 n", at + 1))
        badXref.replace(at - 10, 10, "0000009999");
    files.append({QStringLiteral("xref offsets past the end"), badXref});
    QByteArray noXref = valid;
    // Skips the 10 characters of "startxref\n" and overwrites the first four digits of the offset
    // with 9999.
    noXref.replace(noXref.lastIndexOf("startxref\n") + 10, 4, "9999");
    files.append({QStringLiteral("startxref wrong"), noXref});
    // 1e7 points would be 1.5e7 pixels per side, far above the 2000 cap that survive checks.
    files.append({QStringLiteral("huge box"), TinyPdf::build({TinyPdf::page(1e7, 1e7, Qt::red)})});
    // Coordinates of ±3e9 lie outside the 32-bit int range.
    files.append({QStringLiteral("huger box"), TinyPdf::build({TinyPdf::Page{-3e9, -3e9, 3e9, 3e9, Qt::red}})});
    files.append({QStringLiteral("negative box"), TinyPdf::build({TinyPdf::Page{0, 0, -720, -540, Qt::red}})});
    files.append({QStringLiteral("zero box"), TinyPdf::build({TinyPdf::Page{0, 0, 0, 0, Qt::red}})});
    files.append({QStringLiteral("inverted box"), TinyPdf::build({TinyPdf::Page{720, 540, 0, 0, Qt::red}})});

    for (int i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].first.toStdString());
        survive(rawFile(QStringLiteral("bad%1.pdf").arg(i), files[i].second));
    }
}

TEST_F(PdfDocumentTest, SeededMutationsOfAValidFileNeverCrash)
{
    const QByteArray valid = TinyPdf::build(
        {TinyPdf::page(300, 200, Qt::red), TinyPdf::page(200, 300, Qt::blue), TinyPdf::page(100, 100, Qt::green)});
    std::mt19937 random(37);
    const QByteArray name = QFile::encodeName(path(QStringLiteral("mutant.pdf")));
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = valid;
        // Each round applies 1 to 8 edits to a fresh copy of the valid file. The seed 37 fixes the
        // sequence.
        const int edits = 1 + int(random() % 8);
        for (int e = 0; e < edits; ++e) {
            // The position is taken modulo the current size, which grows or shrinks as edits are
            // applied.
            const int at = int(random() % uint32_t(bytes.size()));
            switch (random() % 4) {
            case 0: bytes[at] = char(random()); break;                 // replace
            case 1: bytes.remove(at, 1 + int(random() % 16)); break;   // cut
            // Copies up to 12 bytes from a random place. mid returns fewer when the source is near
            // the end.
            case 2: bytes.insert(at, bytes.mid(int(random() % uint32_t(bytes.size())), 12)); break; // copy
            // The literal has 18 characters, so modulo 18 never picks its terminating NUL.
            default: bytes[at] = "0123456789 <>[]/()"[random() % 18]; break; // a token character
            }
            // A cut can empty the file. Restoring it keeps the modulo by size away from zero.
            if (bytes.isEmpty())
                bytes = valid;
        }
        SCOPED_TRACE(round);
        rawFile(QStringLiteral("mutant.pdf"), bytes);
        survive(name);
    }
}

} // namespace
