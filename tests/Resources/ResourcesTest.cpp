#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QResource>
#include <QSet>
#include <QVector>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Common/ResourceCheck.h"
#include "support/QxTestEnv.h"

// Readable failure output for paths and problem lists.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const QString kManifest = QStringLiteral(QX_IMAGE_MANIFEST);
const QString kMissing = QStringLiteral(QX_IMAGE_MISSING);

QSize imageSize(const QString &path)
{
    return QImageReader(path).size();
}

bool writeText(const QString &file, const QString &text)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) == text.toUtf8().size();
}

} // namespace

// Every listed image loads at its size and format (QImageReader, QPixmap,
// QMovie for animations), nothing of the missing list resolves, and nothing
// unlisted is compiled in.
TEST(Resources, ImagesMatchManifest)
{
    const QStringList problems = ResourceCheck::checkImages(kManifest, kMissing);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();

    QString error;
    const auto entries = ResourceCheck::readManifest(kManifest, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QSet<QString> listed;
    for (const auto &e : entries)
        listed.insert(e.path);
    const QStringList compiled = ResourceCheck::compiledInFiles();
    EXPECT_EQ(listed, QSet<QString>(compiled.begin(), compiled.end()));
    EXPECT_FALSE(ResourceCheck::readMissing(kMissing).isEmpty());
}

// Sizes that the windows rely on, and paths whose spelling is easy to get wrong.
TEST(Resources, NamedSizesAndSpellings)
{
    const struct {
        const char *path;
        int w, h;
    } cases[] = {
        {":/OverallControl/Resources/OverallControl/background_4.png", 58, 58},
        {":/AudioVideo/Resources/AudioVideo/The_circle_N_.png", 84, 84},
        {":/AudioVideo/Resources/AudioVideo/The_circle_Y_.png", 84, 84},
        {":/OverallControl/volume_square_Y_.png", 5, 13},
        {":/OverallControl/volume_square_N_.png", 5, 13},
        {":/OverallControl/Resources/OverallControl/Double_eleven.png", 81, 18},
        {":/OverallControl/Resources/OverallControl/closed_pressed.png", 30, 30},
        {":/OverallControl/Resources/OverallControl/Correct.png", 18, 18},
        {":/OverallControl/Resources/OverallControl/arrow_on.png", 7, 4},
        {":/OverallControl/Resources/OverallControl/login_check_Y_pressed.png", 14, 14},
        {":/AudioVideo/Resources/AudioVideo/Not_preview.png", 130, 77},
        {":/OverallControl/Resources/OverallControl/touxiang.png", 100, 100},
        {":/OverallControl/Resources/OverallControl/personalHead.png", 26, 26},
        {":/ClassRight/Resources/ClassHall/ClassRight/red_T_shirt.png", 18, 19},
        {":/MainForm/Resources/MainForm/Search_pressed .png", 17, 17},
        {":/ClassRight/Resources/ClassHall/ClassRight/forbidden_to _speak.png", 19, 16},
        {":/OverallControl/Resources/OverallControl/setting_check_Y_hover and pressed.png", 18, 18},
        {":/Face/Resources/Face/crying laughter.jpg", 24, 24},
        {":/Face/Resources/Face/Shut down_N_defalut.png", 12, 12},
        {":/Login/Resources/Login/waiting.gif", 24, 24},
        {":/ClassStatus/Resources/ClassHall/ClassStatus/joining.gif", 58, 10},
        {":/Login/close", 16, 16},
    };
    for (const auto &c : cases)
        EXPECT_EQ(imageSize(QString::fromUtf8(c.path)), QSize(c.w, c.h)) << c.path;

    // Names built by rule.
    for (const char *bar : {"Difference", "General", "Great", "Very_good", "Strong"}) {
        for (const char *lit : {"Y", "N"}) {
            const QString path = QStringLiteral(":/internetLevel/Resources/ClassHall/internetLevel/Network_Strength_%1_%2.png")
                                     .arg(QLatin1String(bar), QLatin1String(lit));
            EXPECT_EQ(imageSize(path), QSize(3, 13)) << path.toStdString();
        }
    }
    int emoticons = 0;
    for (const QString &path : ResourceCheck::compiledInFiles()) {
        if (path.startsWith(QLatin1String(":/Face/Resources/Face/")) && path.endsWith(QLatin1String(".jpg")))
            ++emoticons;
    }
    EXPECT_EQ(emoticons, 59);

    // Resource paths are case-sensitive: the lower-case folder names nothing,
    // and a blank is part of the name.
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/Face/Resources/face/Shut down_N_defalut.png")));
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/MainForm/Resources/MainForm/Search_pressed.png")));
    EXPECT_FALSE(QFile::exists(QStringLiteral(":/Login/Backplane")));
    EXPECT_FALSE(QResource(QStringLiteral(":/ClassHall/Queue_mic")).isValid());
}

// The head mask keeps the picture where it is transparent: an opaque black
// one-pixel frame, a clear inside and half-transparent inner corners.
TEST(Resources, HeadMaskShape)
{
    const QImage mask = QImage(QStringLiteral(":/OverallControl/Resources/OverallControl/personalHead.png"))
                            .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(mask.size(), QSize(26, 26));
    for (int i = 0; i < 26; ++i) {
        for (const QPoint p : {QPoint(i, 0), QPoint(i, 25), QPoint(0, i), QPoint(25, i)})
            EXPECT_EQ(mask.pixel(p), qRgba(0, 0, 0, 255)) << p.x() << "," << p.y();
    }
    for (const QPoint p : {QPoint(1, 1), QPoint(24, 1), QPoint(1, 24), QPoint(24, 24)}) {
        const int a = qAlpha(mask.pixel(p));
        EXPECT_GT(a, 0);
        EXPECT_LT(a, 255);
    }
    EXPECT_EQ(qAlpha(mask.pixel(13, 13)), 0);
    EXPECT_EQ(qAlpha(mask.pixel(2, 12)), 0);

    // The shadow frame is soft outside and opaque in its middle.
    const QImage frame = QImage(QStringLiteral(":/OverallControl/Resources/OverallControl/background_4.png"))
                             .convertToFormat(QImage::Format_ARGB32);
    EXPECT_LT(qAlpha(frame.pixel(0, 0)), 128);
    EXPECT_EQ(qAlpha(frame.pixel(29, 29)), 255);
}

namespace {

// What a picture draws beside its background (the colour of its top-left
// pixel): the distinct colours of its opaque pixels, their range of grey
// levels leaving out the 5 % at each end (a reduced flat shape differs only
// by the ringing at its edge), and whether an edge is soft, a pixel part way
// between the background and the drawing.
struct Drawing {
    int colours = 0;
    int shadeRange = 0;
    bool softEdge = false;
};

Drawing drawingOf(const QImage &picture)
{
    const QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb background = img.pixel(0, 0);
    const bool clearGround = qAlpha(background) < 255;
    const auto distance = [background](QRgb p) {
        return std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background)) +
               std::abs(qBlue(p) - qBlue(background));
    };
    int farthest = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            farthest = std::max(farthest, distance(img.pixel(x, y)));
    Drawing d;
    QSet<QRgb> colours;
    std::vector<int> greys;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (p == background)
                continue;
            if (qAlpha(p) == 255) {
                colours.insert(p);
                greys.push_back(qGray(p));
            }
            if (clearGround ? (qAlpha(p) > 0 && qAlpha(p) < 255)
                            : (distance(p) > farthest * 15 / 100 && distance(p) < farthest * 85 / 100))
                d.softEdge = true;
        }
    }
    d.colours = colours.size();
    if (!greys.empty()) {
        std::sort(greys.begin(), greys.end());
        const size_t cut = greys.size() * 5 / 100;
        d.shadeRange = greys[greys.size() - 1 - cut] - greys[cut];
    }
    return d;
}

} // namespace

// The buttons and the emoticon a user must tell apart show a drawn glyph,
// not one flat colour, at the manifest's size.
TEST(Resources, NamedPicturesShowGlyphs)
{
    QString error;
    const auto entries = ResourceCheck::readManifest(kManifest, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const char *named[] = {
        ":/ClassHallBottom/Resources/ClassHall/ClassHallBottom/Classroom_Microphone_defalut.png",
        ":/ClassHallBottom/Resources/ClassHall/ClassHallBottom/Classroom_Microphone_disable.png",
        ":/ClassLeft/Resources/ClassHall/ClassLeft/camera_default.png",
        ":/ClassLeft/Resources/ClassHall/ClassLeft/Sharing_screen_default.png",
        ":/ClassRight/Resources/ClassHall/ClassRight/send_flower.png",
        ":/OverallControl/Resources/OverallControl/closed_default.png",
        ":/Face/Resources/Face/smile.jpg",
    };
    for (const char *name : named) {
        const QString path = QString::fromUtf8(name);
        SCOPED_TRACE(name);
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto &e) { return e.path == path; });
        ASSERT_NE(entry, entries.end());
        const QImage picture(path);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), entry->size);
        const Drawing d = drawingOf(picture);
        EXPECT_GT(d.colours, 2);
        EXPECT_GE(d.shadeRange, 30);
        EXPECT_TRUE(d.softEdge);
    }
}

// The pictures that no icon name gives are drawn as their names say, not as
// a flat rounded square: the role marks are a blue and a red T-shirt on a
// clear ground (sleeves, a neck, clear beside the body), and the lesson
// head's ribbon is in the theme colour with notched ends, so that it cannot
// be taken for an empty field.
TEST(Resources, ShirtsAndRibbonAreDrawn)
{
    const struct {
        const char *path;
        QSize size;
        QColor colour;          // the hue most opaque pixels carry
        QVector<QPoint> clear;  // transparent points of the shape's outline
        QVector<QPoint> solid;  // opaque points
    } cases[] = {
        {":/ClassRight/Resources/ClassHall/ClassRight/blue_T_shirt.png", {18, 19}, Qt::blue,
         {{9, 0}, {1, 12}, {16, 12}}, {{1, 5}, {16, 5}, {9, 12}}},
        {":/ClassRight/Resources/ClassHall/ClassRight/red_T_shirt.png", {18, 19}, Qt::red,
         {{9, 0}, {1, 12}, {16, 12}}, {{1, 5}, {16, 5}, {9, 12}}},
        {":/OverallControl/Resources/OverallControl/Double_eleven.png", {81, 18}, QColor(0xb7, 0x27, 0x12),
         {{1, 9}, {79, 9}}, {{1, 1}, {79, 1}, {1, 16}, {79, 16}, {40, 9}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const QImage picture(QString::fromUtf8(c.path));
        ASSERT_EQ(picture.size(), c.size);
        EXPECT_TRUE(picture.hasAlphaChannel());
        const QImage img = picture.convertToFormat(QImage::Format_ARGB32);
        const int w = img.width(), h = img.height();
        QVector<QPoint> clear = c.clear;
        clear << QPoint(0, 0) << QPoint(w - 1, 0) << QPoint(0, h - 1) << QPoint(w - 1, h - 1);
        for (const QPoint p : qAsConst(clear))
            EXPECT_EQ(qAlpha(img.pixel(p)), 0) << p.x() << "," << p.y();
        for (const QPoint p : c.solid)
            EXPECT_EQ(qAlpha(img.pixel(p)), 255) << p.x() << "," << p.y();

        // A white edge may add some opaque pixels of no hue.
        int opaque = 0, near = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const QColor p = QColor::fromRgba(img.pixel(x, y));
                if (p.alpha() < 255)
                    continue;
                ++opaque;
                const int dh = std::abs(p.hsvHue() - c.colour.hsvHue());
                if (p.hsvSaturation() > 100 && std::min(dh, 360 - dh) < 30)
                    ++near;
            }
        }
        EXPECT_GT(near, opaque * 6 / 10) << near << " of " << opaque;
    }
}

// The checker itself reports each kind of fault, naming the path.
class ResourceCheckFaults : public QxTempDirTest
{
protected:
    QStringList check(const QString &manifestRows, const QString &missingRows = {})
    {
        // Start from the real lists and change them, so that only the fault differs.
        QFile real(kManifest);
        EXPECT_TRUE(real.open(QIODevice::ReadOnly));
        QString manifest = QString::fromUtf8(real.readAll());
        for (const QString &drop : qAsConst(dropped)) {
            const int at = manifest.indexOf(drop + QLatin1Char('\t'));
            EXPECT_GE(at, 0) << drop.toStdString();
            manifest.remove(at, manifest.indexOf(QLatin1Char('\n'), at) + 1 - at);
        }
        EXPECT_TRUE(writeText(path(QStringLiteral("manifest.tsv")), manifest + manifestRows));
        EXPECT_TRUE(writeText(path(QStringLiteral("missing.txt")), missingRows));
        return ResourceCheck::checkImages(path(QStringLiteral("manifest.tsv")), path(QStringLiteral("missing.txt")));
    }
    QStringList dropped;
};

TEST_F(ResourceCheckFaults, EachFaultIsReported)
{
    const QString tip = QStringLiteral(":/OverallControl/Resources/OverallControl/tip.png");
    const QString gif = QStringLiteral(":/Login/Resources/Login/waiting.gif");
    const struct {
        const char *name;
        QString drop;      // a real row left out
        QString rows;      // rows added to the manifest
        QString missing;   // the missing list
        QStringList expected; // the problems, in order
    } cases[] = {
        {"none", {}, {}, {}, {}},
        {"wrong size", tip, tip + QStringLiteral("\t15\t14\tpng\tx\n"), {}, {tip + QStringLiteral(": 14x14, expected 15x14")}},
        {"wrong format", tip, tip + QStringLiteral("\t14\t14\tjpeg\tx\n"), {}, {tip + QStringLiteral(": format \"png\", expected \"jpeg\"")}},
        {"gif as png", gif, gif + QStringLiteral("\t24\t24\tpng\tx\n"), {}, {gif + QStringLiteral(": format \"gif\", expected \"png\"")}},
        {"absent image", {}, QStringLiteral(":/Login/none.png\t1\t1\tpng\tx\n"), {},
         {QStringLiteral(":/Login/none.png: format \"\", expected \"png\"")}},
        {"unlisted image", tip, {}, {}, {tip + QStringLiteral(": compiled in but not in the manifest")}},
        {"present but missing", tip, {}, tip + QLatin1Char('\n'),
         {tip + QStringLiteral(": resolves, but must stay absent"), tip + QStringLiteral(": compiled in but not in the manifest")}},
        {"image and missing", {}, {}, tip + QLatin1Char('\n'), {tip + QStringLiteral(": listed as an image and as missing")}},
        {"twice", {}, tip + QStringLiteral("\t14\t14\tpng\tx\n"), {}, {tip + QStringLiteral(": listed twice")}},
        {"malformed", {}, QStringLiteral(":/x.png\t1\tpng\n"), {}, {QStringLiteral("malformed manifest line: :/x.png\t1\tpng")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dropped = c.drop.isEmpty() ? QStringList() : QStringList{c.drop};
        const QStringList problems = check(c.rows, c.missing);
        if (c.expected.isEmpty())
            EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
        else
            EXPECT_EQ(problems, c.expected);
    }
}

TEST_F(ResourceCheckFaults, UnreadableListsAreReported)
{
    const QStringList noManifest = ResourceCheck::checkImages(path(QStringLiteral("no.tsv")), kMissing);
    ASSERT_EQ(noManifest.size(), 1);
    EXPECT_TRUE(noManifest.first().startsWith(QStringLiteral("cannot open"))) << noManifest.first().toStdString();
    const QStringList noMissing = ResourceCheck::checkImages(kManifest, path(QStringLiteral("no.txt")));
    ASSERT_EQ(noMissing.size(), 1);
    EXPECT_TRUE(noMissing.first().startsWith(QStringLiteral("cannot open")));
    ASSERT_TRUE(writeText(path(QStringLiteral("empty.tsv")), QStringLiteral("# nothing\n")));
    EXPECT_EQ(ResourceCheck::checkImages(path(QStringLiteral("empty.tsv")), kMissing),
              QStringList{QStringLiteral("the manifest lists no images")});
}
