// The message box: what it shows, the order of its signals and hiding, the
// password-help link and its look.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <vector>

#include "CustomControls/BaseTipWidget.h"
#include "CustomControls/NinePiece.h"
#include "LogHandler.h"
#include "support/QxTestEnv.h"

namespace {

// Looks up a child of the box by type and object name. A missing or mistyped child records a
// non-fatal failure naming the part, and the null pointer is still returned to the caller.
template <typename T>
T *part(QWidget *box, const char *name)
{
    T *w = box->findChild<T *>(QLatin1String(name));
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros can only be used in
    // functions returning void.
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Records, at each emission, whether the box was still shown.
struct EmissionLog {
    // Each entry pairs the signal name with the box's visibility at that moment, so one vector
    // comparison checks both order and timing. For example, {{"cancel", false}} means cancel fired
    // once, after the box was hidden.
    std::vector<std::pair<std::string, bool>> entries;
    void attach(BaseTipWidget *box)
    {
        // No context object is given, so the connection lasts as long as the box, and the log must
        // stay alive while the box can emit.
        QObject::connect(box, &BaseTipWidget::signal_okClicked, [this, box] {
            entries.emplace_back("ok", box->isVisible());
        });
        QObject::connect(box, &BaseTipWidget::signal_cancelClicked, [this, box] {
            entries.emplace_back("cancel", box->isVisible());
        });
    }
};

// Q_OBJECT and the moc include at the end of the file are needed because
// QDesktopServices::setUrlHandler calls the handler slot by name through the meta-object system.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Collects every URL that would otherwise go to the system opener, so a test sees what would
    // have been opened without launching anything.
    void handle(const QUrl &url) { urls << url; }
};

} // namespace

TEST(BaseTipWidgetTest, MessageBoxShowsOnlyOkAndTheFormAsBuilt)
{
    BaseTipWidget box;
    // Defaults before any setter runs: a title and a 400x300 size, which the resize below then
    // overrides.
    EXPECT_EQ(box.windowTitle(), QStringLiteral("提示"));
    EXPECT_EQ(box.size(), QSize(400, 300));
    box.resize(391, 210);
    box.setMessage(QStringLiteral("网络连接失败"));
    box.show();
    EXPECT_EQ(part<QLabel>(&box, "label_msg")->text(), QStringLiteral("网络连接失败"));
    EXPECT_TRUE(part<QPushButton>(&box, "pushButton_ok")->isVisible());
    EXPECT_EQ(part<QPushButton>(&box, "pushButton_ok")->text(), QStringLiteral("确定"));
    // The cancel button carries a default text but stays hidden until a cancel text is set.
    EXPECT_FALSE(part<QPushButton>(&box, "pushButton_cancel")->isVisible());
    EXPECT_EQ(part<QPushButton>(&box, "pushButton_cancel")->text(), QStringLiteral("取消"));
    EXPECT_FALSE(part<QLabel>(&box, "label_sealed")->isVisible());
    EXPECT_FALSE(part<QWidget>(&box, "widget_password")->isVisible());
    EXPECT_TRUE(part<QPushButton>(&box, "pushButton_close")->isVisible());
    EXPECT_EQ(part<QWidget>(&box, "widget_top")->height(), 30);
    EXPECT_EQ(part<QPushButton>(&box, "pushButton_ok")->size(), QSize(56, 23));
    EXPECT_EQ(part<QPushButton>(&box, "pushButton_close")->size(), QSize(30, 30));
    EXPECT_EQ(part<QLabel>(&box, "label_icon_2")->size(), QSize(19, 19));
    EXPECT_TRUE(part<QWidget>(&box, "widget_top")->styleSheet().contains(QLatin1String("#b72712")));
}

TEST(BaseTipWidgetTest, SettersShowAndHideTheirParts)
{
    BaseTipWidget box;
    box.show();
    auto *ok = part<QPushButton>(&box, "pushButton_ok");
    auto *cancel = part<QPushButton>(&box, "pushButton_cancel");
    auto *sealed = part<QLabel>(&box, "label_sealed");
    auto *password = part<QWidget>(&box, "widget_password");

    // Setting a cancel text also shows the cancel button, which turns the message box into a
    // question.
    box.setCancelText(QStringLiteral("不了"));
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_EQ(cancel->text(), QStringLiteral("不了"));
    // showSealed drives both the cancel button and the sealed notice together, in either
    // direction.
    box.showSealed(false);
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_FALSE(sealed->isVisible());
    box.showSealed(true);
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_TRUE(sealed->isVisible());
    EXPECT_EQ(sealed->text(), QStringLiteral("您可在课堂设置中查看黑名单列表并解封"));

    box.setOkVisible(false);
    EXPECT_FALSE(ok->isVisible());
    // setOkText shows the ok button again, even after setOkVisible(false).
    box.setOkText(QStringLiteral("好的"));
    EXPECT_TRUE(ok->isVisible());
    EXPECT_EQ(ok->text(), QStringLiteral("好的"));

    box.showPasswordPanel(false);
    EXPECT_FALSE(password->isVisible());
    box.showPasswordPanel(true);
    EXPECT_TRUE(password->isVisible());
    box.showPasswordPanel(false); // false never hides it
    EXPECT_TRUE(password->isVisible());

    // setTopColor replaces the whole style sheet of the strip, keeping the 2px rounded top
    // corners.
    box.setTopColor(QStringLiteral("#123456"));
    EXPECT_EQ(part<QWidget>(&box, "widget_top")->styleSheet(),
              QStringLiteral("QWidget#widget_top{background:#123456;border-top-left-radius:2px;"
                             "border-top-right-radius:2px;}"));
}

TEST(BaseTipWidgetTest, OkEmitsWhileShownCancelAndCloseAfterHiding)
{
    struct Case {
        const char *button;
        // True makes the cancel button visible first by setting a cancel text.
        bool question;
        std::vector<std::pair<std::string, bool>> expected;
    };
    // Ok is emitted while the box is still shown. Cancel and the close button both emit the cancel
    // signal, and only after hiding.
    const std::vector<Case> cases = {
        {"pushButton_ok", true, {{"ok", true}}},
        {"pushButton_cancel", true, {{"cancel", false}}},
        {"pushButton_close", true, {{"cancel", false}}},
        {"pushButton_close", false, {{"cancel", false}}}, // a pure message box too
    };
    for (const Case &c : cases) {
        BaseTipWidget box;
        EmissionLog log;
        log.attach(&box);
        if (c.question)
            box.setCancelText(QStringLiteral("取消"));
        box.show();
        QTest::mouseClick(part<QPushButton>(&box, c.button), Qt::LeftButton);
        // The button name is streamed so that a failing row of the table can be identified.
        EXPECT_EQ(log.entries, c.expected) << c.button;
        EXPECT_FALSE(box.isVisible()) << c.button;
    }
}

TEST(BaseTipWidgetTest, OkSlotThatDeletesTheBoxIsSafe)
{
    QPointer<BaseTipWidget> box = new BaseTipWidget;
    // The slot deletes the box during its own ok emission, and the QPointer turns null once that
    // happens.
    QObject::connect(box.data(), &BaseTipWidget::signal_okClicked, [&box] { delete box.data(); });
    box->show();
    // click() emits synchronously, so a null pointer right after it shows the deletion happened
    // inside the click.
    part<QPushButton>(box.data(), "pushButton_ok")->click();
    EXPECT_TRUE(box.isNull());
}

// The web site comes from "internet.ini" in the working directory; only an
// https host is ever opened.
class PasswordLinkTest : public QxTempDirTest
{
};

TEST_F(PasswordLinkTest, OpensTheAccountPageOfAnHttpsWebSiteOnly)
{
    struct Case {
        const char *iniLine; // nullptr: no file at all
        const char *expected; // nullptr: nothing opened
    };
    // The account path is appended to the host, and a port is kept. A trailing slash does not
    // double the separator. An http host, an empty value or a missing file opens nothing.
    const Case cases[] = {
        {"webHost=https://www.example.test", "https://www.example.test/mall/initAccount"},
        {"webHost=https://www.example.test:8443/", "https://www.example.test:8443/mall/initAccount"},
        {"webHost=http://www.example.test", nullptr},
        {"webHost=", nullptr},
        {nullptr, nullptr},
    };
    UrlRecorder recorder;
    // File and http handlers are installed too, so a refused or rewritten URL would still show up
    // in the recorder instead of being silently dropped.
    const char *schemes[] = {"https", "http", "file"};
    for (const char *scheme : schemes)
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &recorder, "handle");
    for (const Case &c : cases) {
        // Removed on every pass, so that an earlier case's file cannot answer for the no-file
        // case.
        QFile::remove(path(QStringLiteral("internet.ini")));
        if (c.iniLine) {
            // The file is closed and flushed when this block ends, before the box reads it.
            QFile ini(path(QStringLiteral("internet.ini")));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(c.iniLine);
            ini.write("\n");
        }
        recorder.urls.clear();
        BaseTipWidget box;
        // The help link only becomes visible with the password panel shown.
        box.showPasswordPanel(true);
        box.show();
        QTest::mouseClick(part<QPushButton>(&box, "pushButton_lookForPassword"), Qt::LeftButton);
        if (c.expected) {
            ASSERT_EQ(recorder.urls.size(), 1) << c.iniLine;
            EXPECT_EQ(recorder.urls.first().toString(), QLatin1String(c.expected));
        } else {
            EXPECT_TRUE(recorder.urls.isEmpty()) << (c.iniLine ? c.iniLine : "no file");
        }
    }
    // Unset because the recorder is a local object that is destroyed when the test ends.
    for (const char *scheme : schemes)
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

TEST_F(PasswordLinkTest, AMissingWebSiteIsWrittenToTheLogFile)
{
    // Routes Qt messages into a log file in the temporary folder; the previous handler is restored
    // afterwards.
    ASSERT_TRUE(openLogFile(path(QStringLiteral("log.txt"))));
    const QtMessageHandler previous = qInstallMessageHandler(logMessageHandler);
    {
        // The block scope destroys the box before the handler is restored and the file is read
        // back.
        BaseTipWidget box;
        box.showPasswordPanel(true);
        box.show();
        QTest::mouseClick(part<QPushButton>(&box, "pushButton_lookForPassword"), Qt::LeftButton);
    }
    qInstallMessageHandler(previous);
    QFile file(path(QStringLiteral("log.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Matches the exact line layout that logMessageHandler writes for a warning.
    EXPECT_TRUE(written.contains("Warning:: < no web site configured: the password page is not opened > ===>"))
        << written.toStdString();
}

TEST(BaseTipWidgetTest, LookShowsTheShadowFrameAndTheThemeStrip)
{
    BaseTipWidget box;
    box.resize(391, 210);
    box.setMessage(QStringLiteral("您已被移出课堂"));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box, kEventDeadlineMs));
    // grab paints the box with its children. Conversion to ARGB32 makes pixelColor return plain
    // colours.
    const QImage shot = box.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shot.size(), QSize(391, 210));
    // The screenshots are saved under the build folder so they can be inspected after a failure.
    const QString dir = QStringLiteral(QX_TEST_BINARY_DIR "/test-artefacts");
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/BaseTipWidget.png")));

    // The title strip in the theme colour, left of the close button.
    for (const QPoint &p : {QPoint(20, 15), QPoint(195, 5), QPoint(340, 25)})
        EXPECT_EQ(shot.pixelColor(p).name(), QStringLiteral("#b72712")) << p.x() << "," << p.y();
    // The white body below it.
    EXPECT_EQ(shot.pixelColor(195, 60).name(), QStringLiteral("#ffffff"));

    // The box's own paint, without its children on top: the shadow frame
    // drawn over the window background, piece by piece.
    const QPixmap frame(QStringLiteral(":/OverallControl/Resources/OverallControl/background_4.png"));
    // Skipped rather than failed when the resource is not compiled in, since the expected picture
    // cannot be built without it.
    if (frame.isNull())
        GTEST_SKIP() << "shadow frame picture missing from the resources";
    QImage own(shot.size(), QImage::Format_ARGB32_Premultiplied);
    own.fill(Qt::transparent);
    // DrawWindowBackground without DrawChildren leaves only the box's background and its own paint
    // event.
    box.render(&own, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    QImage expected(shot.size(), QImage::Format_ARGB32_Premultiplied);
    // The expected picture is rebuilt the same way: the window colour first, then the nine-piece
    // frame stretched over the whole rectangle.
    expected.fill(box.palette().color(QPalette::Window));
    {
        QPainter p(&expected);
        paintNinePiece(p, frame, expected.rect());
    }
    const QImage ownImg = own.convertToFormat(QImage::Format_ARGB32);
    const QImage expImg = expected.convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(ownImg.save(dir + QStringLiteral("/BaseTipWidget-frame.png")));
    // Each channel may differ by up to 2, to allow for rounding when converting from premultiplied
    // alpha.
    auto near = [](const QColor &a, const QColor &b) {
        return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2
            && qAbs(a.blue() - b.blue()) <= 2 && qAbs(a.alpha() - b.alpha()) <= 2;
    };
    // The sample points cover the corners, the edges and the middle, so every kind of frame piece
    // is checked.
    for (const QPoint &p : {QPoint(0, 0), QPoint(5, 5), QPoint(12, 100), QPoint(195, 4), QPoint(195, 100),
                            QPoint(385, 204), QPoint(390, 0), QPoint(3, 207)})
        EXPECT_TRUE(near(ownImg.pixelColor(p), expImg.pixelColor(p)))
            << p.x() << "," << p.y() << " " << ownImg.pixelColor(p).name(QColor::HexArgb).toStdString()
            << " vs " << expImg.pixelColor(p).name(QColor::HexArgb).toStdString();
    // The frame is not plain background: it does change the picture.
    QImage bare(shot.size(), QImage::Format_ARGB32);
    // Plain background only; differing from it shows the frame changed at least one pixel.
    bare.fill(box.palette().color(QPalette::Window));
    EXPECT_NE(ownImg, bare);
}

#include "BaseTipWidgetTest.moc"
