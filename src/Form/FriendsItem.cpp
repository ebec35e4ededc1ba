#include "Form/FriendsItem.h"

#include <QHBoxLayout>
#include <QLabel>

FriendsItem::FriendsItem(const ClientProtocol::Friendinfo &info, QWidget *parent)
    : QWidget(parent)
    , m_info(info)
    , m_name(new QLabel(this))
    , m_mark(new QLabel(QStringLiteral("●"), this))
{
    // Names come from peers: never read as markup.
    m_name->setTextFormat(Qt::PlainText);
    m_mark->setStyleSheet(QStringLiteral("color:#e8412c;"));
    m_mark->hide();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(11, 0, 11, 0);
    layout->addWidget(m_name);
    layout->addStretch();
    layout->addWidget(m_mark);
    setFixedHeight(35);
    showTexts();
}

FriendsItem::~FriendsItem() = default;

QString FriendsItem::shownText() const
{
    return m_name->text();
}

void FriendsItem::showTexts()
{
    m_name->setText(m_info.remark.isEmpty() ? m_info.nickname : m_info.remark);
    m_mark->setVisible(m_unread);
}

void FriendsItem::activate()
{
    m_unread = false;
    showTexts();
    emit signal_chatForm(m_info);
}

void FriendsItem::slot_receivedMsgRemind()
{
    m_unread = true;
    showTexts();
}

void FriendsItem::slot_changeRemrk(ClientProtocol::Friendinfo info, QString remark)
{
    if (info.accid != m_info.accid)
        return;
    m_info.remark = remark;
    showTexts();
}

void FriendsItem::mouseDoubleClickEvent(QMouseEvent *event)
{
    QWidget::mouseDoubleClickEvent(event);
    activate();
}
