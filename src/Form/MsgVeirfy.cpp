#include "Form/MsgVeirfy.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "platform/nim/NimSysMsgDef.h"

namespace {

// What a system message is about, from its type and, for friend messages,
// the verify type of its attachment.
QString kindText(int type, const std::string &attach)
{
    const int kFriendAdd = 5;
    if (type != kFriendAdd)
        return QStringLiteral("系统消息");
    const QJsonObject a = QJsonDocument::fromJson(QByteArray::fromStdString(attach)).object();
    switch (a.value(QStringLiteral("vt")).toInt()) {
    case 1:
        return QStringLiteral("已添加你为好友");
    case 2:
        return QStringLiteral("请求添加你为好友");
    case 3:
        return QStringLiteral("同意了你的好友申请");
    case 4:
        return QStringLiteral("拒绝了你的好友申请");
    default:
        return QStringLiteral("好友消息");
    }
}

} // namespace

MsgVeirfy::MsgVeirfy(QWidget *parent)
    : QWidget(parent)
    , m_view(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("MsgVeirfy"));
    setWindowTitle(QStringLiteral("消息盒子"));
    m_view->setReadOnly(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    resize(360, 300);
    hide();
}

MsgVeirfy::~MsgVeirfy() = default;

bool MsgVeirfy::addMsgItem(const nim::SysMessage &msg)
{
    const int kFriendDeleted = 6;
    if (msg.msg_type == kFriendDeleted)
        return false;
    m_items.prepend({QString::fromStdString(msg.from_account),
                     kindText(msg.msg_type, msg.attach) + (msg.content.empty() ? QString()
                                                           : QStringLiteral("：") + QString::fromStdString(msg.content)),
                     msg.msg_type});
    showItems();
    return true;
}

void MsgVeirfy::setMsgList(int unreadCount, const std::list<nim::SysMessage> &msgs)
{
    m_items.clear();
    m_unread = unreadCount;
    // The list comes newest first; each is put before the ones added so far.
    for (auto it = msgs.rbegin(); it != msgs.rend(); ++it)
        addMsgItem(*it);
    showItems();
}

QStringList MsgVeirfy::lines() const
{
    QStringList out;
    for (const Item &item : m_items)
        out << item.from + QLatin1Char(' ') + item.content;
    return out;
}

void MsgVeirfy::showItems()
{
    // Senders' texts stay text.
    m_view->setPlainText(lines().join(QLatin1Char('\n')));
}
