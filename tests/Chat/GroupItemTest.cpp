// The group record and the group row: texts, menus, the emitted copy and the
// icon download into "./GroupIcon".
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QFileInfo>

#include <functional>
#include <memory>

#include "Chat/GroupItem.h"
#include "CommunicationWithServer/ClientProtocol.h"
#include "CustomControls/HeadImageCache.h"
#include "CustomControls/RecPicToRound.h"
#include "UiShared/FormSession.h"
#include "support/LoopbackHttpServer.h"
#include "support/QxTestEnv.h"

namespace {

// Tests the ClientProtocol::Groupinfo record and GroupItem, the row that shows one group. The
// record is checked for empty defaults, member contents and a queued connection made by signal
// text, which requires registerMetaTypes. The row cuts long names and briefs, chooses its menu by
// comparing the signed-in id with ownerId, and emits a stripped copy of its record only on 发送群消息
// or a double click. It downloads its icon through HeadImageCache into GroupIcon under the
// temporary folder, with a LoopbackHttpServer serving the pictures. Helpers build PNG bytes, a
// fully filled record and the signed-in user held by formSession().
bool waitFor(const std::function<bool()> &cond, int ms = kEventDeadlineMs)
{
    return eventually(cond, ms);
}

// The picture is one 32×32 colour encoded as PNG in memory, for the loopback server to hand out.
QByteArray pngOf(const QColor &colour)
{
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// Every field is set, so a test can tell which fields an emitted copy keeps and which it drops.
ClientProtocol::Groupinfo fullGroup()
{
    ClientProtocol::Groupinfo g;
    g.field0 = QStringLiteral("f0");
    g.name = QStringLiteral("群");
    g.brief = QStringLiteral("简介");
    g.field3 = QStringLiteral("f3");
    g.iconKey = QStringLiteral("g1");
    g.ownerId = QStringLiteral("77");
    // The member's fields are accid, nickname, icon, remark and role, followed by isOwner true and
    // isMuted false.
    g.members.append({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                      QStringLiteral("e"), true, false});
    return g;
}

void setSignedInId(qint64 id)
{
    // This overwrites the User part of the session object in place. Tests that set 77 put 0 back
    // when done so later tests do not inherit the owner id.
    static_cast<User &>(*formSession()) = User(id, QStringLiteral("me"), QString());
}

QStringList actionTexts(GroupItem &row)
{
    // The menu comes back without a parent, as checked below, so the unique_ptr is what deletes
    // it.
    std::unique_ptr<QMenu> menu(row.createContextMenu());
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    return texts;
}

// A named slot is needed for the SIGNAL/SLOT text connection. Q_OBJECT here is why the file
// includes its own moc output at the end.
class Receiver : public QObject
{
    Q_OBJECT
public:
    QList<ClientProtocol::Groupinfo> got;
public slots:
    void take(ClientProtocol::Groupinfo g) { got.append(g); }
};

} // namespace

TEST(GroupRecordTest, DefaultCopyAndTextSignature)
{
    // Registration lets Groupinfo values cross a queued connection.
    ClientProtocol::registerMetaTypes();
    const ClientProtocol::Groupinfo empty;
    for (const QString *t : {&empty.field0, &empty.name, &empty.brief, &empty.field3, &empty.iconKey, &empty.ownerId})
        EXPECT_TRUE(t->isEmpty());
    EXPECT_TRUE(empty.members.isEmpty());

    const ClientProtocol::Groupinfo copy = fullGroup();
    ASSERT_EQ(copy.members.size(), 1);
    const ClientProtocol::GroupMemberInfo &m = copy.members.at(0);
    EXPECT_EQ(QStringList({m.accid, m.nickname, m.icon, m.remark, m.role}),
              (QStringList{"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(m.isOwner);
    EXPECT_FALSE(m.isMuted);

    // Connected by its text, through a queued hop as well.
    GroupItem row(fullGroup());
    Receiver receiver;
    // With a queued connection the slot runs only once events are processed, so waitFor spins the
    // loop until the copy arrives.
    ASSERT_TRUE(QObject::connect(&row, SIGNAL(signal_groupChatForm(ClientProtocol::Groupinfo)), &receiver,
                                 SLOT(take(ClientProtocol::Groupinfo)), Qt::QueuedConnection));
    row.slot_sendMsg();
    ASSERT_TRUE(waitFor([&] { return !receiver.got.isEmpty(); }));
    EXPECT_EQ(receiver.got.at(0).name, QStringLiteral("群"));
}

TEST(GroupItemTest, NameAndBriefAreCut)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Case {
        QString name, brief, shownName, nameTip, shownBrief, briefTip;
    };
    const QString k1000(1000, QLatin1Char('x'));
    // Names are cut after 8 characters and briefs after 10, and the full text moves to the
    // tooltip. "12345678" and "12345678901" fit, so they have no tooltip. The emoji is two UTF-16
    // units, yet "1234567"+emoji+"9" is cut to "1234567"+emoji, so the count is by code point and
    // the pair is never split. Markup is cut like any other text.
    const std::vector<Case> table = {
        {"12345678", "12345678901", "12345678", {}, "12345678901", {}},
        {"123456789", "123456789012", "12345678...", "123456789", "1234567890...", "123456789012"},
        {"1234567" + emoji + "9", "123456789" + emoji + "12", "1234567" + emoji + "...", "1234567" + emoji + "9",
         "123456789" + emoji + "...", "123456789" + emoji + "12"},
        {"<b>a</b>;../)", {}, "<b>a</b>...", "<b>a</b>;../)", {}, {}},
        {k1000, k1000, k1000.left(8) + "...", k1000, k1000.left(10) + "...", k1000},
    };
    for (const Case &c : table) {
        ClientProtocol::Groupinfo g;
        g.name = c.name;
        g.brief = c.brief;
        GroupItem row(g);
        auto *name = row.findChild<QLabel *>(QStringLiteral("label_groupName"));
        auto *brief = row.findChild<QLabel *>(QStringLiteral("label_groupSignature"));
        ASSERT_TRUE(name && brief);
        EXPECT_EQ(name->text(), c.shownName) << c.name.toStdString();
        EXPECT_EQ(name->toolTip(), c.nameTip);
        EXPECT_EQ(brief->text(), c.shownBrief) << c.brief.toStdString();
        EXPECT_EQ(brief->toolTip(), c.briefTip);
        // Plain text format makes tags in a name show as characters rather than formatting.
        EXPECT_EQ(name->textFormat(), Qt::PlainText);
        EXPECT_EQ(brief->textFormat(), Qt::PlainText);
    }
    // Braces are needed because parentheses here would declare a function rather than build a row.
    GroupItem row{ClientProtocol::Groupinfo()};
    EXPECT_EQ(row.size(), QSize(296, 60));
    EXPECT_EQ(row.windowTitle(), QStringLiteral("GroupItem"));
    for (const char *name : {"gridLayout", "widget_iem", "horizontalLayout", "label_icon", "widget_2", "verticalLayout",
                             "label_groupName", "label_groupSignature", "checkBox", "toolButton"})
        EXPECT_TRUE(row.findChild<QObject *>(QLatin1String(name))) << name;
}

TEST(GroupItemTest, OwnerOrMemberMenu)
{
    setSignedInId(77);
    const QStringList owner{"发送群消息", "邀请群成员", "群设置", "解散该群", "屏蔽消息闪烁提醒"};
    const QStringList member{"发送群消息", "查看群设置", "退出该群", "屏蔽消息闪烁提醒"};
    // Only the exact text "77" gets the owner menu. "077", an empty id, another id and " 77" all
    // get the member menu, so ids are compared as strings, untrimmed.
    const std::vector<std::pair<QString, QStringList>> table = {
        {"77", owner}, {"077", member}, {"", member}, {"78", member}, {" 77", member},
    };
    for (const auto &c : table) {
        ClientProtocol::Groupinfo g;
        g.ownerId = c.first;
        GroupItem row(g);
        EXPECT_EQ(actionTexts(row), c.second) << c.first.toStdString();
        // A second call yields the same entries, so building a menu again does not add actions.
        EXPECT_EQ(actionTexts(row), c.second) << "the same entries each time";
        std::unique_ptr<QMenu> menu(row.createContextMenu());
        EXPECT_EQ(menu->parent(), nullptr);
        EXPECT_TRUE(menu->testAttribute(Qt::WA_TranslucentBackground));
    }
    setSignedInId(0);
}

TEST(GroupItemTest, OnlySendAndDoubleClickEmitAStrippedCopy)
{
    setSignedInId(77);
    for (const QString &owner : {QStringLiteral("77"), QStringLiteral("1")}) {
        ClientProtocol::Groupinfo g = fullGroup();
        g.ownerId = owner;
        GroupItem row(g);
        QList<ClientProtocol::Groupinfo> got;
        QObject::connect(&row, &GroupItem::signal_groupChatForm,
                         [&](ClientProtocol::Groupinfo info) { got.append(info); });
        // Every action is triggered, yet exactly one emission must follow.
        for (QAction *a : row.menuActions())
            a->trigger();
        ASSERT_EQ(got.size(), 1) << "only 发送群消息 emits";
        // A double click emits too, here with the right button.
        QTest::mouseDClick(&row, Qt::RightButton, {}, QPoint(200, 30));
        ASSERT_EQ(got.size(), 2);
        // The copy keeps field0, name, brief and iconKey but drops field3, ownerId and members.
        for (const ClientProtocol::Groupinfo &info : got) {
            EXPECT_EQ(info.field0, QStringLiteral("f0"));
            EXPECT_EQ(info.name, QStringLiteral("群"));
            EXPECT_EQ(info.brief, QStringLiteral("简介"));
            EXPECT_EQ(info.iconKey, QStringLiteral("g1"));
            EXPECT_TRUE(info.field3.isEmpty());
            EXPECT_TRUE(info.ownerId.isEmpty());
            EXPECT_TRUE(info.members.isEmpty());
        }
    }
    setSignedInId(0);

    // Hover highlight; no menu on the icon; a right click elsewhere runs one.
    GroupItem row{ClientProtocol::Groupinfo()};
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&row, &enter);
    EXPECT_EQ(row.styleSheet(), QStringLiteral("background:#f5f8f6;"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    EXPECT_EQ(row.styleSheet(), QStringLiteral("background:transparent;"));

    auto *icon = row.findChild<QWidget *>(QStringLiteral("label_icon"));
    int popups = 0;
    // Each singleShot(0) is posted before its context-menu event. If the event opens a menu in a
    // nested event loop, the timer fires inside that loop, closes the popup and counts it. On the
    // icon no menu opens, so the timer finds none.
    auto closePopup = [&] {
        if (QWidget *p = QApplication::activePopupWidget()) {
            ++popups;
            p->close();
        }
    };
    QTimer::singleShot(0, closePopup);
    QContextMenuEvent onIcon(QContextMenuEvent::Mouse, QPoint(5, 5), icon->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(icon, &onIcon);
    QCoreApplication::processEvents();
    EXPECT_EQ(popups, 0);
    QTimer::singleShot(0, closePopup);
    QContextMenuEvent onRow(QContextMenuEvent::Mouse, QPoint(200, 30), row.mapToGlobal(QPoint(200, 30)));
    QApplication::sendEvent(&row, &onRow);
    EXPECT_EQ(popups, 1);
}

using GroupIconTest = QxTempDirTest;

TEST_F(GroupIconTest, DownloadsStayInsideGroupIconAndAreNeverFromOtherSchemes)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.start());
    server.serve(QStringLiteral("/red.png"), pngOf(Qt::red));
    server.serve(QStringLiteral("/blue.png"), pngOf(Qt::blue));
    server.serve(QStringLiteral("/junk.png"), QByteArrayLiteral("not a picture"));

    // A PNG under the safe name, painted; a key with "../" stays inside.
    for (const QString &key : {QStringLiteral("g1"), QStringLiteral("../x"), QString()}) {
        ClientProtocol::Groupinfo g;
        g.iconKey = key;
        GroupItem row(g);
        row.resize(296, 60);
        row.show();
        auto *icon = row.findChild<RecPicToRound *>(QStringLiteral("label_icon"));
        row.downloadIcon(server.url(QStringLiteral("/red.png")));
        ASSERT_TRUE(waitFor([&] { return !icon->shownPicture().isNull(); })) << key.toStdString();
        // The stored path is derived from the key alone, through fileFor with the Other kind and
        // the GroupIcon folder.
        const QString file = HeadImageCache::fileFor(HeadImageCache::Other, key, QStringLiteral("GroupIcon"));
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
        EXPECT_TRUE(QFileInfo(file).absoluteFilePath().startsWith(QDir(path("GroupIcon")).absolutePath() + "/"))
            << file.toStdString();
        EXPECT_FALSE(QFileInfo(file).completeBaseName().isEmpty());
        const QImage shown = icon->grab().toImage();
        // The centre pixel of the round picture must be the served red.
        EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(Qt::red));
    }
    EXPECT_FALSE(QFile::exists(path("x.png")));
    EXPECT_EQ(QDir(path("GroupIcon")).entryList(QDir::Files).size(), 3);

    // 404, garbage and other schemes: nothing stored, the label unchanged.
    const int before = server.requestCount();
    {
        ClientProtocol::Groupinfo g;
        g.iconKey = QStringLiteral("bad");
        GroupItem row(g);
        auto *icon = row.findChild<RecPicToRound *>(QStringLiteral("label_icon"));
        const QString style = icon->styleSheet();
        // The spy counts finished fetches, failed ones included, so waiting for two covers both
        // the 404 and the junk body.
        QSignalSpy finished(HeadImageCache::instance(), &HeadImageCache::signal_fetchFinished);
        row.downloadIcon(server.url(QStringLiteral("/missing.png")));
        row.downloadIcon(server.url(QStringLiteral("/junk.png")));
        ASSERT_TRUE(waitFor([&] { return finished.size() >= 2; }));
        for (const QString &url : {QStringLiteral("file:///etc/passwd"), QStringLiteral("qrc:/x.png"),
                                   QStringLiteral("data:image/png;base64,AAAA")})
            row.downloadIcon(url);
        QCoreApplication::processEvents();
        EXPECT_TRUE(icon->shownPicture().isNull());
        // A failed fetch must leave the label's style sheet as it was.
        EXPECT_EQ(icon->styleSheet(), style);
        EXPECT_FALSE(QFile::exists(HeadImageCache::fileFor(HeadImageCache::Other, g.iconKey, "GroupIcon")));
    }
    EXPECT_EQ(server.requestCount(), before + 2);

    // Two overlapping downloads: the later to finish wins file and picture.
    ClientProtocol::Groupinfo g;
    g.iconKey = QStringLiteral("g2");
    GroupItem row(g);
    row.resize(296, 60);
    auto *icon = row.findChild<RecPicToRound *>(QStringLiteral("label_icon"));
    // Holding red lets blue finish first. Red, released afterwards, finishes second, so red ends
    // up in both the stored file and the label.
    server.hold(QStringLiteral("/red.png"));
    QSignalSpy finished(HeadImageCache::instance(), &HeadImageCache::signal_fetchFinished);
    row.downloadIcon(server.url(QStringLiteral("/red.png")));
    row.downloadIcon(server.url(QStringLiteral("/blue.png")));
    ASSERT_TRUE(waitFor([&] { return finished.size() >= 1; }));
    server.release(QStringLiteral("/red.png"));
    ASSERT_TRUE(waitFor([&] { return finished.size() >= 2; }));
    const QImage stored(HeadImageCache::fileFor(HeadImageCache::Other, g.iconKey, "GroupIcon"));
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(QColor(stored.pixel(stored.width() / 2, stored.height() / 2)), QColor(Qt::red));
    const QImage shown = icon->shownPicture().toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(Qt::red));
}

#include "GroupItemTest.moc"
