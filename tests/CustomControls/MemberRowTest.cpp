// The member row painter, the member frame mask and the member thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <mutex>
#include <vector>

#include "CustomControls/ClassMemberIconLoad.h"
#include "CustomControls/MemberDelegate.h"
#include "CustomControls/MemberListItemModel.h"
#include "CustomControls/MemberThread.h"
#include "support/QxTestEnv.h"

namespace {

// These are the exact colours the delegate is expected to fill with: white when idle, #f2f2f2 on
// hover and #e8e8e8 on focus.
const QColor kWhite(Qt::white);
const QColor kHover(0xf2, 0xf2, 0xf2);
const QColor kFocus(0xe8, 0xe8, 0xe8);
const QColor kRed(255, 0, 0);

QPixmap filled(QSize size, const QColor &c)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(c);
    return QPixmap::fromImage(image);
}

// Holds a one-member model with a delegate, so each test paints a single row configured only by
// type, muted flag, head and name.
struct RowFixture {
    MemberListItemModel model;
    MemberDelegate delegate;

    RowFixture(int type, bool muted, const QPixmap &head, const QString &name = QStringLiteral("Li"))
    {
        MemberLsiItemStrcut m;
        m.accid = QStringLiteral("a");
        m.memberType = type;
        m.muted = muted;
        m.headPixmap = head;
        m.nickName = name;
        model.addMember(m);
    }

    // The row painted into a 300×40 white picture, with a black pen.
    QImage paint(QStyle::State state = QStyle::State_None)
    {
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 300, 40);
        option.state = QStyle::State_Enabled | QStyle::State_Active | state;
        option.palette = QApplication::palette();
        option.font = QApplication::font();
        QImage image(300, 40, QImage::Format_RGB32);
        image.fill(kWhite);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        const QPen pen = painter.pen();
        const QFont font = painter.font();
        delegate.paint(&painter, option, model.index(0));
        // The delegate must give back the painter with the same pen and font, and with no brush
        // set. Otherwise later rows painted with the same painter would pick up its state.
        EXPECT_EQ(painter.pen(), pen);
        EXPECT_EQ(painter.font(), font);
        EXPECT_EQ(painter.brush(), QBrush());
        return image;
    }
};

// Pixels in rect that differ from colour.
int differing(const QImage &image, const QRect &rect, const QColor &color)
{
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += image.pixelColor(x, y) != color;
    return n;
}

} // namespace

TEST(MemberDelegate, FillsFocusAndHoverWithoutAFocusFrame)
{
    // With no head and no name, the only thing painted is the background, so every pixel has to
    // match the state's colour.
    RowFixture f(0, false, QPixmap(), QString());
    const QRect all(0, 0, 300, 40);
    EXPECT_EQ(differing(f.paint(), all, kWhite), 0);
    EXPECT_EQ(differing(f.paint(QStyle::State_MouseOver), all, kHover), 0);
    EXPECT_EQ(differing(f.paint(QStyle::State_HasFocus), all, kFocus), 0);
    // When the row has both focus and hover, the hover colour wins, and no focus frame is drawn
    // over it.
    EXPECT_EQ(differing(f.paint(QStyle::State_HasFocus | QStyle::State_MouseOver), all, kHover), 0);

    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 123, 7);
    // The hint takes its width from the option's rect and always returns a height of 40, even for
    // an invalid index.
    EXPECT_EQ(f.delegate.sizeHint(option, f.model.index(0)), QSize(123, 40));
    option.rect = QRect();
    EXPECT_EQ(f.delegate.sizeHint(option, QModelIndex()).height(), 40);
}

TEST(MemberDelegate, HeadShirtNameAndMutedLabel)
{
    // A 100×50 head is drawn 26×13 from (25, 8); no shirt for type 0.
    RowFixture plain(0, false, filled(QSize(100, 50), kRed), QString());
    const QImage p = plain.paint();
    EXPECT_EQ(differing(p, QRect(25, 8, 26, 13), kRed), 0);
    EXPECT_EQ(differing(p, QRect(0, 0, 300, 40), kWhite), 26 * 13);

    const QImage shirtless = RowFixture(0, false, QPixmap(), QString()).paint();
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        const QImage s = RowFixture(type, false, QPixmap(), QString()).paint();
        // For types 1 and 2, a shirt badge should fill part of the 18×19 box at (40, 20) and
        // nothing outside it. Type 3, like type 0, draws no badge.
        EXPECT_GT(differing(s, QRect(40, 20, 18, 19), kWhite), 20);
        EXPECT_EQ(differing(s, QRect(0, 0, 40, 40), kWhite), 0);
        EXPECT_EQ(differing(s, QRect(58, 0, 242, 40), kWhite), 0);
        EXPECT_EQ(differing(s, QRect(0, 0, 300, 20), kWhite), 0);
    }
    EXPECT_EQ(differing(RowFixture(3, false, QPixmap(), QString()).paint(), QRect(0, 0, 300, 40), kWhite), 0);
    EXPECT_EQ(differing(shirtless, QRect(0, 0, 300, 40), kWhite), 0);

    // The name from x = 66; "已禁言" from 250 only when muted.
    const QImage named = RowFixture(0, false, QPixmap(), QStringLiteral("Li")).paint();
    EXPECT_EQ(differing(named, QRect(0, 0, 66, 40), kWhite), 0);
    EXPECT_GT(differing(named, QRect(66, 0, 40, 40), kWhite), 5);
    EXPECT_EQ(differing(named, QRect(200, 0, 100, 40), kWhite), 0);

    const QImage muted = RowFixture(0, true, QPixmap(), QString()).paint();
    EXPECT_EQ(differing(muted, QRect(0, 0, 250, 40), kWhite), 0);
    EXPECT_GT(differing(muted, QRect(250, 0, 50, 40), kWhite), 10);
}

TEST(MemberDelegate, ArtefactOfSixMembers)
{
    MemberListItemModel model;
    MemberSortProxy proxy;
    proxy.setSourceModel(&model);
    const QPixmap head(MemberListItemModel::defaultHeadPath());
    const struct {
        const char *name;
        int type;
        bool muted;
    } rows[] = {{"张三", 0, false}, {"王老师", 1, false}, {"李同学", 0, true},
                {"助教小赵", 2, false}, {"Alice", 0, false}, {"赵六", 0, false}};
    int i = 0;
    for (const auto &r : rows) {
        MemberLsiItemStrcut m;
        m.accid = QString::number(++i);
        m.nickName = QString::fromUtf8(r.name);
        m.memberType = r.type;
        m.muted = r.muted;
        // The fifth row ("Alice") gets a flat blue head, and the other rows get the default head,
        // so the saved image shows both kinds.
        m.headPixmap = i == 5 ? filled(QSize(40, 40), QColor(0x33, 0x99, 0xff)) : head;
        model.addMember(m);
    }
    QListView view;
    view.setSelectionMode(QAbstractItemView::NoSelection);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setItemDelegate(new MemberDelegate(&view));
    view.setModel(&proxy);
    // Six rows of 40 pixels plus 4 pixels for the view frame, so every row is visible without
    // scrolling.
    view.resize(260, 6 * 40 + 4);
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(view.visualRect(proxy.index(1, 0)).height(), 40);
    const QImage grab = view.grab().toImage();
    // A head in each row.
    const QColor base = view.palette().color(QPalette::Base);
    for (int row = 0; row < 6; ++row) {
        const QRect head = view.visualRect(proxy.index(row, 0)).translated(view.viewport()->pos());
        // Each row's 26×26 head box, offset by the viewport position, must differ from the base
        // colour in more than 100 pixels. This shows that a head was actually drawn.
        EXPECT_GT(differing(grab, QRect(head.left() + 25, head.top() + 8, 26, 26), base), 100) << row;
    }
    const QString dir = QStringLiteral(QX_TEST_BINARY_DIR "/test-artefacts");
    QDir().mkpath(dir);
    EXPECT_TRUE(grab.save(dir + QStringLiteral("/MemberList.png")));
}

TEST(ClassMemberIconLoad, MaskHeadFramesThePicture)
{
    QImage picture = filled(QSize(100, 50), kRed).toImage();
    // maskHead resizes the picture to the requested size as well as masking it, so a 100×50 input
    // comes back as 50×50.
    ClassMemberIconLoad::maskHead(picture, QSize(50, 50));
    ASSERT_EQ(picture.size(), QSize(50, 50));
    // A clear border about 2 px wide: the outermost pixels clear, the next
    // ones mostly (the mask's one-pixel frame scaled from 26 to 50).
    for (int i = 0; i < 50; ++i) {
        for (const QPoint p : {QPoint(i, 0), QPoint(0, i), QPoint(49, i), QPoint(i, 49)})
            EXPECT_EQ(picture.pixelColor(p).alpha(), 0) << p.x() << "," << p.y();
        for (const QPoint p : {QPoint(qBound(1, i, 48), 1), QPoint(1, qBound(1, i, 48)), QPoint(48, qBound(1, i, 48))})
            EXPECT_LT(picture.pixelColor(p).alpha(), 128) << p.x() << "," << p.y();
    }
    // Opaque red inside it (the mask's half-clear inner corners aside).
    for (int y = 3; y <= 46; ++y)
        for (int x = 3; x <= 46; ++x) {
            // The mask is not fully opaque near its inner corners, so a 3-pixel zone at each
            // corner is left out of the all-red check.
            const bool corner = (x < 6 || x > 43) && (y < 6 || y > 43);
            if (!corner && picture.pixelColor(x, y) != kRed) {
                ADD_FAILURE() << x << "," << y;
                return;
            }
        }
    EXPECT_EQ(picture.pixelColor(25, 25), kRed);
}

TEST(MemberThread, EmitsOneRecordPerEntryInKeyOrderAndStopsPromptly)
{
    LessonUserMap table;
    // Ids are inserted as 30, 10, 20, but the records are expected in ascending key order: 10, 20,
    // 30. The lookup id/10 then gives the types 1, 2 and 3.
    for (qint64 id : {30LL, 10LL, 20LL}) {
        ClientProtocol::LessonUserInfo info;
        info.id = id;
        info.nick = QStringLiteral("n%1").arg(id);
        table.insert(id, info);
    }
    std::mutex mutex;
    std::vector<std::pair<qint64, qint64>> seen; // id, ms
    std::vector<MemberLsiItemStrcut> records;
    QElapsedTimer clock;
    {
        // This block limits the thread's lifetime, so the thread must have finished, through wait,
        // before it is destroyed at the closing brace.
        MemberThread thread([](qint64 id) { return int(id / 10); });
        thread.setMembers(table);
        QObject::connect(&thread, &MemberThread::signal_joinUser, &thread,
                         [&](const MemberLsiItemStrcut &m) {
                             std::lock_guard<std::mutex> lock(mutex);
                             seen.emplace_back(m.userId, clock.elapsed());
                             records.push_back(m);
                         },
                         Qt::DirectConnection);
        clock.start();
        thread.start();
        ASSERT_TRUE(thread.wait(kEventDeadlineMs));
    }
    ASSERT_EQ(records.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].userId, qint64(10 * (i + 1)));
        EXPECT_EQ(records[i].memberType, int(i + 1));
        EXPECT_EQ(records[i].nickName, QStringLiteral("n%1").arg(10 * (i + 1)));
        EXPECT_EQ(records[i].headPixmap.size(), QSize(100, 100));
        if (i > 0) {
            // Consecutive emissions must be at least one pause apart. The one-millisecond slack
            // allows for elapsed() rounding to whole milliseconds.
            EXPECT_GE(seen[i].second - seen[i - 1].second, MemberThread::kPauseMs - 1);
        }
    }

    // A queued receiver on the GUI thread gets every record (the type is
    // registered, with no lookup at all: type 0).
    {
        QObject receiver;
        QList<qint64> got;
        // Without a lookup function, every record gets type 0. Delivery through the queued
        // connection also requires the record type to be registered with the meta-object system.
        MemberThread thread(nullptr);
        thread.setMembers(table);
        QObject::connect(&thread, &MemberThread::signal_joinUser, &receiver,
                         [&](const MemberLsiItemStrcut &m) {
                             EXPECT_EQ(m.memberType, 0);
                             got << m.userId;
                         },
                         Qt::QueuedConnection);
        thread.start();
        ASSERT_TRUE(thread.wait(kEventDeadlineMs));
        // Queued calls reach the receiver only when the GUI thread processes events, so the test
        // polls until all three ids have arrived in order.
        ASSERT_TRUE(eventuallyEquals([&] { return got; }, (QList<qint64>{10, 20, 30})));
    }

    // Deleted mid-run: returns within the pause, not after the whole table.
    LessonUserMap big;
    for (qint64 id = 0; id < 500; ++id)
        big.insert(id, ClientProtocol::LessonUserInfo());
    std::atomic<int> emitted{0};
    // The thread is created on the heap so it can be deleted while it is still emitting. The
    // destructor is expected to stop the run before it ends.
    auto *thread = new MemberThread([](qint64) { return 0; });
    thread->setMembers(big);
    QObject::connect(thread, &MemberThread::signal_joinUser, thread,
                     [&emitted](const MemberLsiItemStrcut &) { ++emitted; }, Qt::DirectConnection);
    thread->start();
    EXPECT_TRUE(eventually([&] { return emitted.load() > 0; }));
    const int before = emitted.load();
    QElapsedTimer stop;
    stop.start();
    delete thread;
    EXPECT_LT(emitted.load(), big.size());
    // The rest of the table would have taken a pause per entry.
    EXPECT_LT(stop.elapsed(), qint64(big.size() - before - 1) * MemberThread::kPauseMs);
}
