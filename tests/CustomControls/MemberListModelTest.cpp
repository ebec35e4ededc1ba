// The lesson's member list model and its sort proxy: roles, upserts, lookups,
// the row signals views rely on, the search, and the member order.
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>

#include "CustomControls/MemberListItemModel.h"
#include "support/QxTestEnv.h"

namespace {

// Builds one member record for an account; an empty nick becomes "nick-" plus the account, so
// member("a") is named "nick-a". The head is the model's default picture, which the role test
// expects to be 100×100.
MemberLsiItemStrcut member(const QString &accid, int type = 0, const QString &nick = QString(),
                           qint64 id = 0)
{
    MemberLsiItemStrcut m;
    m.userId = id;
    m.memberType = type;
    m.headPixmap = QPixmap(MemberListItemModel::defaultHeadPath());
    m.nickName = nick.isEmpty() ? QStringLiteral("nick-") + accid : nick;
    m.headUrl = QStringLiteral("http://127.0.0.1/") + accid;
    m.onlineState = 1;
    m.accid = accid;
    return m;
}

// A solid-colour pixmap, so a test can tell whether a stored or drawn picture was replaced by
// sampling a single pixel.
QPixmap filled(const QColor &c, QSize size = QSize(10, 10))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(c);
    return QPixmap::fromImage(image);
}

// Reads the account of each row in the model's own order, so a test can compare the whole list in
// one step.
QStringList accids(const QAbstractItemModel &model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.index(r, 0).data(MemberListItemModel::MemberAccidRole).toString();
    return out;
}

// Every signal a view listens to, as one line each.
struct ModelSignals {
    QStringList seen;
    explicit ModelSignals(QAbstractItemModel *m)
    {
        // Each slot records the signal with its first and last rows, so a test compares the exact
        // sequence of notifications with one string list.
        QObject::connect(m, &QAbstractItemModel::rowsInserted, [this](const QModelIndex &, int a, int b) {
            seen << QStringLiteral("ins %1-%2").arg(a).arg(b);
        });
        QObject::connect(m, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex &, int a, int b) {
            seen << QStringLiteral("rem %1-%2").arg(a).arg(b);
        });
        QObject::connect(m, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex &tl, const QModelIndex &br, const QVector<int> &roles) {
                             // "roles 0" means an empty roles vector, which Qt views read as every
                             // role of those rows having changed.
                             seen << QStringLiteral("chg %1-%2 roles %3").arg(tl.row()).arg(br.row()).arg(roles.size());
                         });
        QObject::connect(m, &QAbstractItemModel::modelReset, [this] { seen << QStringLiteral("reset"); });
        QObject::connect(m, &QAbstractItemModel::layoutChanged, [this] { seen << QStringLiteral("layout"); });
    }
};

} // namespace

TEST(MemberListItemModel, RolesAndSettableOnes)
{
    MemberListItemModel model;
    MemberLsiItemStrcut m = member(QStringLiteral("acc9"), 2, QStringLiteral("王老师"), 9000000000LL);
    m.muted = true;
    model.addMember(m);
    const QModelIndex at = model.index(0);

    // The data roles are 256 to 261, starting at Qt::UserRole: 256 is the id, then head, nick,
    // type, muted and account. The id has to come back as a LongLong because 9000000000 does not
    // fit in an int.
    const QVariant id = at.data(256);
    EXPECT_EQ(id.userType(), QMetaType::LongLong);
    EXPECT_EQ(id.toLongLong(), 9000000000LL);
    EXPECT_EQ(at.data(257).value<QPixmap>().size(), QSize(100, 100));
    EXPECT_EQ(at.data(258).toString(), QStringLiteral("王老师"));
    EXPECT_EQ(at.data(259).toInt(), 2);
    EXPECT_EQ(at.data(260).toBool(), true);
    EXPECT_EQ(at.data(261).toString(), QStringLiteral("acc9"));
    // Only the six member roles answer. The standard roles and the numbers on either side of the
    // range (255 and 262) return an invalid QVariant.
    for (int role : {int(Qt::DisplayRole), int(Qt::DecorationRole), int(Qt::BackgroundRole), 255, 262})
        EXPECT_FALSE(at.data(role).isValid()) << role;
    EXPECT_FALSE(model.data(model.index(1), 258).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), 258).isValid());
    EXPECT_EQ(model.rowCount(model.index(0)), 1);

    ModelSignals sig(&model);
    // Only the head (257) and muted (260) roles can be set. Each write emits one dataChanged for
    // that row, with an empty roles vector.
    EXPECT_TRUE(model.setData(at, filled(Qt::red), 257));
    EXPECT_TRUE(model.setData(at, false, 260));
    EXPECT_EQ(sig.seen, (QStringList{QStringLiteral("chg 0-0 roles 0"), QStringLiteral("chg 0-0 roles 0")}));
    EXPECT_EQ(at.data(257).value<QPixmap>().toImage().pixelColor(5, 5), QColor(Qt::red));
    EXPECT_FALSE(at.data(260).toBool());

    sig.seen.clear();
    // Writes to the read-only roles, to an invalid index or to a row past the end must return
    // false. They must also emit nothing and leave the stored value as it was.
    for (int role : {256, 258, 259, 261})
        EXPECT_FALSE(model.setData(at, QStringLiteral("x"), role)) << role;
    EXPECT_FALSE(model.setData(QModelIndex(), true, 260));
    EXPECT_FALSE(model.setData(model.index(1), true, 260));
    EXPECT_EQ(at.data(258).toString(), QStringLiteral("王老师"));
    EXPECT_TRUE(sig.seen.isEmpty()) << sig.seen.join(',').toStdString();

    MemberListItemModel empty;
    ModelSignals none(&empty);
    // On an empty model, index(0) is invalid, so the write has to fail quietly.
    EXPECT_FALSE(empty.setData(empty.index(0), true, 260));
    EXPECT_TRUE(none.seen.isEmpty());
    // The generic row operations stay those of the base class.
    EXPECT_FALSE(model.removeRows(0, 1));
    EXPECT_FALSE(model.insertRows(0, 1));
    EXPECT_EQ(model.rowCount(), 1);
}

TEST(MemberListItemModel, UpsertLookupsAndRowSignals)
{
    MemberListItemModel model;
    ModelSignals sig(&model);
    model.addMember(member(QStringLiteral("a")));
    model.addMember(member(QStringLiteral("b")));
    EXPECT_EQ(sig.seen, (QStringList{QStringLiteral("ins 0-0"), QStringLiteral("ins 1-1")}));

    // The same account again: one row, its loaded head kept, the rest new.
    ASSERT_TRUE(model.setData(model.index(1), filled(Qt::blue), 257));
    sig.seen.clear();
    MemberLsiItemStrcut again = member(QStringLiteral("b"), 1, QStringLiteral("renamed"));
    again.muted = true;
    // A second addMember for account "b" updates the existing row and emits dataChanged rather
    // than rowsInserted. The blue head set just before survives, while the nick, muted flag and
    // type take the new values.
    model.addMember(again);
    EXPECT_EQ(sig.seen, QStringList{QStringLiteral("chg 1-1 roles 0")});
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(1).data(257).value<QPixmap>().toImage().pixelColor(1, 1), QColor(Qt::blue));
    EXPECT_EQ(model.index(1).data(258).toString(), QStringLiteral("renamed"));
    EXPECT_TRUE(model.index(1).data(260).toBool());
    EXPECT_EQ(model.index(1).data(259).toInt(), 1);

    // Misses are -1, never row 0.
    EXPECT_EQ(model.rowOfAccid(QStringLiteral("b")), 1);
    EXPECT_EQ(model.rowOfAccid(QStringLiteral("zz")), -1);
    EXPECT_EQ(model.rowOfId(77), -1);
    EXPECT_EQ(MemberListItemModel().rowOfAccid(QString()), -1);

    // Removing nothing says nothing.
    sig.seen.clear();
    model.removeMemberByAccid(QStringLiteral("zz"));
    model.removeMemberById(77);
    EXPECT_TRUE(sig.seen.isEmpty());

    // Id 0 (non-numeric accounts) twice, not adjacent: both go, each announced.
    MemberListItemModel byId;
    byId.addMember(member(QStringLiteral("x1"), 0, QString(), 0));
    byId.addMember(member(QStringLiteral("n5"), 0, QString(), 5));
    byId.addMember(member(QStringLiteral("x2"), 0, QString(), 0));
    EXPECT_EQ(byId.rowOfId(5), 1);
    // Two rows share id 0, and the lookup returns the first of them.
    EXPECT_EQ(byId.rowOfId(0), 0);
    ModelSignals idSig(&byId);
    byId.removeMemberById(0);
    EXPECT_EQ(accids(byId), QStringList{QStringLiteral("n5")});
    // Removing id 0 takes out row 0 first. x2 then moves from row 2 to row 1, so the second
    // notification reads "rem 1-1" instead of one reset or one range.
    EXPECT_EQ(idSig.seen, (QStringList{QStringLiteral("rem 0-0"), QStringLiteral("rem 1-1")}));
    EXPECT_FALSE(idSig.seen.contains(QStringLiteral("reset")));
}

TEST(MemberListItemModel, SearchByName)
{
    MemberListItemModel model;
    EXPECT_TRUE(model.searchByName(QStringLiteral("a")).isEmpty());

    model.addMember(member(QStringLiteral("0"), 0, QStringLiteral("Alice")));
    model.addMember(member(QStringLiteral("1"), 0, QStringLiteral("bob")));
    for (int i = 2; i < 11; ++i)
        model.addMember(member(QString::number(i), 0, QStringLiteral("同学%1号").arg(i)));

    // Matching is a case-sensitive substring test on the nick: "alice" and "B" find nothing, while
    // "Alice" and "lic" find row 0.
    EXPECT_EQ(model.searchByName(QStringLiteral("alice")), QList<int>{});
    EXPECT_EQ(model.searchByName(QStringLiteral("Alice")), QList<int>{0});
    EXPECT_EQ(model.searchByName(QStringLiteral("lic")), QList<int>{0});
    EXPECT_EQ(model.searchByName(QStringLiteral("B")), QList<int>{});
    // Nine matches: the first eight, in list order.
    EXPECT_EQ(model.searchByName(QStringLiteral("学")), (QList<int>{2, 3, 4, 5, 6, 7, 8, 9}));
    // Only row 10 ("同学10号") contains "10号". The earlier check shows that row 10 also matches "学"
    // but is left out by the eight-result cap.
    EXPECT_EQ(model.searchByName(QStringLiteral("10号")), QList<int>{10});
}

TEST(MemberSortProxy, GreaterTypesFirstTiesInModelOrder)
{
    MemberListItemModel model;
    MemberSortProxy proxy;
    proxy.setSourceModel(&model);
    // Rows m0..m4 get types 0, 2, 1, 2, 0. The proxy should list the type-2 rows m1 and m3 first,
    // then m2, then m0 and m4, keeping model order within each type.
    const QList<int> types{0, 2, 1, 2, 0};
    for (int i = 0; i < types.size(); ++i)
        model.addMember(member(QStringLiteral("m%1").arg(i), types.at(i)));

    auto order = [&proxy] {
        QStringList out;
        for (int r = 0; r < proxy.rowCount(); ++r) {
            const QModelIndex at = proxy.index(r, 0);
            out << QStringLiteral("%1:%2").arg(at.data(259).toInt()).arg(at.data(261).toString());
        }
        return out.join(' ');
    };
    EXPECT_EQ(order(), QStringLiteral("2:m1 2:m3 1:m2 0:m0 0:m4"));

    model.addMember(member(QStringLiteral("m5"), 2));
    EXPECT_EQ(order(), QStringLiteral("2:m1 2:m3 2:m5 1:m2 0:m0 0:m4"));
    model.removeMemberByAccid(QStringLiteral("m1"));
    EXPECT_EQ(order(), QStringLiteral("2:m3 2:m5 1:m2 0:m0 0:m4"));
    model.addMember(member(QStringLiteral("m6"), 0));
    // After m1 is removed, m0 stays at source row 0, so after changing type it leads the type-2
    // group ahead of m3 and m5. m6, appended last, follows m4 among the type-0 rows.
    model.addMember(member(QStringLiteral("m0"), 2)); // upsert that changes the type
    EXPECT_EQ(order(), QStringLiteral("2:m0 2:m3 2:m5 1:m2 0:m4 0:m6"));
}
