#include "Form/MsgVeirfy.h"

#include "platform/nim/NimSysMsgDef.h"

MsgVeirfy::MsgVeirfy(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MsgVeirfy"));
    setWindowTitle(QStringLiteral("消息盒子"));
    hide();
}

MsgVeirfy::~MsgVeirfy() = default;

bool MsgVeirfy::addMsgItem(const nim::SysMessage &msg)
{
    const int kFriendDeleted = 6;
    if (msg.msg_type == kFriendDeleted)
        return false;
    m_items.prepend({QString::fromStdString(msg.from_account), QString::fromStdString(msg.content), msg.msg_type});
    return true;
}

void MsgVeirfy::setMsgList(int unreadCount, const std::list<nim::SysMessage> &msgs)
{
    m_items.clear();
    m_unread = unreadCount;
    for (const nim::SysMessage &msg : msgs)
        addMsgItem(msg);
}
