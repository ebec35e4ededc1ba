/*
 * Tests SealedItem, one row of a ban list. Its static banDate and banTime split a zero-padded
 * start time into a dotted date with a two-digit year and an hours:minutes clock. Any text that is
 * not such a valid moment gives two empty strings. An item built from a DisableIDUserInfo shows
 * the nick, date and time, and toggles a check state on each press.
 */
#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "ClassroomDialog/SealedItem.h"
#include "CommunicationWithServer/ClientProtocol.h"

namespace {

TEST(SealedItem, BanTimesSplitIntoDateAndTimeOrStayEmpty)
{
    const struct {
        const char *start;
        const char *date;
        const char *time;
    } cases[] = {
        {"2016-03-05 09:07:41", "16.03.05", "09:07"},
        {"2016-3-5 9:7:41", "", ""},
        {"", "", ""},
        {"garbage", "", ""},
        {"2016-02-30 09:07:41", "", ""},
    };
    // Unpadded fields, empty text, garbage and a day the month does not have all give empty date
    // and time, so both the exact layout and a real calendar day are required.
    for (const auto &c : cases) {
        EXPECT_EQ(SealedItem::banDate(QString::fromLatin1(c.start)), QString::fromLatin1(c.date)) << c.start;
        EXPECT_EQ(SealedItem::banTime(QString::fromLatin1(c.start)), QString::fromLatin1(c.time)) << c.start;
    }
}

TEST(SealedItem, ShowsTheMemberAndAPressTogglesTheBox)
{
    ClientProtocol::DisableIDUserInfo info;
    // A shift of 40 needs more than 32 bits, so the test checks that the id keeps its full 64-bit
    // value.
    info.user_id = qint64(1) << 40;
    info.nick = QStringLiteral("小红");
    info.start_time = QStringLiteral("2016-03-05 09:07:41");
    SealedItem item(info);
    item.show();
    EXPECT_EQ(item.userId(), qint64(1) << 40);
    EXPECT_EQ(item.findChild<QLabel *>(QStringLiteral("label_id"))->text(), QStringLiteral("小红"));
    EXPECT_EQ(item.findChild<QLabel *>(QStringLiteral("label_date"))->text(), QStringLiteral("16.03.05"));
    EXPECT_EQ(item.findChild<QLabel *>(QStringLiteral("label_time"))->text(), QStringLiteral("09:07"));

    QSignalSpy changed(&item, &SealedItem::signal_checkBoxStateChanged);
    // A press two pixels in from the right edge, half way down, flips the state. Each flip emits
    // once with the new Qt::CheckState as an int.
    QTest::mousePress(&item, Qt::LeftButton, Qt::NoModifier, QPoint(item.width() - 2, item.height() / 2));
    EXPECT_TRUE(item.isChecked());
    QTest::mousePress(&item, Qt::LeftButton, Qt::NoModifier, QPoint(item.width() - 2, item.height() / 2));
    EXPECT_FALSE(item.isChecked());
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed.at(0).at(0).toInt(), int(Qt::Checked));
    EXPECT_EQ(changed.at(1).at(0).toInt(), int(Qt::Unchecked));
}

} // namespace
