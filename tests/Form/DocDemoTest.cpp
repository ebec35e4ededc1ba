// tools/docdemo on a real X server: a private Xvfb, the demo showing a
// fixture PDF and saving a grab of its window. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include "support/QxTestEnv.h"
#include "support/TinyPdf.h"
#include "support/XvfbServer.h"

namespace {

class DocDemoTest : public QxTempDirTest
{
};

TEST_F(DocDemoTest, ShowsThePageUnderTheToolBar)
{
    const QString demo = builtProgram(QStringLiteral("tools/docdemo/docdemo"));
    if (!QFileInfo(demo).isExecutable())
        GTEST_SKIP() << "docdemo is not built";
    const XvfbServer xvfb(QStringLiteral("1280x1024x24"));
    if (xvfb.display() < 0)
        GTEST_SKIP() << xvfb.whyNot();

    const QColor pageColour(40, 60, 220);
    ASSERT_TRUE(TinyPdf::write(path(QStringLiteral("doc.pdf")),
                               {TinyPdf::page(720, 540, pageColour), TinyPdf::page(720, 540, Qt::green)}));
    const QString shot = path(QStringLiteral("docdemo.png"));
    const ChildResult r = runChild(demo, {path(QStringLiteral("doc.pdf")), QStringLiteral("--grab"), shot}, workDir(),
                                   xvfb.childEnv(), kEventDeadlineMs);
    ASSERT_TRUE(r.started);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage img(shot);
    ASSERT_FALSE(img.isNull());
    ASSERT_EQ(img.size(), QSize(960, 720));
    const QColor middle = img.pixelColor(480, 300);
    EXPECT_LE(std::abs(middle.blue() - pageColour.blue()) + std::abs(middle.red() - pageColour.red()), 20)
        << middle.name().toStdString();
    // The tool bar: a white strip centred near the bottom edge.
    int white = 0;
    for (int y = 660; y < 720; ++y)
        for (int x = 300; x < 660; ++x)
            if (img.pixelColor(x, y) == QColor(Qt::white))
                ++white;
    EXPECT_GE(white, 353 * 20);
    EXPECT_EQ(img.pixelColor(480, 100), middle) << "no tool bar above the bottom edge";
}

} // namespace
