/*
 * Builds one friend row in code: a fixed 304×60 layout of head image, two plain-text labels and
 * the unread checkbox, each given the object name the shared sheet selects on. The four menu
 * actions are made once per row and wired to its slots, and the context menu is rebuilt from them
 * on each right click. The remark popup is a parentless window that the row tracks through a
 * QPointer, replaces on each open and deletes with itself.
 */
#include "Form/FriendsItem.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "Chat/RemarkHint.h"
#include "CustomControls/RecPicToRound.h"
#include "UiShared/FormSession.h"
#include "UiShared/TextCut.h"
#include "CustomControls/DesktopCompositing.h"

namespace {

// Appended where TextCut shortens a name or a signature.
const QString kEllipsis = QStringLiteral("...");

QLabel *textLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // Longer texts are cut by TextCut before they are set, so they fit this fixed box.
    label->setFixedSize(153, 20);
    // Names and signatures come from peers: never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The selectors use the object names set in the constructor (label_icon, label_nick,
// label_signature, checkBox), so renaming any of those widgets drops its style.
QString FriendsItem::sharedStyleSheet()
{
    return QStringLiteral(
        "FriendsItem QLabel#label_icon{border-image: url(:/OverallControl/Resources/OverallControl/touxiang.png);"
        "border-radius:22px;}\n"
        "FriendsItem QLabel#label_nick{font-family:\"微软雅黑\";font-size:18px;color:#383b3d;}\n"
        "FriendsItem QLabel#label_signature{font-family:\"微软雅黑\";font-size:12px;color:rgb(138, 138, 138);}\n"
        "FriendsItem QCheckBox#checkBox::indicator{width:14px;height:12px;}\n"
        "FriendsItem QCheckBox#checkBox::indicator:unchecked"
        "{image:url(:/ClassHall/Resources/ClassHall/Collection_Y_defalut.png);}\n"
        "FriendsItem QCheckBox#checkBox::indicator:checked{image:url(:/BulidGroup/Resources/BuildGroup/red_dot.png);}\n");
}

FriendsItem::FriendsItem(const ClientProtocol::Friendinfo &info, QWidget *parent)
    : QWidget(parent)
    , m_info(info)
    , m_sendAction(new QAction(QStringLiteral("发送消息"), this))
    , m_deleteAction(new QAction(QStringLiteral("删除好友"), this))
    , m_remarkAction(new QAction(QStringLiteral("修改备注"), this))
    , m_reportAction(new QAction(QStringLiteral("举报"), this))
{
    setObjectName(QStringLiteral("FriendsItem"));
    resize(304, 60);
    // Resized and then fixed, so the row neither grows nor shrinks with the list that holds it.
    setFixedSize(304, 60);

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    auto *item = new QWidget(this);
    item->setObjectName(QStringLiteral("widget_iem"));
    item->setMinimumSize(0, 60);
    item->setMaximumSize(16777215, 60);
    grid->addWidget(item, 0, 0);

    auto *row = new QHBoxLayout(item);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    row->addSpacerItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_icon = new RecPicToRound(item);
    m_icon->setObjectName(QStringLiteral("label_icon"));
    m_icon->setFixedSize(44, 44);
    row->addWidget(m_icon);
    row->addSpacerItem(new QSpacerItem(10, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));

    auto *texts = new QWidget(item);
    texts->setObjectName(QStringLiteral("widget_2"));
    // As the form has it: the minimum is the larger.
    texts->setMinimumSize(200, 60);
    texts->setMaximumSize(153, 60);
    auto *column = new QVBoxLayout(texts);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    m_nick = textLabel("label_nick", texts);
    m_signature = textLabel("label_signature", texts);
    column->addWidget(m_nick);
    column->addWidget(m_signature);
    row->addWidget(texts);

    m_dot = new QCheckBox(item);
    m_dot->setObjectName(QStringLiteral("checkBox"));
    row->addWidget(m_dot);

    // The remark wins over the nickname whenever it is non-empty.
    showName(m_info.remark.isEmpty() ? m_info.nickname : m_info.remark);
    bool cut = false;
    // cut reports whether shorten dropped text; only then does the full signature go into the tool
    // tip.
    m_signature->setText(TextCut::shorten(m_info.signature, 11, 10, kEllipsis, &cut));
    if (cut)
        m_signature->setToolTip(m_info.signature);
    m_icon->setHeadImage(m_info.icon, m_info.accid);

    connect(m_deleteAction, &QAction::triggered, this, &FriendsItem::slot_deleteFriend);
    connect(m_sendAction, &QAction::triggered, this, &FriendsItem::slot_sendMsg);
    connect(m_remarkAction, &QAction::triggered, this, &FriendsItem::slot_changeRemarkPopFrom);
    connect(m_reportAction, &QAction::triggered, this, &FriendsItem::slot_report);
}

FriendsItem::~FriendsItem()
{
    // The popup has no parent, so the row owns it; if it is already gone the QPointer is null and
    // this deletes nullptr, which does nothing.
    delete m_remarkHint.data();
}

RemarkHint *FriendsItem::remarkPopup() const
{
    return m_remarkHint;
}

void FriendsItem::showName(const QString &name)
{
    bool cut = false;
    m_nick->setText(TextCut::shorten(name, 7, 8, kEllipsis, &cut));
    // A tool tip only while the name is cut, so that it never shows an old name.
    m_nick->setToolTip(cut ? name : QString());
}

void FriendsItem::activate()
{
    // Only the checkbox changes here; opening the chat is left to the receiver of the signal.
    if (m_dot->isChecked())
        m_dot->setChecked(false);
    emit signal_chatForm(m_info);
}

QMenu *FriendsItem::createContextMenu()
{
    // The menu has no parent and the caller deletes it; addAction does not take over the actions,
    // so they stay with the row and the menu can be rebuilt each time.
    auto *menu = new QMenu(nullptr);
    menu->setStyleSheet(QStringLiteral(
        "QMenu{border-image:url(:/Login/Backplane);border-width:1px;border-radius:2px;}"
        "QMenu::item{padding:0 25px 0 20px;border:none;color:#a0a1a0;}"
        "QMenu::item:disabled{padding:0 25px 0 20px;border:none;color:#a0a0a0;}"
        "QMenu::item:selected{background:#c1c0c1;color:#ffffff;}"));
    setTranslucentIfComposited(menu);
    menu->addAction(m_sendAction);
    menu->addAction(m_remarkAction);
    menu->addAction(m_deleteAction);
    menu->addAction(m_reportAction);
    return menu;
}

void FriendsItem::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepted so the event is not passed on to the parent.
    event->accept();
    const QPoint at = event->globalPos();
    QMenu *menu = createContextMenu();
    // "删除好友" lets the main window delete this row while the menu runs:
    // after exec nothing but the menu (no child of the row) is touched.
    menu->exec(at);
    delete menu;
}

void FriendsItem::mouseDoubleClickEvent(QMouseEvent *)
{
    activate();
}

void FriendsItem::enterEvent(QEvent *)
{
    // The hover colour is a sheet set on the row itself, and leaveEvent sets it back to
    // transparent.
    setStyleSheet(QStringLiteral("background:#e4e7eb;"));
}

void FriendsItem::leaveEvent(QEvent *)
{
    setStyleSheet(QStringLiteral("background:transparent;"));
}

void FriendsItem::slot_sendMsg()
{
    emit signal_chatForm(m_info);
}

void FriendsItem::slot_deleteFriend()
{
    // The receiver may delete this row: nothing after the emit.
    emit signal_deleteFriendItem(m_info);
}

void FriendsItem::slot_report() {}

void FriendsItem::slot_changeRemarkPopFrom()
{
    // Only one popup per row: an open one is hidden at once and freed when control returns to the
    // event loop.
    if (m_remarkHint) {
        m_remarkHint->hide();
        m_remarkHint->deleteLater();
    }
    auto *hint = new RemarkHint(m_info, nullptr);
    m_remarkHint = hint;
    const std::shared_ptr<UserSelf> self = formSession();
    // Placed from the main window position kept in the session: 10 pixels left of its x and 200
    // pixels below its y.
    hint->move(self->mainFormX() - 10, self->mainFormY() + 200);
    // The popup's confirmation comes back to slot_changeRemrk, which stores the new remark and
    // redraws the name.
    connect(hint, &RemarkHint::signal_sendchangeRemark, this, &FriendsItem::slot_changeRemrk);
    hint->show();
}

void FriendsItem::slot_receivedMsgRemind()
{
    // Shows the unread dot; activate and clearMsgRemind clear it.
    m_dot->setChecked(true);
}

void FriendsItem::clearMsgRemind()
{
    m_dot->setChecked(false);
}

void FriendsItem::slot_changeRemrk(ClientProtocol::Friendinfo, QString remark)
{
    // Stored first, so a remark popup opened later starts from the new remark.
    m_info.remark = remark;
    if (remark.isEmpty()) {
        m_nick->setText(m_info.nickname);
        m_nick->setToolTip(QString());
        return;
    }
    showName(remark);
}

void FriendsItem::downloadFriendIcon(const QString &url)
{
    // The same picture call as in the constructor, with the cache kind and the folder given
    // explicitly.
    m_icon->setHeadImage(url, m_info.accid, HeadImageCache::User, QStringLiteral("FriendIcon"));
}
