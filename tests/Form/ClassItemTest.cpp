/*
 * Exercises the class card and the search-result row through the MainFormTest fixture, whose
 * loopback server, login and frame counters show what a click writes. Card tests cover cutting
 * long titles, the live badge, and the order of the hall signal against the heartbeat. Row tests
 * cover how the class id decides a row's kind, the signals and styles of mouse presses, where a
 * row's picture is cached and when it is fetched, and the look a row takes from its holder's
 * shared style sheet.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "Agreement.pb.h"
#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/HeadImageCache.h"
#include "CustomControls/RecPicToRound.h"
#include "Form/ClassItem.h"
#include "UiShared/ClassSearchItem.h"
#include "LoginFormTestSupport.h"
#include "MainFormTestSupport.h"
#include "support/LoopbackHttpServer.h"

namespace {

using ClassItemTest = MainFormTest;

// Built from UTF-8 bytes; the expected titles keep it whole and never cut inside it.
const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80");

TEST_F(ClassItemTest, TitlesPastFourteenCharactersAreCutOnCharacters)
{
    struct Case {
        QString course;
        QString cls;
        QString shown;
        bool tip;
    };
    // The trailing numbers are title lengths with two blanks and 班 added: abcdefghijkl plus those
    // three is 15 characters, so it shows as its first 12 and an ellipsis, while 13 and 14 show
    // whole. Empty course and class leave only the blanks and 班. The tooltip holds the full title
    // only when it is cut.
    const std::vector<Case> cases = {
        {QStringLiteral("abcdefghij"), QString(), QStringLiteral("abcdefghij  班"), false},    // 13
        {QStringLiteral("abcdefghijk"), QString(), QStringLiteral("abcdefghijk  班"), false},  // 14
        {QStringLiteral("abcdefghijkl"), QString(), QStringLiteral("abcdefghijkl…"), true},    // 15
        {QString(), QString(), QStringLiteral("  班"), false},
        {QStringLiteral("abcdefghijk") + kEmoji, QStringLiteral("1"), QStringLiteral("abcdefghijk") + kEmoji + "…", true},
        {QStringLiteral("مرحبا"), QStringLiteral("一"), QStringLiteral("مرحبا  一班"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        ClassItem card(classRecord(5, c.course, c.cls));
        auto *title = card.findChild<QLabel *>(QStringLiteral("label_courseName"));
        EXPECT_EQ(title->text(), c.shown);
        EXPECT_EQ(title->toolTip(), c.tip ? ClassItem::titleOf(card.classroom()) : QString());
    }
}

TEST_F(ClassItemTest, StatusOneShowsTheLiveBadgeOthersHideIt)
{
    ClassItem card(classRecord(5, QStringLiteral("a"), QStringLiteral("b")));
    auto *live = card.findChild<QPushButton *>(QStringLiteral("pushButton"));
    auto *time = card.findChild<QLabel *>(QStringLiteral("label_time"));
    auto *online = card.findChild<QLabel *>(QStringLiteral("label_onlineNum"));
    EXPECT_FALSE(live->isVisibleTo(&card));
    // The status goes on, off, on, then off twice, so the badge must follow each call rather than
    // stay as first set; the time and online labels stay hidden for every status.
    for (int status : {1, 0, 1, 2, 7}) {
        SCOPED_TRACE(status);
        card.setClassStatus(30, status);
        EXPECT_EQ(live->isVisibleTo(&card), status == 1);
        EXPECT_FALSE(time->isVisibleTo(&card));
        EXPECT_FALSE(online->isVisibleTo(&card));
    }
}

TEST_F(ClassItemTest, ADoubleClickWithAnyButtonEmitsTheSignedInRecordThenSendsAHeartbeat)
{
    ASSERT_TRUE(login(QStringLiteral("student")));
    ClientProtocol::ClassroomIdentify record = classRecord(1001, QStringLiteral("Python 入门"), QStringLiteral("一"));
    record.userid = 555; // the server's record may carry another id
    ClassItem card(record);
    card.show();
    int beats = 0;
    QList<qint64> emitted;
    // Runs as the signal is emitted and checks the heartbeat count then, showing the signal comes
    // before this click's heartbeat; each signal must carry the signed-in id 100002, not the
    // record's 555.
    QObject::connect(&card, &ClassItem::signal_loginClassHall, [&](ClientProtocol::ClassroomIdentify c) {
        emitted << c.userid;
        // Emitted first: no heartbeat of this click has been written yet.
        EXPECT_EQ(count("HeartBeatRequest"), beats);
    });
    // Received frames are cleared after the barrier so the heartbeats counted below come only from
    // the clicks.
    ASSERT_TRUE(barrier());
    server.clearReceived();
    // Left, right and middle button each add one heartbeat and one signal.
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(int(b));
        QTest::mouseDClick(&card, b);
        ++beats;
        EXPECT_TRUE(waitFrames("HeartBeatRequest", beats));
    }
    EXPECT_EQ(emitted, (QList<qint64>{100002, 100002, 100002}));
}

using ClassSearchItemTest = MainFormTest;

TEST_F(ClassSearchItemTest, KindFollowsTheClassIdAndClicksEmitTheirSignals)
{
    ClientProtocol::Friendinfo friendInfo;
    friendInfo.accid = QStringLiteral("acc");
    friendInfo.nickname = QStringLiteral("nick");
    struct Case {
        const char *name;
        std::function<ClassSearchItem *()> make;
        bool classRow;
    };
    // A class record with id 9 makes a class row; the same record with id 0 and a friend record do
    // not. All three show the same default text.
    const std::vector<Case> cases = {
        {"class", [] { return new ClassSearchItem(classRecord(9, QStringLiteral("c"), QStringLiteral("d")), nullptr); }, true},
        {"class id 0", [] { return new ClassSearchItem(classRecord(0, QStringLiteral("c"), QStringLiteral("d")), nullptr); }, false},
        {"friend", [&] { return new ClassSearchItem(friendInfo); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ClassSearchItem> row(c.make());
        row->show();
        EXPECT_EQ(row->isClassRow(), c.classRow);
        EXPECT_EQ(row->text(), QStringLiteral("【官方】java培训班"));
        // The two overloads of signal_findshowFrom are told apart by the argument type in the
        // SIGNAL strings.
        QSignalSpy classes(row.get(), SIGNAL(signal_findshowFrom(ClientProtocol::ClassroomIdentify)));
        QSignalSpy friends(row.get(), SIGNAL(signal_findshowFrom(ClientProtocol::Friendinfo)));
        QSignalSpy add(row.get(), SIGNAL(signal_AddGroupItem(ClientProtocol::Friendinfo)));
        QSignalSpy del(row.get(), SIGNAL(signal_deleteSeleteItem(ClientProtocol::Friendinfo)));
        auto *item = row->findChild<QWidget *>(QStringLiteral("widget_item"));

        // A right press emits the add and the delete signal once each; its release leaves the row
        // unpressed and without the pressed colour.
        QTest::mousePress(row.get(), Qt::RightButton);
        EXPECT_EQ(add.count(), 1);
        EXPECT_EQ(del.count(), 1);
        QTest::mouseRelease(row.get(), Qt::RightButton);
        EXPECT_FALSE(row->isPressed());
        EXPECT_FALSE(item->styleSheet().contains(QStringLiteral("#e2f6ea")));
        // A left press and release marks the row pressed with #e2f6ea on its panel; leaving the
        // row sets the panel back to transparent.
        QTest::mousePress(row.get(), Qt::LeftButton);
        QTest::mouseRelease(row.get(), Qt::LeftButton);
        EXPECT_TRUE(row->isPressed());
        EXPECT_TRUE(item->styleSheet().contains(QStringLiteral("#e2f6ea")));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(row.get(), &leave);
        EXPECT_TRUE(item->styleSheet().contains(QStringLiteral("transparent")));

        // A middle double click emits the class signal for a class row and the friend signal
        // otherwise; the id-0 class row sends a friend record with an empty accid.
        QTest::mouseDClick(row.get(), Qt::MiddleButton);
        EXPECT_EQ(classes.count(), c.classRow ? 1 : 0);
        EXPECT_EQ(friends.count(), c.classRow ? 0 : 1);
        if (!c.classRow) {
            const QString accid = friends.first().first().value<ClientProtocol::Friendinfo>().accid;
            EXPECT_EQ(accid, QString::fromLatin1(c.name) == QStringLiteral("friend") ? QStringLiteral("acc") : QString());
        }
    }
}

TEST_F(ClassSearchItemTest, RowTextsNameCacheFilesInsideTheIconFolderOnly)
{
    LoopbackHttpServer http;
    ASSERT_TRUE(http.start());
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    http.serve(QStringLiteral("/pic.png"), png);

    // Used as row text and as cache name; the file must land directly inside the icon folder of
    // the current directory, and no x.png may appear here or one level up.
    const QString hostile = QStringLiteral("../x");
    ClassSearchItem first(classRecord(9, QStringLiteral("c"), QStringLiteral("d")), nullptr);
    first.setItemInfo(hostile, http.url(QStringLiteral("/pic.png")));
    EXPECT_EQ(first.text(), hostile);
    const QString file = HeadImageCache::fileFor(HeadImageCache::Other, hostile);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(file); }));
    EXPECT_EQ(QFileInfo(file).absoluteDir(), QDir(QDir::current().filePath(QStringLiteral("icon"))));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("x.png")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("../x.png")));

    // A second row with the same text shows the stored picture, no download.
    ClassSearchItem second(ClientProtocol::Friendinfo{});
    second.setItemInfo(hostile, http.url(QStringLiteral("/pic.png")));
    auto *icon = second.findChild<RecPicToRound *>(QStringLiteral("label_icon"));
    EXPECT_FALSE(icon->shownPicture().isNull());
    EXPECT_EQ(http.requestCount(QStringLiteral("/pic.png")), 1);
}

// A row asks for its picture only once it has stood for a moment: a row
// that the next keystroke replaces or relabels asks for nothing.
TEST_F(ClassSearchItemTest, PicturesOfReplacedRowsAreNeverAskedFor)
{
    LoopbackHttpServer http;
    ASSERT_TRUE(http.start());
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    for (const char *path : {"/gone.png", "/old.png", "/new.png"})
        http.serve(QLatin1String(path), png);

    // The deleted row, and the old label replaced at once below, must cause no request at all.
    auto *gone = new ClassSearchItem(ClientProtocol::Friendinfo{});
    gone->setItemInfo(QStringLiteral("gone"), http.url(QStringLiteral("/gone.png")));
    delete gone;
    ClassSearchItem row(ClientProtocol::Friendinfo{});
    row.setItemInfo(QStringLiteral("old"), http.url(QStringLiteral("/old.png")));
    row.setItemInfo(QStringLiteral("new"), http.url(QStringLiteral("/new.png")));
    auto *icon = row.findChild<RecPicToRound *>(QStringLiteral("label_icon"));
    // Waiting for the picture and then for the delay plus 100 ms gives any late request for the
    // earlier texts time to reach the server before the counts are read.
    ASSERT_TRUE(waitUntil([&] { return !icon->shownPicture().isNull(); }));
    QTest::qWait(ClassSearchItem::pictureDelayMs + 100);
    EXPECT_EQ(icon->headId(), QStringLiteral("new"));
    EXPECT_EQ(http.requestCount(QStringLiteral("/new.png")), 1);
    EXPECT_EQ(http.requestCount(QStringLiteral("/gone.png")), 0);
    EXPECT_EQ(http.requestCount(QStringLiteral("/old.png")), 0);
}

// Rows carry no sheet of their own; the holder's shared one gives the look,
// and the mouse's looks still go on the row's panel.
TEST_F(ClassSearchItemTest, RowsTakeTheirLookFromTheHoldersSharedSheet)
{
    QWidget holder;
    // The holder's sheet carries the row's look, while the row's panel starts with an empty sheet
    // of its own.
    holder.setStyleSheet(ClassSearchItem::sharedStyleSheet());
    auto *layout = new QVBoxLayout(&holder);
    auto *row = new ClassSearchItem(ClientProtocol::Friendinfo{});
    layout->addWidget(row);
    holder.show();
    QApplication::processEvents();
    auto *item = row->findChild<QWidget *>(QStringLiteral("widget_item"));
    auto *name = row->findChild<QLabel *>(QStringLiteral("label_name"));
    EXPECT_TRUE(item->styleSheet().isEmpty());
    // Font size, name colour and the height of 35 all come from the shared sheet.
    EXPECT_EQ(name->font().pixelSize(), 12);
    EXPECT_EQ(name->palette().color(QPalette::WindowText), QColor(QStringLiteral("#9d9d9d")));
    EXPECT_EQ(row->height(), 35);
    // The panel's own background and bottom border.
    const QImage shot = row->grab().toImage();
    // The bottom pixel row, at the middle, shows the border colour #d9ddda.
    EXPECT_EQ(QColor(shot.pixel(shot.width() / 2, shot.height() - 1)), QColor(QStringLiteral("#d9ddda")));
    QEvent enter(QEvent::Enter);
    // Entering puts the hover colour #f1fbf5 on the panel's own sheet, and a pixel near the top
    // right corner is painted with it.
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(item->styleSheet().contains(QStringLiteral("#f1fbf5")));
    const QImage lit = row->grab().toImage();
    EXPECT_EQ(QColor(lit.pixel(lit.width() - 2, 2)), QColor(QStringLiteral("#f1fbf5")));
}

} // namespace
