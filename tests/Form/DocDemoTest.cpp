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

namespace {

class DocDemoTest : public QxTempDirTest
{
};

TEST_F(DocDemoTest, ShowsThePageUnderTheToolBar)
{
    const QString demo = builtProgram(QStringLiteral("tools/docdemo/docdemo"));
    if (!QFileInfo(demo).isExecutable())
        GTEST_SKIP() << "docdemo is not built";
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        GTEST_SKIP() << "no Xvfb (scripts/setup.sh installs xvfb)";
    QProcess server;
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
    struct Stop {
        QProcess &p;
        ~Stop()
        {
            if (p.state() != QProcess::NotRunning) {
                p.kill();
                p.waitForFinished(5000);
            }
        }
    } stop{server};
    if (!server.waitForStarted(5000))
        GTEST_SKIP() << "Xvfb did not start";
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains('\n') && clock.elapsed() < 10000 && server.state() == QProcess::Running) {
        server.waitForReadyRead(100);
        out += server.readAllStandardOutput();
    }
    bool ok = false;
    const int display = out.trimmed().toInt(&ok);
    if (!ok)
        GTEST_SKIP() << "Xvfb did not come up";

    const QColor pageColour(40, 60, 220);
    ASSERT_TRUE(TinyPdf::write(path(QStringLiteral("doc.pdf")),
                               {TinyPdf::page(720, 540, pageColour), TinyPdf::page(720, 540, Qt::green)}));
    const QString shot = path(QStringLiteral("docdemo.png"));
    const ChildResult r = runChild(demo, {path(QStringLiteral("doc.pdf")), QStringLiteral("--grab"), shot}, workDir(),
                                   {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                                    {QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display)},
                                    {QStringLiteral("XAUTHORITY"), QString()}},
                                   30000);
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
