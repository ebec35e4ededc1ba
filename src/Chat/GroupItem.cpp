/*
 * Builds one row of a group list and handles its mouse, menu and icon work. The constructor lays
 * out the icon, two text labels, a check box and a button, copies part of the incoming record into
 * m_info, and fills m_actions with either the owner's or a member's set. Each right click builds a
 * fresh menu from m_actions through createContextMenu; a double click and the send action both
 * emit m_info. downloadIcon hands the fetch to HeadImageCache, and if the row still exists,
 * storeIcon decodes, scales and saves the picture, and shows it only once it is saved.
 */
#include "Chat/GroupItem.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QSaveFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "CustomControls/RecPicToRound.h"
#include "UiShared/FormSession.h"
#include "UiShared/TextCut.h"
#include "CustomControls/DesktopCompositing.h"

namespace {

const QString kEllipsis = QStringLiteral("...");

// The 153-pixel width matches the fixed width of the text column, so both labels fill it exactly;
// two 20-pixel rows sit inside its 60-pixel height.
QLabel *textLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFixedSize(153, 20);
    label->setStyleSheet(QStringLiteral("font-size:12px;color:#383b3d;font-family:\"微软雅黑\";"));
    // Group names come from other users: never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

GroupItem::GroupItem(ClientProtocol::Groupinfo info, QWidget *parent)
    : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("GroupItem"));
    resize(296, 60);
    setWindowTitle(QStringLiteral("GroupItem"));

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    auto *item = new QWidget(this);
    item->setObjectName(QStringLiteral("widget_iem"));
    // Equal minimum and maximum heights pin the row at 60 pixels, while 16777215 (Qt's largest
    // widget size) leaves the width free.
    item->setMinimumSize(0, 60);
    item->setMaximumSize(16777215, 60);
    grid->addWidget(item, 0, 0);

    auto *row = new QHBoxLayout(item);
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 12);
    row->addSpacerItem(new QSpacerItem(28, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    row->addSpacerItem(new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Fixed));
    m_icon = new RecPicToRound(item);
    m_icon->setObjectName(QStringLiteral("label_icon"));
    m_icon->setMinimumSize(45, 45);
    m_icon->setMaximumSize(45, 31);
    m_icon->setStyleSheet(QStringLiteral(
        "border-radius:22px;\nborder-image: url(:/OverallControl/Resources/OverallControl/touxiang.png);"));
    row->addWidget(m_icon);
    row->addSpacerItem(new QSpacerItem(16, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));

    auto *texts = new QWidget(item);
    texts->setObjectName(QStringLiteral("widget_2"));
    texts->setFixedSize(153, 60);
    auto *column = new QVBoxLayout(texts);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    m_name = textLabel("label_groupName", texts);
    m_brief = textLabel("label_groupSignature", texts);
    m_name->setText(QStringLiteral("群名"));
    m_brief->setText(QStringLiteral("web前端"));
    column->addWidget(m_name);
    column->addWidget(m_brief);
    row->addWidget(texts);

    m_checkBox = new QCheckBox(item);
    m_checkBox->setObjectName(QStringLiteral("checkBox"));
    m_checkBox->setStyleSheet(QStringLiteral(
        "QCheckBox::indicator{width:14px;height:12px;}\n"
        "QCheckBox::indicator:unchecked{image:url(:/ClassHall/Resources/ClassHall/Collection_Y_defalut.png);}\n"
        "QCheckBox::indicator:checked{image:url(:/BulidGroup/Resources/BuildGroup/red_dot.png);}"));
    row->addWidget(m_checkBox);

    m_toolButton = new QToolButton(item);
    m_toolButton->setObjectName(QStringLiteral("toolButton"));
    m_toolButton->setFixedSize(34, 60);
    m_toolButton->setCheckable(true);
    // Its arrow images are not compiled in: a plain block.
    m_toolButton->setStyleSheet(QStringLiteral("QToolButton{background:#bef88e;border:none;}"));
    row->addWidget(m_toolButton);

    // Only these four fields are copied, so the record later emitted by signal_groupChatForm does
    // not carry ownerId or any other field of info.
    m_info.name = info.name;
    m_info.field0 = info.field0;
    m_info.brief = info.brief;
    m_info.iconKey = info.iconKey;

    // The tooltip holds the full text only when shorten reports that it cut the text, so a name
    // that fits shows no tooltip.
    bool cut = false;
    m_name->setText(TextCut::shorten(info.name, 8, 8, kEllipsis, &cut));
    m_name->setToolTip(cut ? info.name : QString());
    m_brief->setText(TextCut::shorten(info.brief, 11, 10, kEllipsis, &cut));
    m_brief->setToolTip(cut ? info.brief : QString());

    // The comparison is between strings, so ownerId must be plain decimal: id 42 matches "42" but
    // not "042" or " 42". It runs once, so a later change of the signed-in user does not change
    // the menu.
    if (QString::number(formSession()->id()) == info.ownerId) {
        // The owner gets five actions and a member gets four; both sets begin with the send action
        // and end with the reminder action.
        addAction(QStringLiteral("发送群消息"), &GroupItem::slot_sendMsg);
        addAction(QStringLiteral("邀请群成员"), &GroupItem::slot_InviteMember);
        addAction(QStringLiteral("群设置"), &GroupItem::slot_GroupSetting);
        addAction(QStringLiteral("解散该群"), &GroupItem::slot_DissolveGroup);
        addAction(QStringLiteral("屏蔽消息闪烁提醒"), &GroupItem::slot_ShieldMsgeRemind);
    } else {
        addAction(QStringLiteral("发送群消息"), &GroupItem::slot_sendMsg);
        addAction(QStringLiteral("查看群设置"), &GroupItem::slot_CheckGroupSetting);
        addAction(QStringLiteral("退出该群"), &GroupItem::slot_ExitGroup);
        addAction(QStringLiteral("屏蔽消息闪烁提醒"), &GroupItem::slot_ShieldMsgeRemind);
    }
}

GroupItem::~GroupItem() = default;

// Each action is parented to the row, so it outlives every menu it is shown in; appending keeps
// the order the constructor used.
QAction *GroupItem::addAction(const QString &text, void (GroupItem::*slot)())
{
    auto *action = new QAction(text, this);
    connect(action, &QAction::triggered, this, slot);
    m_actions.append(action);
    return action;
}

QMenu *GroupItem::createContextMenu()
{
    // The menu has no parent, so it is not freed with the row. QMenu does not take ownership of
    // added actions, so deleting the menu leaves m_actions intact.
    auto *menu = new QMenu(nullptr);
    menu->setStyleSheet(QStringLiteral(
        "border-image:url(:/Login/Backplane);border-width:1px; border-radius:2px;}\t\t"
        "QMenu::item{padding: 0px 25px 0px 20px;border:none;color:#a0a1a0;}\t\t"
        "QMenu::item::disabled{padding: 0px 25px 0px 20px;border:none;color:#a0a0a0;}\t\t"
        "QMenu::item:selected{border-color:none;background:#c1c0c1;color:#ffffff;}"));
    setTranslucentIfComposited(menu);
    for (QAction *action : qAsConst(m_actions))
        menu->addAction(action);
    return menu;
}

void GroupItem::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepting the event keeps the right click from also reaching the parent list.
    event->accept();
    const QPoint at = event->globalPos();
    QMenu *menu = createContextMenu();
    // exec blocks until the menu closes, so a chosen action's slot has already run before the menu
    // is deleted.
    menu->exec(at);
    delete menu;
}

void GroupItem::mouseDoubleClickEvent(QMouseEvent *)
{
    emit signal_groupChatForm(m_info);
}

void GroupItem::enterEvent(QEvent *)
{
    // A style sheet without a selector also applies to the row's children, so the hover colour
    // shows behind the labels too; leaveEvent restores a transparent background.
    setStyleSheet(QStringLiteral("background:#f5f8f6;"));
}

void GroupItem::leaveEvent(QEvent *)
{
    setStyleSheet(QStringLiteral("background:transparent;"));
}

void GroupItem::downloadIcon(const QString &url)
{
    // Through the shared manager and its limits (http/https, time-out, body
    // cap), but stored here: every finished download replaces the file, so
    // that of two overlapping ones the later wins.
    QPointer<GroupItem> self(this);
    // The QPointer becomes null if the row is destroyed before the download ends, and the result
    // is then dropped; a failed download also changes nothing.
    HeadImageCache::instance()->fetchBytes(url, [self](bool ok, const QByteArray &body) {
        if (self && ok)
            self->storeIcon(body);
    });
}

void GroupItem::storeIcon(const QByteArray &body)
{
    const QImage image = HeadImageCache::decodeChecked(body);
    // A body that does not decode, or an icon with no size yet, stops here before any file is
    // written.
    if (image.isNull() || m_icon->size().isEmpty())
        return;
    const QPixmap icon =
        QPixmap::fromImage(image.scaled(m_icon->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const QString folder = QStringLiteral("GroupIcon");
    // The path is relative to the working directory. If mkpath fails, the open below fails and
    // nothing is shown.
    QDir().mkpath(folder);
    QSaveFile file(HeadImageCache::fileFor(HeadImageCache::Other, m_info.iconKey, folder));
    // QSaveFile writes to a temporary file and replaces the target only on commit. Short-circuit
    // order means the icon is shown only after a successful save.
    if (file.open(QIODevice::WriteOnly) && icon.save(&file, "PNG") && file.commit())
        m_icon->showPicture(icon);
}

void GroupItem::replyFinished(QNetworkReply *) {}

void GroupItem::slot_sendMsg()
{
    emit signal_groupChatForm(m_info);
}

void GroupItem::slot_InviteMember() {}
void GroupItem::slot_GroupSetting() {}
void GroupItem::slot_DissolveGroup() {}
void GroupItem::slot_ShieldMsgeRemind() {}
void GroupItem::slot_CheckGroupSetting() {}
void GroupItem::slot_ExitGroup() {}
