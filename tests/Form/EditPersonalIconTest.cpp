// The change-avatar dialog: its form, the pictures it takes and refuses,
// and the buttons that do nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "CustomControls/RecPicToRound.h"
#include "CustomControls/Theme.h"
#include "Form/EditPersonalIcon.h"
#include "support/QxTestEnv.h"

namespace {

// The title and text of one message the dialog would have shown.
struct Notice {
    QString title, text;
};

class EditPersonalIconTest : public QxTempDirTest
{
protected:
    // Replaces the file chooser and the message box with hooks that record calls and check the
    // dialog is their parent. The picker counts its calls and returns nextPick. The dialog is
    // shown so grabs paint real pixels.
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        dialog = std::make_unique<EditPersonalIcon>();
        dialog->setFilePicker([this](QWidget *parent) {
            EXPECT_EQ(parent, dialog.get());
            ++picks;
            return nextPick;
        });
        dialog->setNotice([this](QWidget *parent, const QString &title, const QString &text) {
            EXPECT_EQ(parent, dialog.get());
            notices.push_back({title, text});
        });
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get(), kEventDeadlineMs));
    }
    // Destroys the dialog before the base class tears down.
    void TearDown() override
    {
        dialog.reset();
        QxTempDirTest::TearDown();
    }

    template <typename T>
    T *part(const char *name) const
    {
        T *w = dialog->findChild<T *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    RecPicToRound *icon() const { return part<RecPicToRound>("label_icon"); }
    // Sets the picker's answer, then clicks "add picture". The picker and any notice run during
    // the click.
    void pick(const QString &file)
    {
        nextPick = file;
        QTest::mouseClick(part<QPushButton>("pushButton_add"), Qt::LeftButton);
    }
    // A 64×48 solid picture, saved in the format given by the file's suffix.
    QString writePicture(const QString &name, const QColor &colour)
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(path(name)));
        return path(name);
    }
    // Reads the centre pixel of the round icon's grab, a point inside its round shape.
    QRgb iconCentre() const
    {
        const QImage shown = icon()->grab().toImage();
        return shown.pixel(shown.width() / 2, shown.height() / 2);
    }

    std::unique_ptr<EditPersonalIcon> dialog;
    QString nextPick;
    int picks = 0;
    std::vector<Notice> notices;
};

// Bitwise CRC-32 with the reflected polynomial 0xedb88320, as PNG chunks use. 0u − (crc & 1) is
// all ones only when the low bit is set, so the polynomial is applied only then.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A valid PNG start declaring width × height, with almost no pixels.
QByteArray pngHeader(quint32 width, quint32 height)
{
    // Appends v as four big-endian bytes, most significant first.
    auto be32 = [](QByteArray &out, quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((v >> shift) & 0xff));
    };
    QByteArray chunk("IHDR");
    be32(chunk, width);
    be32(chunk, height);
    // IHDR fields after the size: bit depth 8, colour type 2 (RGB), then compression, filter and
    // interlace all 0.
    chunk.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    // The 8-byte PNG signature, followed by the IHDR data length of 13.
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    be32(bytes, 13);
    bytes.append(chunk);
    be32(bytes, crc32(chunk));
    // A first row of pixel data, so the header reads as complete.
    const QByteArray idat = QByteArray("IDAT") + qCompress(QByteArray(64, '\0')).mid(4);
    be32(bytes, quint32(idat.size() - 4));
    bytes.append(idat);
    be32(bytes, crc32(idat));
    return bytes;
}

} // namespace

TEST_F(EditPersonalIconTest, FormAsBuilt)
{
    EXPECT_EQ(dialog->size(), QSize(267, 254));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("EditPersonalIcon"));
    EXPECT_EQ(part<QWidget>("widget")->size(), QSize(249, 238));
    EXPECT_TRUE(part<QWidget>("widget_top")->styleSheet().contains(QStringLiteral("background:%1;").arg(currentThemeColor())));
    EXPECT_EQ(part<QLabel>("label_title")->text(), QStringLiteral("更改头像"));
    EXPECT_EQ(part<QWidget>("widget_icon")->size(), QSize(249, 131));
    EXPECT_EQ(part<QWidget>("widget_button")->size(), QSize(249, 75));
    EXPECT_EQ(icon()->size(), QSize(112, 112));
    EXPECT_EQ(icon()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(part<QPushButton>("pushButton_add")->text(), QStringLiteral("添加图片"));
    EXPECT_EQ(part<QPushButton>("pushButton_save")->text(), QStringLiteral("保存修改"));
    for (const char *name : {"pushButton_min", "pushButton_close"})
        EXPECT_EQ(part<QPushButton>(name)->size(), QSize(30, 30)) << name;
    for (const char *name : {"pushButton_add", "pushButton_save"})
        EXPECT_EQ(part<QPushButton>(name)->size(), QSize(77, 23)) << name;

    // A theme change rewrites widget_top's whole style sheet with the new colour and the rounded
    // top corners.
    dialog->slot_changeThemeColor(QStringLiteral("#123456"));
    EXPECT_EQ(part<QWidget>("widget_top")->styleSheet(),
              QStringLiteral("QWidget#widget_top{background:#123456;border-top-left-radius:4px;border-top-right-radius:4px;}"));
}

// A red picture is accepted first without a notice. Each refused pick must then raise exactly one
// notice, keep the red picture and leave the dialog open.
TEST_F(EditPersonalIconTest, RefusedPicksSayWhyAndKeepThePicture)
{
    const QString red = writePicture(QStringLiteral("red.png"), Qt::red);
    pick(red);
    ASSERT_TRUE(notices.empty());
    const QRgb shown = iconCentre();
    EXPECT_EQ(shown, qRgb(255, 0, 0));

    // Opening for writing creates an empty file. The temporary QFile closes when it goes out of
    // scope.
    QFile(path(QStringLiteral("empty.png"))).open(QIODevice::WriteOnly);
    QByteArray whole;
    {
        QFile f(red);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        whole = f.readAll();
    }
    QFile truncated(path(QStringLiteral("truncated.png")));
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    truncated.write(whole.left(whole.size() / 2));
    truncated.close();
    QFile huge(path(QStringLiteral("huge.png")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(pngHeader(30000, 30000));
    huge.close();

    // One pixel wider than allowed: it would decode, but is not read.
    QImage wide(EditPersonalIcon::kMaxPictureSide + 1, 2, QImage::Format_RGB32);
    wide.fill(Qt::green);
    ASSERT_TRUE(wide.save(path(QStringLiteral("wide.png"))));
    // QImageReader reports the declared 30000×30000 from the header alone, yet the dialog must
    // refuse it.
    ASSERT_EQ(QImageReader(huge.fileName()).size(), QSize(30000, 30000));

    struct Case {
        QString file, title, text;
    };
    // An empty path gets the "no picture chosen" notice. Every other failure, whether empty,
    // truncated, oversized, too wide or missing, gets the open-failure notice, whose text ends in
    // "!".
    const Case cases[] = {
        {QString(), QStringLiteral("未选择图片"), QStringLiteral("未选择图片")},
        {path(QStringLiteral("empty.png")), QStringLiteral("打开图片失败"), QStringLiteral("打开图片失败!")},
        {truncated.fileName(), QStringLiteral("打开图片失败"), QStringLiteral("打开图片失败!")},
        {huge.fileName(), QStringLiteral("打开图片失败"), QStringLiteral("打开图片失败!")},
        {path(QStringLiteral("wide.png")), QStringLiteral("打开图片失败"), QStringLiteral("打开图片失败!")},
        {path(QStringLiteral("missing.png")), QStringLiteral("打开图片失败"), QStringLiteral("打开图片失败!")},
    };
    for (const Case &c : cases) {
        notices.clear();
        pick(c.file);
        ASSERT_EQ(notices.size(), 1u) << c.file.toStdString();
        EXPECT_EQ(notices[0].title, c.title);
        EXPECT_EQ(notices[0].text, c.text);
        EXPECT_EQ(iconCentre(), shown) << c.file.toStdString();
        EXPECT_TRUE(dialog->isVisible());
    }
}

// A later pick replaces the earlier one. shownPicture keeps the source size, while the label's
// pixmap is scaled to 112×112.
TEST_F(EditPersonalIconTest, ASecondPictureReplacesTheFirst)
{
    pick(writePicture(QStringLiteral("a.png"), Qt::red));
    EXPECT_EQ(iconCentre(), qRgb(255, 0, 0));
    pick(writePicture(QStringLiteral("b.bmp"), Qt::blue));
    EXPECT_EQ(iconCentre(), qRgb(0, 0, 255));
    EXPECT_EQ(icon()->shownPicture().size(), QSize(64, 48));
    // Exactly kMaxPictureSide wide is accepted, so the limit is inclusive, one below the refused
    // wide.png.
    QImage widest(EditPersonalIcon::kMaxPictureSide, 2, QImage::Format_RGB32);
    widest.fill(Qt::green);
    ASSERT_TRUE(widest.save(path(QStringLiteral("widest.png"))));
    pick(path(QStringLiteral("widest.png")));
    EXPECT_EQ(icon()->shownPicture().size(), QSize(EditPersonalIcon::kMaxPictureSide, 2));
    EXPECT_EQ(icon()->pixmap(Qt::ReturnByValue).size(), QSize(112, 112));
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(picks, 3);
}

// Save and Escape leave the picture, the picker and the notices untouched. The short wait lets any
// queued reaction run before the checks. Only the close button hides the dialog.
TEST_F(EditPersonalIconTest, SaveAndEscapeDoNothing)
{
    const QRgb before = iconCentre();
    QTest::mouseClick(part<QPushButton>("pushButton_save"), Qt::LeftButton);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog.get(), &escape);
    QTest::qWait(20);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(iconCentre(), before);
    EXPECT_EQ(picks, 0);
    EXPECT_TRUE(notices.empty());

    QTest::mouseClick(part<QPushButton>("pushButton_close"), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
}
