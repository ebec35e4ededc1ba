// From a slide file to page pictures with the real office suite: the test
// writes a two-slide presentation, has LibreOffice save it as .pptx, converts
// that with the conversion thread and opens the result with the renderer.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "DocumentShare/PPTConverterThread.h"
#include "DocumentShare/PdfDocument.h"
#include "platform/office/SlideConverter.h"
#include "support/QxTestEnv.h"

namespace {

// A flat OpenDocument presentation: two slides of 28 × 15.75 cm (16:9).
const char *const FlatPresentation = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
  xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
  xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:automatic-styles>
  <style:page-layout style:name="PM1">
   <style:page-layout-properties fo:margin-top="0cm" fo:margin-bottom="0cm" fo:margin-left="0cm"
     fo:margin-right="0cm" fo:page-width="28cm" fo:page-height="15.75cm" style:print-orientation="landscape"/>
  </style:page-layout>
 </office:automatic-styles>
 <office:master-styles>
  <style:master-page style:name="Default" style:page-layout-name="PM1"/>
 </office:master-styles>
 <office:body>
  <office:presentation>
   <draw:page draw:name="one" draw:master-page-name="Default">
    <draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>First slide</text:p></draw:text-box></draw:frame>
   </draw:page>
   <draw:page draw:name="two" draw:master-page-name="Default">
    <draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>Second slide</text:p></draw:text-box></draw:frame>
   </draw:page>
  </office:presentation>
 </office:body>
</office:document>
)";

class SlidesToPages : public QxTempDirTest
{
};

TEST_F(SlidesToPages, APowerPointFileBecomesTwoPagesOfSlideProportions)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "soffice is not installed (scripts/setup.sh installs libreoffice-impress-nogui)";

    QFile flat(path(QStringLiteral("deck.fodp")));
    ASSERT_TRUE(flat.open(QIODevice::WriteOnly));
    flat.write(FlatPresentation);
    flat.close();

    // The .pptx comes from LibreOffice itself, with a profile of its own, and
    // is given as long as the program gives a conversion.
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    const ChildResult saved = runChild(
        soffice,
        {QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nolockcheck"),
         QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
         QStringLiteral("--convert-to"), QStringLiteral("pptx"), QStringLiteral("--outdir"), workDir(),
         path(QStringLiteral("deck.fodp"))},
        workDir(), {}, SlideConverter::DefaultTimeoutMs);
    ASSERT_FALSE(saved.timedOut);
    ASSERT_TRUE(QFileInfo(path(QStringLiteral("deck.pptx"))).size() > 0) << saved.err.constData();

    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("program"))));
    qputenv("QX_PROGRAM_DIR", path(QStringLiteral("program")).toLocal8Bit());
    PPTConverterThread thread(path(QStringLiteral("deck.pptx")), nullptr);
    qunsetenv("QX_PROGRAM_DIR");
    ASSERT_EQ(thread.outputPath(), path(QStringLiteral("program/ShowFile.pdf")));
    QSignalSpy errors(&thread, &PPTConverterThread::signalErr);
    QSignalSpy finished(&thread, &QThread::finished);
    thread.start();
    // The thread ends by itself at the latest when the program's own limit
    // kills the conversion.
    ASSERT_TRUE(
        eventually([&] { return finished.count() > 0; }, SlideConverter::DefaultTimeoutMs + kEventDeadlineMs));
    EXPECT_EQ(errors.count(), 0);
    ASSERT_TRUE(thread.succeeded());

    PdfDocument document;
    ASSERT_TRUE(document.open(QFile::encodeName(thread.outputPath()).constData()));
    ASSERT_EQ(document.pageCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const QPixmap picture = document.page(i);
        ASSERT_FALSE(picture.isNull());
        EXPECT_NEAR(double(picture.width()) / picture.height(), 16.0 / 9.0, 0.02);
        EXPECT_GT(picture.width(), 1000);
    }
}

} // namespace
