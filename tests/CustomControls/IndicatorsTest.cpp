// The painted sound and video indicators: their geometry as tables, and the
// state circle by its pixels.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPixmap>

#include "CustomControls/MicLabel.h"
#include "CustomControls/MySoundsLabel.h"
#include "CustomControls/SoundsTestShow.h"
#include "CustomControls/myVideoAudioLable.h"

namespace {

// The table equals state × 360 / 7 rounded down: for state 2, 720 / 7 = 102.86 gives 102, and
// state 7 gives the full 360.
TEST(Indicators, PieSpansOfTheStateRing)
{
    const int expected[] = {0, 51, 102, 154, 205, 257, 308, 360};
    for (int state = 0; state <= 7; ++state)
        EXPECT_EQ(myVideoAudioLable::pieSpan(state), expected[state]) << "state " << state;
}

TEST(Indicators, SoundsTestShowSquares)
{
    // Expected outcome for one level. Lit squares step by 5 and unlit ones by 7, both starting at
    // x=2. At level 1, one lit square sits at 2, the unlit ones begin at 7, and the last is at 7 +
    // 23 × 7 = 168. Levels 25 and 30 light every square, so the count grows past 25. Level −1
    // draws nothing.
    struct Case {
        int level;
        int lit;
        int unlit;
        int firstUnlitX; // -1: none
        int lastX;       // -1: nothing drawn
    };
    // Lit squares 4 wide, unlit 6 wide.
    const Case cases[] = {
        {0, 0, 25, 2, 2 + 24 * 7},
        {1, 1, 24, 2 + 5, 2 + 5 + 23 * 7},
        {25, 25, 0, -1, 2 + 24 * 5},
        {30, 30, 0, -1, 2 + 29 * 5},
        {-1, 0, 0, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        const auto squares = SoundsTestShow::squares(c.level, 4, 6);
        int lit = 0, unlit = 0, firstUnlit = -1;
        for (int i = 0; i < squares.size(); ++i) {
            if (squares[i].lit) {
                EXPECT_EQ(squares[i].x, 2 + i * 5);
                // Every lit square must come before the first unlit one.
                EXPECT_EQ(unlit, 0) << "lit square after an unlit one";
                ++lit;
            } else {
                if (firstUnlit < 0)
                    firstUnlit = squares[i].x;
                ++unlit;
            }
        }
        EXPECT_EQ(lit, c.lit);
        EXPECT_EQ(unlit, c.unlit);
        EXPECT_EQ(firstUnlit, c.firstUnlitX);
        EXPECT_EQ(squares.isEmpty() ? -1 : squares.last().x, c.lastX);
    }
}

TEST(Indicators, NetworkStrengthBars)
{
    const char *const names[5] = {"Difference", "General", "Great", "Very_good", "Strong"};
    for (int level = 0; level <= 5; ++level) {
        const auto bars = MySoundsLabel::bars(level);
        // Each level, from 0 to 5, gives five bars, three pixels apart.
        ASSERT_EQ(bars.size(), 5);
        for (int n = 1; n <= 5; ++n) {
            SCOPED_TRACE(std::to_string(level) + "/" + std::to_string(n));
            EXPECT_EQ(bars[n - 1].x, 3 * (n - 1));
            const QString expected = QStringLiteral(":/internetLevel/Resources/ClassHall/internetLevel/Network_Strength_")
                                     + QLatin1String(names[n - 1]) + (level >= n ? QStringLiteral("_Y.png") : QStringLiteral("_N.png"));
            EXPECT_EQ(bars[n - 1].picture, expected);
            EXPECT_TRUE(QFile::exists(expected));
        }
    }
    MySoundsLabel label;
    EXPECT_EQ(label.level(), 1);
}

TEST(Indicators, MicLabelBars)
{
    auto layout = [](int level) {
        std::string s;
        for (const MicLabel::Bar &b : MicLabel::bars(level))
            s += std::to_string(b.x) + (b.lit ? "Y " : "N ");
        return s;
    };
    // Bars start at x=15 and step by 5. At least five are drawn, and level 7 adds a sixth and a
    // seventh, all lit.
    EXPECT_EQ(layout(0), "15N 20N 25N 30N 35N ");
    EXPECT_EQ(layout(5), "15Y 20Y 25Y 30Y 35Y ");
    EXPECT_EQ(layout(7), "15Y 20Y 25Y 30Y 35Y 40Y 45Y ");
    EXPECT_EQ(MicLabel::kMicX, 5);
    // A height of 10 is centred in 30 at y = (30 − 10) / 2 = 10.
    EXPECT_EQ(MicLabel::centredY(30, 10), 10);

    MicLabel label;
    EXPECT_EQ(label.level(), 1);
    label.setLevel(3);
    EXPECT_EQ(label.level(), 3);
    label.resize(60, 20);
    // Painting a level-3 label at 60×20 must run without a fatal failure.
    EXPECT_NO_FATAL_FAILURE(label.grab());
}

// Fixture for the state ring: it loads the empty and full ring images and gives the label a red
// normal picture and a blue done picture, both at the label's 84×84 size.
class StateRing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ringEmpty = QImage(QStringLiteral(":/AudioVideo/Resources/AudioVideo/The_circle_N_.png"));
        ringFull = QImage(QStringLiteral(":/AudioVideo/Resources/AudioVideo/The_circle_Y_.png"));
        ASSERT_FALSE(ringEmpty.isNull());
        ASSERT_FALSE(ringFull.isNull());
        // The points read below: the centre, and the ring at 3 and 9 o'clock.
        east = QPoint(81, 42);
        west = QPoint(2, 42);
        for (QPoint p : {east, west}) {
            // Opaque pixels mean the grabbed pixel equals the ring's pixel whatever lies beneath
            // it. Different pixels let each check tell empty from full.
            ASSERT_EQ(ringEmpty.pixelColor(p).alpha(), 255) << "ring images must be opaque on the ring";
            ASSERT_EQ(ringFull.pixelColor(p).alpha(), 255);
            ASSERT_NE(ringEmpty.pixelColor(p), ringFull.pixelColor(p));
        }
        QPixmap normal(84, 84), done(84, 84);
        normal.fill(Qt::red);
        done.fill(Qt::blue);
        label.resize(84, 84);
        label.setPixmaps(normal, done);
    }
    QImage grab() { return label.grab().toImage(); }

    myVideoAudioLable label;
    QImage ringEmpty, ringFull;
    QPoint east, west;
};

TEST_F(StateRing, FillsClockwiseFromEmptyToFull)
{
    const QPoint centre(42, 42);
    ASSERT_LT(ringEmpty.pixelColor(centre).alpha(), 255) << "the ring's middle shows the device picture";

    QImage img = grab();
    EXPECT_EQ(label.status(), 0);
    EXPECT_EQ(img.pixelColor(east), ringEmpty.pixelColor(east));
    EXPECT_EQ(img.pixelColor(west), ringEmpty.pixelColor(west));
    // With status 0 the red normal picture shows through the ring's transparent middle.
    EXPECT_EQ(img.pixelColor(centre).red(), 255);

    // 102 degrees clockwise from 12 o'clock: past 3, not yet 9.
    label.setStatus(2);
    img = grab();
    EXPECT_EQ(img.pixelColor(east), ringFull.pixelColor(east));
    EXPECT_EQ(img.pixelColor(west), ringEmpty.pixelColor(west));

    label.setStatus(7);
    img = grab();
    EXPECT_EQ(img.pixelColor(east), ringFull.pixelColor(east));
    EXPECT_EQ(img.pixelColor(west), ringFull.pixelColor(west));
    // At status 7 both sides are full and the middle shows the blue done picture.
    EXPECT_EQ(img.pixelColor(centre).blue(), 255);
}

} // namespace
