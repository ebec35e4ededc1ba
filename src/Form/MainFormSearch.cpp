// The main panel's search over friends, classes and public courses.
//
// Every keystroke matches on the plain records (friend rows' records, the
// session's class and public-course lists); row widgets are made only for
// what the list can show, a page ahead, and the rest as the list scrolls or
// a group is opened. A user with thousands of friends types "1" and still
// sees the first rows at once, in the same order and with the same texts as
// if every row had been made.
#include "Form/MainForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>

#include "CommunicationWithServer/UserSelf.h"
#include "CustomControls/myTreeItem.h"
#include "CustomControls/myTreeWidget.h"
#include "UiShared/ClassSearchItem.h"
#include "UiShared/FormSession.h"
#include "Form/FriendsItem.h"
#include "ui_MainForm.h"

namespace {

const int kSearchRowHeight = 35;
const QChar kKeySeparator(0x1f);

QString friendSearchText(const ClientProtocol::Friendinfo &f)
{
    if (f.remark.isEmpty())
        return f.nickname + QLatin1Char('(') + f.accid + QLatin1Char(')');
    return f.remark + QLatin1Char('(') + f.nickname + QLatin1Char(')');
}

QString classSearchText(const ClientProtocol::ClassroomIdentify &c, const QString &tag)
{
    return c.CourseName + QLatin1Char('-') + c.ClassName + QStringLiteral("班") + tag;
}

// The part of a class record a search row carries, the rest at defaults.
ClientProtocol::ClassroomIdentify searchRecord(const ClientProtocol::ClassroomIdentify &c, qint64 userId)
{
    ClientProtocol::ClassroomIdentify r;
    r.userid = userId;
    r.ClassID = c.ClassID;
    r.ChatRoomId = c.ChatRoomId;
    r.ClassName = c.ClassName;
    r.CourseName = c.CourseName;
    r.power = c.power;
    r.freetype = c.freetype;
    return r;
}

} // namespace

QString MainForm::friendSearchKey(const ClientProtocol::Friendinfo &f)
{
    return f.accid + kKeySeparator + f.nickname + kKeySeparator + f.remark;
}

int MainForm::searchPageRows() const
{
    // Rows the list shows at once; before the panel is laid out, its
    // designed height.
    const int height = qMax(ui->listWidget_search->viewport()->height(), 489);
    return (height + kSearchRowHeight - 1) / kSearchRowHeight;
}

int MainForm::searchRowsBuilt(const myTreeItem *group) const
{
    if (group && group == searchFriendGroup)
        return searchFriendRowsBuilt;
    if (group && group == searchClassGroup)
        return searchClassRowsBuilt;
    return 0;
}

void MainForm::clearSearchList()
{
    searchFriendGroup = nullptr;
    searchClassGroup = nullptr;
    searchFriendRowsBuilt = 0;
    searchClassRowsBuilt = 0;
    ui->listWidget_search->clearTreeItems();
}

void MainForm::slot_textChanged()
{
    const QString text = ui->lineEdit_search->text();
    if (text.isEmpty() || text == kSearchHint)
        return;

    searchFriends.clear();
    searchClasses.clear();
    searchPublicCourses.clear();
    clearSearchList();

    ui->stackedWidget->setCurrentIndex(1);
    ui->toolButton_search->show();
    ui->label_search->hide();

    // A made row holds the newest remark of its friend; the others are
    // their records.
    auto friendAt = [this](int i) -> const ClientProtocol::Friendinfo & {
        return i < friendItems.size() ? friendItems.at(i)->friendInfo() : friendRowInfos.at(i);
    };
    if (friendSearchKeysStale || friendSearchKeys.size() != friendRowInfos.size()) {
        friendSearchKeys.clear();
        friendSearchKeys.reserve(friendRowInfos.size());
        for (int i = 0; i < friendRowInfos.size(); ++i) {
            const ClientProtocol::Friendinfo &f = friendAt(i);
            friendSearchKeys << friendSearchKey(f);
        }
        friendSearchKeysStale = false;
    }
    // The joined text holds every match; the fields decide (a text that
    // spans two fields is no match).
    for (int i = 0; i < friendSearchKeys.size(); ++i) {
        if (!friendSearchKeys.at(i).contains(text))
            continue;
        const ClientProtocol::Friendinfo &f = friendAt(i);
        if (f.accid.contains(text) || f.nickname.contains(text) || f.remark.contains(text))
            searchFriends.append(f);
    }
    const std::shared_ptr<UserSelf> self = formSession();
    const qint64 userId = self->id();
    const ClassroomList classes = self->allClassrooms();
    for (const ClientProtocol::ClassroomIdentify &c : classes) {
        if (!c.CourseName.contains(text))
            continue;
        ClientProtocol::ClassroomIdentify r = searchRecord(c, userId);
        r.icon = c.icon;
        searchClasses.append(r);
    }

    publicCourses = self->searchClassroomList();
    for (const ClientProtocol::ClassroomIdentify &c : qAsConst(publicCourses)) {
        if (!c.CourseName.contains(text))
            continue;
        // No picture for a public course: only its own classes show one.
        ClientProtocol::ClassroomIdentify r = searchRecord(c, userId);
        r.NodeList = c.NodeList;
        r.startTime = c.startTime;
        r.createTime = c.createTime;
        searchPublicCourses.append(r);
    }

    myTreeWidget *list = ui->listWidget_search;
    if (searchFriends.isEmpty() && searchClasses.isEmpty() && searchPublicCourses.isEmpty()) {
        auto *item = new QListWidgetItem(QStringLiteral("没有找到相关信息,请尝试其他关键字"), list);
        item->setSizeHint(QSize(width(), kSearchRowHeight));
        return;
    }

    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, &MainForm::onSearchScrolled,
            Qt::UniqueConnection);
    const QPixmap arrow(QStringLiteral(":/MainForm/Resources/MainForm/Spread.png"));
    auto makeGroup = [&](const QString &title) {
        auto *group = new myTreeItem(new QListWidgetItem(list), arrow, title);
        group->slot_widgetItemShow();
        return group;
    };
    if (!searchFriends.isEmpty())
        searchFriendGroup = makeGroup(QStringLiteral("好友"));
    if (!searchClasses.isEmpty() || !searchPublicCourses.isEmpty())
        searchClassGroup = makeGroup(QStringLiteral("课程"));

    // What the list shows, and one page below it. The first rows are made
    // before their group joins the panel: one style pass for the group
    // instead of one per row.
    searchRowsWanted = searchPageRows() + 4;
    fillSearchRows();
    for (myTreeItem *group : {searchFriendGroup, searchClassGroup}) {
        if (!group)
            continue;
        list->addTreeItem(group);
        // Opening or closing a group brings other rows into view.
        connect(group, &myTreeItem::signal_adjustItemHint, this, &MainForm::fillSearchRows);
    }
}

void MainForm::fillSearchRows()
{
    if (fillingSearch)
        return;
    fillingSearch = true;

    int budget = searchRowsWanted;
    if (searchFriendGroup) {
        --budget; // its header
        myTreeItem *group = searchFriendGroup;
        const int target = qMin(searchFriends.size(), qMax(searchFriendRowsBuilt, budget));
        if (group->isOpen() && target > searchFriendRowsBuilt) {
            group->beginFill();
            for (; searchFriendRowsBuilt < target; ++searchFriendRowsBuilt) {
                const ClientProtocol::Friendinfo &f = searchFriends.at(searchFriendRowsBuilt);
                auto *row = new ClassSearchItem(f);
                connect(row, qOverload<ClientProtocol::Friendinfo>(&ClassSearchItem::signal_findshowFrom),
                        this, &MainForm::slot_chatForm);
                row->setItemInfo(friendSearchText(f), f.icon);
                group->addWidget(row);
            }
            group->endFill();
        }
        if (group->isOpen())
            budget -= searchFriendRowsBuilt;
    }
    if (searchClassGroup && budget > 0) {
        --budget;
        myTreeItem *group = searchClassGroup;
        const int total = searchClasses.size() + searchPublicCourses.size();
        const int target = qMin(total, qMax(searchClassRowsBuilt, budget));
        if (group->isOpen() && target > searchClassRowsBuilt) {
            group->beginFill();
            for (; searchClassRowsBuilt < target; ++searchClassRowsBuilt) {
                const int i = searchClassRowsBuilt;
                const bool own = i < searchClasses.size();
                const ClientProtocol::ClassroomIdentify &c =
                    own ? searchClasses.at(i) : searchPublicCourses.at(i - searchClasses.size());
                auto *row = new ClassSearchItem(c, nullptr);
                connect(row, qOverload<ClientProtocol::ClassroomIdentify>(&ClassSearchItem::signal_findshowFrom),
                        this, &MainForm::slot_classHall);
                const QString tag = !own           ? QStringLiteral("(公开课)")
                                    : c.power == 1 ? QStringLiteral("(我的授课)")
                                                   : QStringLiteral("(我的课程)");
                row->setItemInfo(classSearchText(c, tag), c.icon);
                group->addWidget(row);
            }
            group->endFill();
        }
    }
    fillingSearch = false;
}

void MainForm::onSearchScrolled()
{
    const bool more = (searchFriendGroup && searchFriendRowsBuilt < searchFriends.size())
                      || (searchClassGroup
                          && searchClassRowsBuilt < searchClasses.size() + searchPublicCourses.size());
    if (!more)
        return;
    const QScrollBar *bar = ui->listWidget_search->verticalScrollBar();
    if (bar->value() + bar->pageStep() < bar->maximum())
        return;
    searchRowsWanted += searchPageRows();
    fillSearchRows();
}
