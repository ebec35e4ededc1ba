/*
 * Builds and runs the "创建群" dialog. The constructor lays out the widgets in buildForm, wires
 * buttons found by object name, takes the session's friend list once and fills the left list's
 * "好友" header with its first two pages of rows. Search text switches a stacked widget between the
 * full list (page 0) and a results list (page 1) that is rebuilt on each change. Both lists add
 * rows lazily: fillRows builds rows from a counter up to a target, and onListScrolled raises the
 * target by one page whenever a list's scroll bar reaches its end. "提交" replaces any earlier group
 * settings window with a new one.
 */
#include "Chat/BuildGroup.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Chat/GroupSetting.h"
#include "CustomControls/NoFocusDelegate.h"
#include "CustomControls/myTreeItem.h"
#include "CustomControls/myTreeWidget.h"
#include "UiShared/ClassSearchItem.h"
#include "UiShared/FormSession.h"

namespace {

// Height in pixels of one row; pageRows divides by it and the no-match row uses the same 35.
const int kRowHeight = 35;
const QString kArrow = QStringLiteral(":/MainForm/Resources/MainForm/Spread.png");
const QString kDisabledRule =
    QStringLiteral("QPushButton:disable{font-size:12px;font-family:\"微软雅黑\";color:#999999;"
                   "border:1px solid #c0c1c0;border-radius:4px;}");
const QString kListStyle = QStringLiteral(
    "QListWidget{border-left:1px solid #d1d1d2;border-right:1px solid #d1d1d2;border-bottom:1px solid #d1d1d2;"
    "border-bottom-left-radius:2px;background:#fdfdfd;}\n"
    "QScrollBar:vertical{width:8px;background:transparent;}\n"
    "QScrollBar::handle:vertical{background:rgb(173, 183,187);border-radius:4px;min-height:20px;}\n"
    "QScrollBar::handle:vertical:pressed{background:rgba(173, 183,187, 127);}\n"
    "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;border:none;}\n"
    "QScrollBar::up-arrow:vertical,QScrollBar::down-arrow:vertical{border:none;}\n"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}");

QWidget *widget(const char *name, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// Every layout made here has no spacing and no margins, so the children's sizes alone decide the
// geometry.
template <typename L>
L *plainLayout(const char *name, QWidget *on)
{
    auto *layout = new L(on);
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// Spacers are 20 high and vertically Minimum; only the width and the horizontal policy vary.
void spacer(QBoxLayout *layout, int w, QSizePolicy::Policy h)
{
    layout->addSpacerItem(new QSpacerItem(w, 20, h, QSizePolicy::Minimum));
}

myTreeWidget *friendList(const char *name, QWidget *parent)
{
    auto *list = new myTreeWidget(parent);
    list->setObjectName(QLatin1String(name));
    list->setMinimumSize(202, 431);
    // Both bars are hidden, but the vertical one still holds the scroll position and emits
    // valueChanged, which the constructor's scroll handler relies on.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The row widgets' style is appended to the list's own sheet so rows take it from their list.
    list->setStyleSheet(kListStyle + QLatin1Char('\n') + ClassSearchItem::sharedStyleSheet());
    return list;
}

// Remark first when set: with remark "Bob" a row reads "Bob(nickname)"; with no remark it reads
// "nickname(accid)".
QString rowText(const ClientProtocol::Friendinfo &f)
{
    if (f.remark.isEmpty())
        return f.nickname + QLatin1Char('(') + f.accid + QLatin1Char(')');
    return f.remark + QLatin1Char('(') + f.nickname + QLatin1Char(')');
}

} // namespace

BuildGroup::BuildGroup(QWidget *parent)
    : BaseDialog(parent)
{
    // buildForm must run first, because the delegates and connections below use the widgets it
    // creates.
    buildForm();
    setFocus();
    m_userList->setItemDelegate(new NoFocusDelegate(this, true, false));
    m_findList->setItemDelegate(new NoFocusDelegate(this, true, false));

    // The buttons are looked up by the object names buildForm gives them; renaming one there
    // leaves its click unconnected, since findChild then returns null.
    connect(findChild<QPushButton *>(QStringLiteral("pushButton_close")), &QPushButton::clicked, this,
            &QWidget::close);
    connect(findChild<QPushButton *>(QStringLiteral("pushButton_cancel")), &QPushButton::clicked, this,
            &QWidget::close);
    connect(findChild<QPushButton *>(QStringLiteral("pushButton_commit")), &QPushButton::clicked, this,
            &BuildGroup::slot_commit);
    connect(findChild<QToolButton *>(QStringLiteral("toolButton_clear")), &QToolButton::clicked, this,
            &BuildGroup::slot_clearLineEdit);
    connect(m_search, &QLineEdit::textChanged, this, &BuildGroup::slot_textChanged);
    // The lists' bottom signal stays unconnected: a group dialog never asks
    // for public courses.

    for (myTreeWidget *list : {m_userList, m_findList})
        connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, list] { onListScrolled(list); });

    // A copy taken once: friends added or removed later in the session do not reach this dialog.
    m_friends = formSession()->friendList();
    m_friendHeader = new myTreeItem(new QListWidgetItem(m_userList), QPixmap(kArrow), QStringLiteral("好友"));
    // Rows first, then the group joins the list: one style pass for all.
    fillRows(m_friendHeader, m_friends, m_friendRowsBuilt, 2 * pageRows(m_userList));
    m_friendHeader->slot_widgetItemShow();
    m_userList->addTreeItem(m_friendHeader);
    // Sized again inside the list: a group sized on its own is held to a
    // part of the screen's height.
    m_friendHeader->slot_adjustSize();
}

BuildGroup::~BuildGroup()
{
    // The settings window has no Qt parent, so it is deleted here; if it is already gone the
    // QPointer is null and the delete does nothing.
    delete m_groupSetting.data();
}

// Lays out a 726×494 content area inside 8px margins. It holds a 63-high top bar with the invite
// label, search box and close button, then a 431-high middle with the 202-wide stacked friend
// lists on the left and the 524-wide chosen-friends panel with its buttons on the right.
void BuildGroup::buildForm()
{
    setObjectName(QStringLiteral("BuildGroup"));
    resize(744, 512);
    setMinimumSize(744, 512);
    setWindowTitle(QStringLiteral("创建群"));

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(8, 8, 8, 8);
    QWidget *content = widget("widget_content", this);
    content->setFixedSize(726, 494);
    grid->addWidget(content, 0, 0);
    auto *column = plainLayout<QVBoxLayout>("verticalLayout", content);

    QWidget *top = widget("widget_top", content);
    top->setFixedSize(726, 63);
    top->setStyleSheet(QStringLiteral(
        "QWidget#widget_top{font-size:12px;font-family:\"微软雅黑\";"
        "background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, stop:0 rgb(246, 246, 247), "
        "stop:1 rgb(240, 240, 241));border-top-left-radius:2px;border-top-right-radius:2px;"
        "border:1px solid #d1d1d2;}"));
    column->addWidget(top);
    auto *line = new QFrame(top);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(1, 1, 724, 1);
    line->setFixedSize(724, 1);
    line->setStyleSheet(QStringLiteral("background:#ffffff;border:none;"));
    QWidget *bar = widget("widget_2", top);
    bar->setGeometry(0, 2, 725, 61);
    bar->setFixedSize(725, 61);
    auto *barRow = plainLayout<QHBoxLayout>("horizontalLayout_4", bar);
    spacer(barRow, 25, QSizePolicy::Fixed);
    auto *invite = new QLabel(QStringLiteral("邀请好友"), bar);
    invite->setObjectName(QStringLiteral("label"));
    invite->setStyleSheet(QStringLiteral("font-family:\"微软雅黑\";font-size:12px;color:#383d3b;"));
    barRow->addWidget(invite);
    spacer(barRow, 17, QSizePolicy::Fixed);
    QWidget *searchBox = widget("widget_6", bar);
    searchBox->setMinimumSize(180, 30);
    searchBox->setMaximumSize(160, 30);
    searchBox->setStyleSheet(QStringLiteral("background:#ffffff;border-radius:15px;"));
    auto *searchRow = plainLayout<QHBoxLayout>("horizontalLayout_5", searchBox);
    spacer(searchRow, 12, QSizePolicy::Fixed);
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("lineEdit_search"));
    m_search->setMinimumSize(100, 30);
    m_search->setStyleSheet(
        QStringLiteral("font-size:12px;font-family:\"微软雅黑\";border-radius:0px;color:#b4b4b3;"));
    searchRow->addWidget(m_search);
    auto *clear = new QToolButton(searchBox);
    clear->setObjectName(QStringLiteral("toolButton_clear"));
    clear->setFixedSize(26, 26);
    // One template serves two widget classes: %1 is filled with QToolButton for the clear button
    // and with QPushButton for the close button.
    const QString closeStyle = QStringLiteral(
        "%1{image:url(:/MsgVerify/Resources/MsgVerify/closed.png);border-radius:13px;}\n"
        "%1:hover{background:rgba(0,0,0,8);image:url(:/MsgVerify/Resources/MsgVerify/closed.png);}\n"
        "%1:pressed{background:rgba(0,0,0,13);image:url(:/MsgVerify/Resources/MsgVerify/closed.png);}");
    clear->setStyleSheet(closeStyle.arg(QStringLiteral("QToolButton")));
    searchRow->addWidget(clear);
    auto *search = new QToolButton(searchBox);
    search->setObjectName(QStringLiteral("toolButton_search"));
    search->setMinimumSize(30, 30);
    search->setMaximumWidth(30);
    search->setStyleSheet(QStringLiteral(
        "QToolButton{border:none;image:url(:/Find/Resources/Find/search_default.png);}\n"
        "QToolButton::hover{image:url(:/Find/Resources/Find/search_hover.png);}\n"
        "QToolButton::pressed{image:url(:/Find/Resources/Find/search_pressed.png);}"));
    searchRow->addWidget(search);
    barRow->addWidget(searchBox);
    spacer(barRow, 357, QSizePolicy::Expanding);
    auto *close = new QPushButton(bar);
    close->setObjectName(QStringLiteral("pushButton_close"));
    close->setMinimumSize(26, 26);
    close->setStyleSheet(closeStyle.arg(QStringLiteral("QPushButton")) + QLatin1Char('\n') + kDisabledRule);
    barRow->addWidget(close);
    spacer(barRow, 15, QSizePolicy::Fixed);

    QWidget *middle = widget("widget", content);
    middle->setMinimumSize(726, 431);
    column->addWidget(middle);
    QWidget *users = widget("widget_userList", middle);
    users->setGeometry(0, 0, 202, 431);
    users->setMinimumSize(202, 431);
    auto *usersGrid = plainLayout<QGridLayout>("gridLayout_2", users);
    // Page 0 holds the full friend list and page 1 the search results; slot_textChanged picks
    // between them by index, so the order of the addWidget calls matters.
    m_pages = new QStackedWidget(users);
    m_pages->setObjectName(QStringLiteral("stackedWidget"));
    m_pages->setFixedSize(202, 431);
    usersGrid->addWidget(m_pages, 0, 0);
    QWidget *page = widget("page", m_pages);
    page->setMinimumSize(202, 431);
    m_userList = friendList("listWidget_userList", page);
    plainLayout<QGridLayout>("gridLayout_3", page)->addWidget(m_userList, 0, 0);
    m_pages->addWidget(page);
    QWidget *page2 = widget("page_2", m_pages);
    page2->setMinimumSize(202, 431);
    m_findList = friendList("listWidget_findList", page2);
    plainLayout<QGridLayout>("gridLayout_4", page2)->addWidget(m_findList, 0, 0);
    m_pages->addWidget(page2);
    m_pages->setCurrentIndex(0);

    QWidget *chosen = widget("widget_selectUser", middle);
    chosen->setGeometry(202, 0, 524, 431);
    chosen->setMinimumSize(524, 431);
    chosen->setStyleSheet(QStringLiteral("background-color: rgb(253, 253, 253);"));
    auto *chosenColumn = plainLayout<QVBoxLayout>("verticalLayout_2", chosen);
    QWidget *count = widget("widget_count", chosen);
    QSizePolicy countPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    countPolicy.setHorizontalStretch(52);
    countPolicy.setVerticalStretch(52);
    count->setSizePolicy(countPolicy);
    count->setMinimumSize(524, 52);
    count->setStyleSheet(QStringLiteral("border-right:1px solid #d1d1d2;"));
    auto *countRow = plainLayout<QHBoxLayout>("horizontalLayout_6", count);
    spacer(countRow, 13, QSizePolicy::Expanding);
    QSizePolicy labelPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    labelPolicy.setHorizontalStretch(76);
    labelPolicy.setVerticalStretch(52);
    QFont font;
    font.setFamily(QStringLiteral("微软雅黑"));
    auto *chosenTitle = new QLabel(QStringLiteral("已选好友"), count);
    chosenTitle->setObjectName(QStringLiteral("label_2"));
    chosenTitle->setFont(font);
    chosenTitle->setSizePolicy(labelPolicy);
    chosenTitle->setStyleSheet(QStringLiteral("font-size:18px;color:#000000;border:none;"));
    countRow->addWidget(chosenTitle);
    auto *counter = new QLabel(QStringLiteral("(1/200)"), count);
    counter->setObjectName(QStringLiteral("label_3"));
    counter->setFont(font);
    counter->setSizePolicy(labelPolicy);
    counter->setStyleSheet(QStringLiteral("font-size:12px;color:#383d3b;border:none;"));
    countRow->addWidget(counter);
    spacer(countRow, 328, QSizePolicy::Expanding);
    chosenColumn->addWidget(count);

    QWidget *add = widget("widget_addFriend", chosen);
    add->setMinimumSize(524, 379);
    auto *addColumn = plainLayout<QVBoxLayout>("verticalLayout_3", add);
    QWidget *w7 = widget("widget_7", add);
    w7->setMinimumSize(524, 320);
    w7->setStyleSheet(QStringLiteral("border-right:1px solid #d1d1d2;"));
    auto *selected = new myTreeWidget(w7);
    selected->setObjectName(QStringLiteral("listWidget_selectUser"));
    selected->setGeometry(15, 10, 494, 300);
    selected->setStyleSheet(QStringLiteral("border:none;"));
    auto *line2 = new QFrame(w7);
    line2->setObjectName(QStringLiteral("line_2"));
    line2->setFrameShape(QFrame::HLine);
    line2->setFrameShadow(QFrame::Sunken);
    line2->setGeometry(15, 0, 494, 1);
    line2->setStyleSheet(QStringLiteral("background:#d1d1d2;border:none;"));
    addColumn->addWidget(w7);
    QWidget *w8 = widget("widget_8", add);
    w8->setMinimumSize(524, 59);
    w8->setStyleSheet(QStringLiteral("border-right:1px solid #d1d1d2;border-bottom:1px solid #d1d1d2;"));
    auto *buttonRow = plainLayout<QHBoxLayout>("horizontalLayout_7", w8);
    spacer(buttonRow, 296, QSizePolicy::Expanding);
    auto *commit = new QPushButton(QStringLiteral("提交"), w8);
    commit->setObjectName(QStringLiteral("pushButton_commit"));
    commit->setMinimumSize(101, 36);
    commit->setStyleSheet(
        QStringLiteral("QPushButton{font-size:12px;font-family:\"微软雅黑\";color:#ffffff;background:#53b969;"
                       "border-radius:2px;border:none;}\n"
                       "QPushButton:hover{background:#63c979;}\nQPushButton:pressed{background:#44ab52;}\n") +
        kDisabledRule);
    buttonRow->addWidget(commit);
    spacer(buttonRow, 9, QSizePolicy::Expanding);
    auto *cancel = new QPushButton(QStringLiteral("取消"), w8);
    cancel->setObjectName(QStringLiteral("pushButton_cancel"));
    cancel->setMinimumSize(101, 36);
    cancel->setStyleSheet(
        QStringLiteral("QPushButton{font-size:12px;font-family:\"微软雅黑\";color:#383d3b;background:#e7e7e9;"
                       "border-radius:2px;border:none;}\n"
                       "QPushButton:hover{background:#f3f3f3;}\nQPushButton:pressed{background:#dddddf;}\n") +
        kDisabledRule);
    buttonRow->addWidget(cancel);
    spacer(buttonRow, 8, QSizePolicy::Expanding);
    addColumn->addWidget(w8);
    chosenColumn->addWidget(add);
}

// Ceiling division: a 431-high viewport gives (431 + 34) / 35 = 13 rows, so the first fill builds
// 26; a partly shown last row counts as a whole one.
int BuildGroup::pageRows(const myTreeWidget *list) const
{
    // Rows the list shows at once; before the dialog is laid out, its
    // designed height.
    const int height = qMax(list->viewport()->height(), 431);
    return (height + kRowHeight - 1) / kRowHeight;
}

void BuildGroup::fillRows(myTreeItem *header, const FriendinfoList &friends, int &built, int wanted)
{
    // The target is capped at the list's size, so asking past the end builds only what remains; a
    // target at or below what is already built does nothing.
    const int target = qMin(friends.size(), wanted);
    if (m_filling || target <= built)
        return;
    // The flag makes any nested call, such as one reached through a scroll signal while rows are
    // being added, return without building, so no friend gets two rows.
    m_filling = true;
    header->beginFill();
    // built is the caller's counter, taken by reference, so the next call resumes at the first
    // friend without a row.
    for (; built < target; ++built) {
        const ClientProtocol::Friendinfo &f = friends.at(built);
        auto *row = new ClassSearchItem(f);
        // Each row's add signal reaches slot_AddGroupItem.
        connect(row, &ClassSearchItem::signal_AddGroupItem, this, &BuildGroup::slot_AddGroupItem);
        row->setItemInfo(rowText(f), f.icon);
        header->addWidget(row);
    }
    header->endFill();
    m_filling = false;
}

void BuildGroup::onListScrolled(myTreeWidget *list)
{
    // One handler serves both lists; it picks the header, source list and counter that belong to
    // the list that scrolled.
    const bool users = list == m_userList;
    myTreeItem *header = users ? m_friendHeader : m_findHeader;
    const FriendinfoList &friends = users ? m_friends : m_matches;
    int &built = users ? m_friendRowsBuilt : m_findRowsBuilt;
    // Nothing is built while the header is missing or closed, or once every friend has a row.
    if (!header || !header->isOpen() || built >= friends.size())
        return;
    const QScrollBar *bar = list->verticalScrollBar();
    // Rows are added only at the end of the range: with maximum 400 and page step 100, value 300
    // builds more and value 299 does not.
    if (bar->value() + bar->pageStep() < bar->maximum())
        return;
    // Asks for one page more than is built; with 26 built and 13 rows per page it asks for 39,
    // which fillRows caps at the list's size.
    fillRows(header, friends, built, built + pageRows(list));
}

void BuildGroup::slot_textChanged()
{
    const QString text = m_search->text();
    // Clearing the text shows the full list again; the results page keeps its old rows until the
    // next non-empty search.
    if (text.isEmpty()) {
        m_pages->setCurrentIndex(0);
        return;
    }
    m_pages->setCurrentIndex(1);
    // The header pointer is dropped before clearing, so a scroll signal raised while the old items
    // go finds no header and builds nothing.
    m_findHeader = nullptr;
    m_findRowsBuilt = 0;
    m_findList->clearTreeItems();
    m_matches.clear();
    // QString::contains is case-sensitive here; a friend matching on several fields is still added
    // only once, in the full list's order.
    for (const ClientProtocol::Friendinfo &f : qAsConst(m_friends)) {
        if (f.accid.contains(text) || f.nickname.contains(text) || f.remark.contains(text))
            m_matches.append(f);
    }
    // With no match the page shows a single label row as wide as the dialog, and m_findHeader
    // stays null so scrolling adds nothing.
    if (m_matches.isEmpty()) {
        auto *item = new QListWidgetItem(m_findList);
        item->setSizeHint(QSize(width(), 35));
        auto *none = new QLabel(QStringLiteral("没有找到该好友"));
        none->setObjectName(QStringLiteral("label_noFriend"));
        none->setAlignment(Qt::AlignCenter);
        m_findList->setItemWidget(item, none);
        return;
    }
    m_findHeader = new myTreeItem(new QListWidgetItem(m_findList), QPixmap(kArrow), QStringLiteral("好友"));
    // Results are built like the full list: two pages first, the rest as the list is scrolled.
    fillRows(m_findHeader, m_matches, m_findRowsBuilt, 2 * pageRows(m_findList));
    m_findHeader->slot_widgetItemShow();
    m_findList->addTreeItem(m_findHeader);
    m_findHeader->slot_adjustSize();
}

void BuildGroup::slot_clearLineEdit()
{
    // Clearing emits textChanged, so slot_textChanged switches back to page 0.
    m_search->clear();
}

// Does nothing: choosing a friend adds no one to the group.
void BuildGroup::slot_AddGroupItem(ClientProtocol::Friendinfo) {}

GroupSetting *BuildGroup::groupSetting() const
{
    // Null before the first "提交" and again once that window has been deleted, since QPointer
    // clears itself.
    return m_groupSetting.data();
}

void BuildGroup::slot_commit()
{
    // An earlier settings window is hidden at once and deleted later by the event loop, so only
    // the newest one stays on screen.
    if (m_groupSetting) {
        m_groupSetting->hide();
        m_groupSetting->deleteLater();
    }
    // With no parent the window is top-level and no Qt parent deletes it, which is why the
    // destructor does; application modality blocks input to the other windows while it is shown.
    m_groupSetting = new GroupSetting(nullptr);
    m_groupSetting->setWindowModality(Qt::ApplicationModal);
    m_groupSetting->show();
}

bool BuildGroup::eventFilter(QObject *watched, QEvent *event)
{
    // Adds no filtering of its own; every event goes to BaseDialog's filter.
    return BaseDialog::eventFilter(watched, event);
}
