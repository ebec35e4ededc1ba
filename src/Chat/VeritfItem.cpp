#include "Chat/VeritfItem.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>

#include "CustomControls/MsgHint.h"

namespace {

const int kCustomNotification = 100;

QJsonObject attachOf(const nim::SysMessage &msg)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(msg.attach)).object();
}

QString describe(const nim::SysMessage &msg)
{
    if (msg.msg_type == kCustomNotification)
        return attachOf(msg).value(QStringLiteral("Text")).toString();
    switch (attachOf(msg).value(QStringLiteral("vt")).toInt()) {
    case 1:
        return QStringLiteral("已添加你为好友");
    case 2:
        return QStringLiteral("请求添加你为好友");
    case 3:
        return QStringLiteral("同意了你的好友申请");
    case 4:
        return QStringLiteral("拒绝了你的好友申请");
    default:
        return QString();
    }
}

} // namespace

VeritfItem::VeritfItem(QWidget *parent)
    : QWidget(parent)
    , m_account(new QLabel(this))
    , m_content(new QLabel(this))
    , m_state(new QLabel(this))
{
    setObjectName(QStringLiteral("VeritfItem"));
    setFixedHeight(kRowHeight);
    // Senders' texts are shown as they are, never as markup.
    for (QLabel *label : {m_account, m_content, m_state})
        label->setTextFormat(Qt::PlainText);
    m_account->setObjectName(QStringLiteral("label_account"));
    m_content->setObjectName(QStringLiteral("label_content"));
    m_state->setObjectName(QStringLiteral("label_state"));
    auto *texts = new QVBoxLayout;
    texts->addWidget(m_account);
    texts->addWidget(m_content);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(texts, 1);
    layout->addWidget(m_state);
}

VeritfItem::~VeritfItem() = default;

void VeritfItem::SetMsg(const nim::SysMessage &msg, bool announce)
{
    m_msg = msg;
    m_account->setText(QString::fromStdString(msg.from_account));
    QString content = describe(msg);
    if (!msg.content.empty())
        content += (content.isEmpty() ? QString() : QStringLiteral("：")) + QString::fromStdString(msg.content);
    m_content->setText(content);
    if (msg.msg_type != kCustomNotification || !announce)
        return;
    const QJsonObject attach = attachOf(msg);
    auto *hint = new MsgHint(nullptr);
    hint->setMessage(attach.value(QStringLiteral("Text")).toString());
    hint->setHeadImage(attach.value(QStringLiteral("Img")).toString());
    hint->setDetailUrl(attach.value(QStringLiteral("URL")).toString());
    hint->show();
}

void VeritfItem::setMsgStatus(int status)
{
    m_status = status;
    m_state->setText(statusText());
}

QString VeritfItem::accountText() const
{
    return m_account->text();
}

QString VeritfItem::statusText() const
{
    switch (m_status) {
    case 1:
        return QStringLiteral("已同意");
    case 2:
        return QStringLiteral("已拒绝");
    case 4:
        return QStringLiteral("已删除");
    case 5:
        return QStringLiteral("已过期");
    default:
        return QString();
    }
}
