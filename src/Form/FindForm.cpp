/*
 * Builds the find dialog in code. A top bar holds the person and group check boxes, a search box
 * and a cancel button. Below it, a stacked widget has five pages whose indices the slots switch
 * between: 0 idle, 1 person card, 2 group card, 3 waiting, 4 not found. A person search records
 * the account and asks QXUserManager for its name card online. The answer comes back through
 * UserCallback's signal and fills page 1 only if it matches that account. The card's add button
 * opens one AddFriend dialog at a time, held in m_addFriend and deleted with this dialog.
 */
#include "Form/FindForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Common/CrossThread.h"
#include "CustomControls/RecPicToRound.h"
#include "Form/AddFriend.h"
#include "UiShared/FormSession.h"
#include "IMtool/callback/user_callback.h"
#include "IMtool/module/nim_client_friend.h"
#include "IMtool/module/nim_client_user.h"
#include "platform/nim/NimFriendDef.h"
#include "platform/nim/NimUserDef.h"

using nim_varorudez::QXFriendManager;
using nim_varorudez::QXUserManager;
using nim_varorudez::UserCallback;

namespace {

// The same value as Qt's QWIDGETSIZE_MAX, used as a maximum size that sets no limit.
const int kMax = 16777215;

// Without a max, the widget is fixed at min, e.g. box("x", p, QSize(198, 198)) is always 198 by
// 198.
QWidget *box(const char *name, QWidget *parent, QSize min, QSize max = QSize())
{
    auto *w = new QWidget(parent);
    w->setObjectName(QLatin1String(name));
    w->setMinimumSize(min);
    w->setMaximumSize(max.isValid() ? max : min);
    return w;
}

// Constructing the layout with w installs it as w's layout. Spacing and one margin for all four
// sides both default to 0.
template <typename Layout>
Layout *layoutOn(QWidget *w, int spacing = 0, int margins = 0)
{
    auto *l = new Layout(w);
    l->setSpacing(spacing);
    l->setContentsMargins(margins, margins, margins, margins);
    return l;
}

// The spacer is owned by whichever layout it is added to.
QSpacerItem *spacer(int w, int h, QSizePolicy::Policy hp, QSizePolicy::Policy vp)
{
    return new QSpacerItem(w, h, hp, vp);
}

// Same size rule as box: no max fixes the label at min.
QLabel *label(const char *name, const QString &text, QWidget *parent, QSize min, QSize max = QSize())
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setMinimumSize(min);
    l->setMaximumSize(max.isValid() ? max : min);
    // Names and signatures come from other users: plain text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Fragments placed inside a QToolButton{...} or QPushButton{...} rule through arg. kDisabledRule
// is appended after a button's own rules.
const char kRoundButton[] = "border-radius:13px;image:url(:/MsgVerify/Resources/MsgVerify/closed.png);";
const char kDisabledRule[] =
    "QPushButton:disable{font-family:\"微软雅黑\";font-size:12px;color:#999999;border:1px solid #c0c1c0;"
    "border-radius:4px;}";
// The person card's add button uses the red style and the group card's uses the green one.
const char kRedButton[] =
    "QPushButton{font-family:\"微软雅黑\";font-size:12px;color:#ffffff;border-radius:2px;background:#b72712;}"
    "QPushButton:hover{background:#d33e29;}QPushButton:pressed{background:#aa2511;}";
const char kGreenButton[] =
    "QPushButton{font-family:\"微软雅黑\";font-size:12px;color:#ffffff;border-radius:2px;background:#53b969;}"
    "QPushButton:hover{background:#63c979;}QPushButton:pressed{background:#44ab52;}";

} // namespace

FindForm::FindForm(QWidget *parent)
    : BaseDialog(parent)
{
    setObjectName(QStringLiteral("FindForm"));
    resize(853, 583);
    setWindowIcon(QIcon(QStringLiteral(":/Login/Resources/Login/Login_logo.png")));
    setWindowTitle(QStringLiteral("查找界面"));

    // A zero-margin grid lets widget_total fill the dialog; everything else hangs from
    // widget_total.
    auto *grid = layoutOn<QGridLayout>(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    QWidget *total = box("widget_total", this, QSize(835, 565), QSize(kMax, kMax));
    grid->addWidget(total, 0, 0);
    auto *column = layoutOn<QVBoxLayout>(total);
    column->setObjectName(QStringLiteral("verticalLayout"));

    // The top bar: person/group choice, the search box, the close button.
    QWidget *top = box("widget_top", total, QSize(835, 63), QSize(kMax, 63));
    top->setStyleSheet(QStringLiteral(
        "QWidget#widget_top{font-family:\"微软雅黑\";font-size:12px;"
        "background:qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(246, 246, 247), stop:1 rgb(240, 240, 241));"
        "border-top-left-radius:2px;border-top-right-radius:2px;border:1px solid #d1d1d2;}"));
    // top has no layout, so this one-pixel line at y 1 and the bar at y 2 keep the positions set
    // here.
    auto *line = new QFrame(top);
    line->setObjectName(QStringLiteral("line"));
    line->setGeometry(1, 1, 833, 1);
    line->setMinimumSize(833, 1);
    line->setMaximumSize(kMax, 1);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setStyleSheet(QStringLiteral("background:#ffffff;\nborder:none;"));
    QWidget *bar = box("widget_2", top, QSize(853, 61), QSize(kMax, 61));
    bar->setGeometry(0, 2, 853, 61);
    auto *barRow = layoutOn<QHBoxLayout>(bar);
    barRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    // Fixed spacers keep the bar's gaps constant: 40 before the person box, 25 and 30 around the
    // group box, 357 before cancel and 15 after it.
    barRow->addSpacerItem(spacer(40, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_findPerson = new QCheckBox(bar);
    m_findPerson->setObjectName(QStringLiteral("checkBox_findPerson"));
    m_findPerson->setFixedSize(22, 23);
    m_findPerson->setStyleSheet(QStringLiteral(
        "QCheckBox::indicator{width:22px;height:23px;}"
        "QCheckBox::indicator:unchecked{image:url(:/Find/Resources/Find/search_person_default.png);}"
        "QCheckBox::indicator:unchecked:hover{image:url(:/Find/Resources/Find/search_person_hover.png);}"
        "QCheckBox::indicator:checked{image:url(:/Find/Resources/Find/search_person_pressed.png);}"
        "QCheckBox::indicator:checked:hover{image:url(:/Find/Resources/Find/search_person_hover.png);}"));
    barRow->addWidget(m_findPerson);
    barRow->addSpacerItem(spacer(25, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_findGroup = new QCheckBox(bar);
    m_findGroup->setObjectName(QStringLiteral("checkBox_findGroup"));
    m_findGroup->setFixedSize(31, 23);
    // Of the group box's pictures only the default one exists.
    m_findGroup->setStyleSheet(QStringLiteral(
        "QCheckBox::indicator{width:31px;height:23px;}"
        "QCheckBox::indicator{image:url(:/Find/Resources/Find/search_group_default.png);}"));
    barRow->addWidget(m_findGroup);
    barRow->addSpacerItem(spacer(30, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    // With no max given, the search box is fixed at 245 by 30. Inside it sit the text field, the
    // clear button and the search button.
    QWidget *searchBox = box("widget_5", bar, QSize(245, 30));
    searchBox->setStyleSheet(QStringLiteral("background:#ffffff;\nborder-radius:15px;"));
    auto *searchRow = layoutOn<QHBoxLayout>(searchBox);
    searchRow->setObjectName(QStringLiteral("horizontalLayout_3"));
    searchRow->addSpacerItem(spacer(12, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("lineEdit_search"));
    m_search->setMinimumSize(140, 30);
    m_search->setStyleSheet(QStringLiteral("font-family:\"微软雅黑\";font-size:12px;border-radius:0px;color:#b4b4b3;"));
    searchRow->addWidget(m_search);
    m_clear = new QToolButton(searchBox);
    m_clear->setObjectName(QStringLiteral("toolButton_clear"));
    m_clear->setFixedSize(26, 26);
    m_clear->setStyleSheet(QStringLiteral("QToolButton{%1}QToolButton:hover{background:rgba(0,0,0,8);}"
                                          "QToolButton:pressed{background:rgba(0,0,0,13);}")
                               .arg(QLatin1String(kRoundButton)));
    searchRow->addWidget(m_clear);
    m_searchButton = new QToolButton(searchBox);
    m_searchButton->setObjectName(QStringLiteral("toolButton_search"));
    m_searchButton->setMinimumSize(30, 30);
    m_searchButton->setMaximumSize(30, kMax);
    m_searchButton->setStyleSheet(QStringLiteral(
        "QToolButton\n{\n\tborder:none;\n\t\n\timage: url(:/Find/Resources/Find/search_default.png);\n}\n"
        "QToolButton::hover\n{\n\tborder:none;\n\timage: url(:/Find/Resources/Find/search_hover.png);\n}\n"
        "QToolButton::pressed\n{\n\tborder:none;\n\timage: url(:/Find/Resources/Find/search_pressed.png);\n}"));
    searchRow->addWidget(m_searchButton);
    barRow->addWidget(searchBox);
    barRow->addSpacerItem(spacer(357, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    auto *cancel = new QPushButton(bar);
    cancel->setObjectName(QStringLiteral("pushButton_cancel"));
    cancel->setMinimumSize(26, 26);
    // Focused push buttons take Enter and Return themselves and are clicked;
    // only elsewhere do the keys search.
    cancel->setAutoDefault(true);
    cancel->setStyleSheet(QStringLiteral("QPushButton{%1}QPushButton:hover{background:rgba(0,0,0,8);}"
                                         "QPushButton:pressed{background:rgba(0,0,0,13);}%2")
                              .arg(QLatin1String(kRoundButton), QLatin1String(kDisabledRule)));
    barRow->addWidget(cancel);
    barRow->addSpacerItem(spacer(15, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    column->addWidget(top);

    // The lower part holds the stacked pages and draws the side and bottom borders that the top
    // bar's border leaves open.
    QWidget *lower = box("widget", total, QSize(835, 502), QSize(kMax, kMax));
    lower->setStyleSheet(QStringLiteral(
        "QWidget{font-family:\"微软雅黑\";font-size:12px;background:#fdfdfd;border-bottom-left-radius:2px;"
        "border-bottom-right-radius:2px;border-left:1px solid #d1d1d2;border-right:1px solid #d1d1d2;"
        "border-bottom:1px solid #d1d1d2;}"));
    auto *lowerGrid = layoutOn<QGridLayout>(lower);
    lowerGrid->setObjectName(QStringLiteral("gridLayout_2"));
    m_pages = new QStackedWidget(lower);
    m_pages->setObjectName(QStringLiteral("stackedWidget"));
    m_pages->setMinimumSize(835, 502);
    m_pages->setStyleSheet(QStringLiteral("background:#fdfdfd;"));
    lowerGrid->addWidget(m_pages, 0, 0);
    column->addWidget(lower);

    // Each page is a wrapper with a grid holding a content widget at least 833 by 501, and the
    // lambda returns that content. Pages are added to m_pages in call order, which is what gives
    // the indices 0 to 4 used by setCurrentIndex.
    auto page = [this](const char *pageName, const char *contentName, int minHeight) {
        QWidget *p = box(pageName, m_pages, QSize(833, minHeight), QSize(kMax, kMax));
        auto *l = layoutOn<QGridLayout>(p);
        QWidget *content = box(contentName, p, QSize(833, 501), QSize(kMax, kMax));
        content->setStyleSheet(QStringLiteral("border:none;"));
        l->addWidget(content, 0, 0);
        m_pages->addWidget(p);
        return content;
    };
    // Expanding spacers on both sides keep the child centred; left and right are only the spacers'
    // size hints.
    auto centred = [](QWidget *row, QWidget *child, int left, int right) {
        auto *l = layoutOn<QHBoxLayout>(row);
        l->addSpacerItem(spacer(left, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        l->addWidget(child);
        l->addSpacerItem(spacer(right, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    };

    // 0: idle.
    {
        QWidget *c = page("page_default", "widget_default", 501);
        auto *l = layoutOn<QVBoxLayout>(c);
        l->addSpacerItem(spacer(20, 103, QSizePolicy::Minimum, QSizePolicy::Fixed));
        QWidget *icon = box("widget_icon", c, QSize(833, 152), QSize(kMax, 152));
        icon->setStyleSheet(QStringLiteral("border:none;"));
        QLabel *picture = label("label", QString(), icon, QSize(150, 152));
        picture->setStyleSheet(QStringLiteral("image:url(:/Find/Resources/Find/ready_to_search.png);"));
        centred(icon, picture, 340, 337);
        l->addWidget(icon);
        l->addSpacerItem(spacer(20, 24, QSizePolicy::Minimum, QSizePolicy::Fixed));
        QWidget *hint = box("widget_hint", c, QSize(833, 20), QSize(kMax, 20));
        hint->setStyleSheet(QStringLiteral("border:none;"));
        QLabel *text = label("label_2", QStringLiteral("快来寻找你的学习伙伴吧！"), hint, QSize(204, 20));
        text->setStyleSheet(QStringLiteral("font-size:16px;color:#a0a0a0;"));
        centred(hint, text, 316, 307);
        l->addWidget(hint);
        l->addSpacerItem(spacer(20, 193, QSizePolicy::Minimum, QSizePolicy::Expanding));
    }
    // 1: the person's card.
    {
        QWidget *c = page("page_findPerson", "widget_findPerson", 51);
        auto *l = layoutOn<QGridLayout>(c, 6, 11);
        // buildCard returns a parentless card, so it is reparented into the page before going into
        // the grid. It spans row 1, columns 1 and 2.
        m_personCard = buildCard(0, QStringLiteral("加好友"), kRedButton);
        m_personCard->setParent(c);
        l->addWidget(m_personCard, 1, 1, 1, 2);
        l->addItem(spacer(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed), 0, 2);
        l->addItem(spacer(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 0);
        // The expanding spacers to the right and below push the card to the top-left, 20 pixels in
        // from the fixed spacers.
        l->addItem(spacer(502, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 3);
        l->addItem(spacer(20, 247, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 2);
    }
    // 2: a group's card.
    {
        QWidget *c = page("page_findGroup", "widget_findGroup", 501);
        auto *l = layoutOn<QGridLayout>(c, 6, 11);
        l->addItem(spacer(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed), 0, 1);
        l->addItem(spacer(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 0);
        // The group card gets the same spacers as the person card but takes one cell.
        m_groupCard = buildCard(1, QStringLiteral("加群"), kGreenButton);
        m_groupCard->setParent(c);
        l->addWidget(m_groupCard, 1, 1);
        l->addItem(spacer(579, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
        l->addItem(spacer(20, 247, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 1);
    }
    // 3: waiting.
    {
        QWidget *c = page("page_waiting", "widget_waiting", 501);
        auto *l = layoutOn<QVBoxLayout>(c);
        l->addSpacerItem(spacer(20, 197, QSizePolicy::Minimum, QSizePolicy::Expanding));
        QWidget *row = box("widget_3", c, QSize(833, 20), QSize(kMax, 20));
        auto *r = layoutOn<QHBoxLayout>(row);
        r->addSpacerItem(spacer(341, 17, QSizePolicy::Expanding, QSizePolicy::Minimum));
        // An empty 20 by 20 label sits left of the waiting text.
        r->addWidget(label("label_3", QString(), row, QSize(20, 20)));
        QLabel *wait = label("label_4", QStringLiteral("正在查找，请稍后......"), row, QSize(125, 20));
        wait->setStyleSheet(QStringLiteral("font-size:12px;color:#383d3b;"));
        r->addWidget(wait);
        r->addSpacerItem(spacer(341, 17, QSizePolicy::Expanding, QSizePolicy::Minimum));
        l->addWidget(row);
        l->addSpacerItem(spacer(20, 278, QSizePolicy::Minimum, QSizePolicy::Expanding));
    }
    // 4: not found.
    {
        QWidget *c = page("page_none", "widget_none", 501);
        auto *l = layoutOn<QVBoxLayout>(c);
        l->addSpacerItem(spacer(20, 130, QSizePolicy::Minimum, QSizePolicy::Fixed));
        QWidget *row = box("widget_6", c, QSize(833, 143), QSize(kMax, 143));
        QLabel *none = label("label_none", QString(), row, QSize(205, 143));
        none->setStyleSheet(QStringLiteral("image:url(:/Find/Resources/Find/404.png);"));
        centred(row, none, 311, 311);
        l->addWidget(row);
        l->addSpacerItem(spacer(20, 30, QSizePolicy::Minimum, QSizePolicy::Fixed));
        QWidget *textRow = box("widget_7", c, QSize(833, 30), QSize(kMax, 30));
        auto *r = layoutOn<QHBoxLayout>(textRow);
        r->addSpacerItem(spacer(288, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        QLabel *mark = label("label_5", QString(), textRow, QSize(30, 30), QSize(kMax, kMax));
        mark->setStyleSheet(QStringLiteral("image:url(:/Find/Resources/Find/not_found.png);"));
        r->addWidget(mark);
        r->addSpacerItem(spacer(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        // A zero minimum and no limit let this label take the text's width between the expanding
        // spacers.
        QLabel *sorry = label("label_6", QStringLiteral("抱歉，您搜索的人可能在火星"), textRow, QSize(0, 0),
                              QSize(kMax, kMax));
        sorry->setStyleSheet(QStringLiteral("font-size:16px;color:#a0a0a0;"));
        r->addWidget(sorry);
        r->addSpacerItem(spacer(278, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        l->addWidget(textRow);
        l->addSpacerItem(spacer(20, 159, QSizePolicy::Minimum, QSizePolicy::Expanding));
    }
    m_pages->setCurrentIndex(0);

    // A person search is the starting choice.
    m_findPerson->setChecked(true);
    m_pages->setCurrentIndex(0);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    m_clear->hide();
    m_search->setPlaceholderText(QStringLiteral("输入账号、昵称、QX号查找"));
    connect(m_clear, &QToolButton::clicked, this, &FindForm::slot_closeSearchText);
    connect(m_searchButton, &QToolButton::clicked, this, &FindForm::slot_findItem);
    connect(m_findPerson, &QCheckBox::clicked, this, &FindForm::OnlyCheckedPerson);
    connect(m_findGroup, &QCheckBox::clicked, this, &FindForm::OnlyCheckedGourp);
    // Name-card answers arrive through this signal, including answers to requests made elsewhere;
    // slot_FindFriendCardCallBack filters them.
    CrossThread::connect(UserCallback::GetInstance(), &UserCallback::signal_GetUserNameCardOnceCallBack, this,
                         &FindForm::slot_FindFriendCardCallBack);
    // Both cards stay hidden until a search fills one.
    m_personCard->hide();
    m_groupCard->hide();
    // eventFilter passes every event on to QDialog unchanged.
    m_search->installEventFilter(this);
    m_search->setFocus();
    // With the group box hidden, only a person search can be chosen from the bar.
    m_findGroup->hide();
}

FindForm::~FindForm()
{
    // The AddFriend dialog has no parent, so no parent deletes it. QPointer is null if it is
    // already gone, and deleting null does nothing.
    delete m_addFriend.data();
}

AddFriend *FindForm::addFriendDialog() const
{
    // Null before the first add-friend click, or after the dialog has been deleted.
    return m_addFriend;
}

// n must be 0 (person) or 1 (group). It picks both the row of object names and which member
// pointers are set at the end.
QWidget *FindForm::buildCard(int n, const QString &addText, const char *addStyle)
{
    // The person's card and the group's card are built alike; their object
    // names differ by a number.
    static const char *const kNames[2][9] = {
        {"widget_item", "widget_icon_3", "label_icon", "widget_id_2", "label_9", "widget_nick_2", "label_10",
         "widget_button_2", "pushButton_add_2"},
        {"widget_item_2", "widget_icon_4", "label_icon_2", "widget_id_3", "label_11", "widget_nick_3", "label_12",
         "widget_button_3", "pushButton_add_3"}};
    const char *const *names = kNames[n];
    // The card is created parentless and fixed at 198 by 198; the caller reparents it.
    QWidget *card = box(names[0], nullptr, QSize(198, 198));
    card->setStyleSheet(QStringLiteral("background:#f4f4f3;"));
    auto *l = layoutOn<QVBoxLayout>(card);

    QWidget *iconRow = box(names[1], card, QSize(198, 90));
    auto *icon = new RecPicToRound(iconRow);
    icon->setObjectName(QLatin1String(names[2]));
    icon->setFixedSize(60, 60);
    icon->setStyleSheet(QStringLiteral(
        "\n\tborder-radius:30px;\n\tborder-image: url(:/MsgVerify/Resources/MsgVerify/touxiang_small.png);"));
    auto *iconLayout = layoutOn<QHBoxLayout>(iconRow);
    iconLayout->addSpacerItem(spacer(66, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    iconLayout->addWidget(icon);
    iconLayout->addSpacerItem(spacer(66, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    l->addWidget(iconRow);

    // The first row, for the name, uses 14px text and the second, for the signature, 12px. Both
    // labels show placeholder text until a search fills them.
    auto textRow = [&](const char *rowName, const char *labelName, int fontPx) {
        QWidget *row = box(rowName, card, QSize(198, 30));
        row->setStyleSheet(QStringLiteral("border:none;font-family:\"微软雅黑\";font-size:%1px;color:#383d3b;")
                               .arg(fontPx));
        QLabel *text = label(labelName, QStringLiteral("TextLabel"), row, QSize(148, 30));
        text->setAlignment(Qt::AlignCenter);
        auto *r = layoutOn<QHBoxLayout>(row);
        r->addSpacerItem(spacer(22, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        r->addWidget(text);
        r->addSpacerItem(spacer(22, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        l->addWidget(row);
        return text;
    };
    QLabel *first = textRow(names[3], names[4], 14);
    QLabel *second = textRow(names[5], names[6], 12);

    QWidget *buttonRow = box(names[7], card, QSize(198, 30));
    buttonRow->setStyleSheet(QStringLiteral("border:none;font-family:\"微软雅黑\";font-size:14px;color:#383d3b;"));
    auto *add = new QPushButton(addText, buttonRow);
    add->setObjectName(QLatin1String(names[8]));
    add->setFixedSize(105, 30);
    // autoDefault lets Enter or Return click the add button while it has focus, rather than
    // reaching keyPressEvent.
    add->setAutoDefault(true);
    add->setStyleSheet(QLatin1String(addStyle) + QLatin1String(kDisabledRule));
    auto *b = layoutOn<QHBoxLayout>(buttonRow);
    b->addSpacerItem(spacer(44, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    b->addWidget(add);
    b->addSpacerItem(spacer(43, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    l->addWidget(buttonRow);
    l->addSpacerItem(spacer(20, 15, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Callers reach the card's parts through these members: slot_FindFriendCardCallBack fills the
    // person ones and slot_findItem clears the group ones.
    if (n == 0) {
        m_personIcon = icon;
        m_personName = first;
        m_personSign = second;
        m_addPerson = add;
    } else {
        m_groupIcon = icon;
        m_groupName = first;
        m_groupSign = second;
        m_addGroup = add;
    }
    return card;
}

void FindForm::slot_closeSearchText()
{
    // The search field is emptied and the search button shown again; the current page does not
    // change.
    m_clear->hide();
    m_search->clear();
    m_searchButton->show();
}

void FindForm::slot_findItem()
{
    // Cards from the last search disappear at once. A person search leaves the current page
    // showing until an answer arrives.
    m_personCard->hide();
    m_groupCard->hide();
    // As typed: the text is an IM account, and " 100003" is another one.
    const QString text = m_search->text();
    // The two branches are independent; OnlyCheckedPerson and OnlyCheckedGourp keep only one box
    // checked.
    if (m_findPerson->isChecked()) {
        // A new search overwrites the recorded account. If "a" is searched and then "b" before a's
        // answer arrives, the answer for "a" is later dropped.
        m_asked = true;
        m_askedAccount = text.toUtf8().toStdString();
        QXUserManager::GetUserNameCardOnline(m_askedAccount);
    }
    if (m_findGroup->isChecked()) {
        // The group card is cleared to an empty picture and empty text. UniqueConnection keeps
        // repeated searches from stacking click connections.
        if (m_groupFound) {
            m_pages->setCurrentIndex(2);
            m_groupIcon->setHeadImage(QString(), QString());
            m_groupName->setText(QString());
            m_groupSign->setText(QString());
            m_group.name.clear();
            m_group.brief.clear();
            m_groupCard->show();
            connect(m_addGroup, &QPushButton::clicked, this, &FindForm::slot_showAddGroup, Qt::UniqueConnection);
        } else {
            m_pages->setCurrentIndex(4);
        }
    }
}

void FindForm::slot_FindFriendCardCallBack(const std::list<nim::UserNameCard> &cards)
{
    // An empty list switches to the not-found page before the m_asked check.
    if (cards.empty()) {
        m_pages->setCurrentIndex(4);
        return;
    }
    // Single cards are asked for by other windows too: only the answer for
    // the account this window asked about is shown.
    if (!m_asked)
        return;
    const nim::UserNameCard *found = nullptr;
    // Only an exact account match counts. With no match, nothing changes and the current page
    // stays.
    for (const nim::UserNameCard &card : cards) {
        if (card.accid() == m_askedAccount) {
            found = &card;
            break;
        }
    }
    if (!found)
        return;
    m_pages->setCurrentIndex(1);
    // m_person keeps the shown card's account and nickname for slot_showAddFriend.
    m_person.accid = QString::fromStdString(found->accid());
    m_personIcon->setHeadImage(QString::fromStdString(found->icon()), m_person.accid);
    m_person.nickname = QString::fromStdString(found->name());
    m_personName->setText(m_person.nickname);
    m_person.signature = QString::fromStdString(found->sign());
    m_personSign->setText(m_person.signature);
    m_personCard->show();
    // Nobody befriends himself.
    m_addPerson->setVisible(m_person.accid != formSession()->idText());
    // UniqueConnection makes one click open one dialog, however many answers have filled the card.
    connect(m_addPerson, &QPushButton::clicked, this, &FindForm::slot_showAddFriend, Qt::UniqueConnection);
}

void FindForm::slot_showAddFriend()
{
    // The same two conditions are checked again here, so the dialog never opens for an empty
    // account or for the user's own.
    if (m_person.accid.isEmpty() || m_person.accid == formSession()->idText())
        return;
    m_pages->setCurrentIndex(0);
    if (m_addFriend) {
        m_addFriend->hide();
        // The old dialog is hidden now and deleted once control returns to the event loop;
        // m_addFriend then points to the new one.
        m_addFriend->deleteLater();
    }
    auto *dialog = new AddFriend(m_person.nickname, m_person.accid, nullptr);
    m_addFriend = dialog;
    // A profile held for the account is passed to the dialog through setIsFriend; without one the
    // dialog keeps its own defaults.
    if (const std::optional<nim::FriendProfile> profile =
            QXFriendManager::FindFriendProfile(m_person.accid.toUtf8().toStdString()))
        dialog->setIsFriend(*profile);
    dialog->show();
}

void FindForm::slot_showAddGroup() {}

void FindForm::OnlyCheckedPerson()
{
    // A click on the already-checked box unchecks it, so it is checked again here: one box always
    // stays checked.
    m_findPerson->setChecked(true);
    if (m_findGroup->isChecked())
        m_findGroup->setChecked(false);
}

void FindForm::OnlyCheckedGourp()
{
    m_findGroup->setChecked(true);
    if (m_findPerson->isChecked())
        m_findPerson->setChecked(false);
}

bool FindForm::eventFilter(QObject *watched, QEvent *event)
{
    return QDialog::eventFilter(watched, event);
}

void FindForm::keyPressEvent(QKeyEvent *event)
{
    // Enter from either the main keys or the keypad searches as the search button does. The event
    // is not passed on, so QDialog's default-button handling never sees it.
    if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return) {
        slot_findItem();
        return;
    }
    // Escape closes (hides) the search, unlike other frameless dialogs.
    QDialog::keyPressEvent(event);
}
