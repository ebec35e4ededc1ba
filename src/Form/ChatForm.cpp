#include "Form/ChatForm.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Common/CrossThread.h"
#include "Form/FormSession.h"
#include "IMtool/callback/talk_callback.h"
#include "IMtool/module/nim_client_tlak.h"
#include "platform/nim/NimTalkDef.h"
#include "platform/nim/NimTool.h"

namespace {
// What the IM service accepts in one text message.
const int kMaxTextLength = 5000;

QString timeText(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
} // namespace

ChatForm::ChatForm(const ClientProtocol::Friendinfo &info, QWidget *parent)
    : QWidget(parent)
    , m_info(info)
    , m_view(new QPlainTextEdit(this))
    , m_input(new QLineEdit(this))
    , m_send(new QPushButton(QStringLiteral("发送"), this))
{
    m_view->setReadOnly(true);
    m_view->setObjectName(QStringLiteral("plainTextEdit_view"));
    m_input->setObjectName(QStringLiteral("lineEdit_input"));
    m_input->setMaxLength(kMaxTextLength);
    m_send->setObjectName(QStringLiteral("pushButton_send"));
    auto *line = new QHBoxLayout;
    line->addWidget(m_input, 1);
    line->addWidget(m_send);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(line);
    setWindowTitle(info.remark.isEmpty() ? info.nickname : info.remark);
    resize(480, 420);

    connect(m_send, &QPushButton::clicked, this, &ChatForm::slot_send);
    connect(m_input, &QLineEdit::returnPressed, this, &ChatForm::slot_send);
    using nim_varorudez::TalkCallback;
    CrossThread::connect(TalkCallback::GetInstance(), &TalkCallback::signal_SendMsgAckCallBack, this,
                         &ChatForm::slot_sendAck);
    m_input->setFocus();
}

ChatForm::~ChatForm() = default;

void ChatForm::addLine(const QString &line)
{
    m_lines << line;
    // A plain-text view: peer text is never read as markup.
    m_view->appendPlainText(line);
}

void ChatForm::appendTextMsg(const QString &nickname, const QString &time, const QString &text)
{
    addLine(nickname + QLatin1Char(' ') + time + QLatin1Char('\n') + text);
}

void ChatForm::appendImageMsg(const QString &nickname, const nim::IMMessage &, int)
{
    addLine(nickname + QStringLiteral(" [图片]"));
}

void ChatForm::slot_send()
{
    const QString text = m_input->text();
    if (text.trimmed().isEmpty())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const std::string id = nim::Tool::GetUuid();
    m_pending.insert(id);
    using nim_varorudez::QXTalkManager;
    QXTalkManager::SendMsg(QXTalkManager::CreateTextMessage(m_info.accid.toUtf8().toStdString(),
                                                            nim::kNIMSessionTypeP2P, id, text.toUtf8().toStdString(),
                                                            nim::MessageSetting(), now));
    m_input->clear();
    appendTextMsg(formSession()->nickname(), timeText(now), text);
}

void ChatForm::slot_sendAck(const nim::SendMessageArc &arc)
{
    if (m_pending.erase(arc.client_msg_id) == 0)
        return;
    if (arc.rescode != nim::kNIMResSuccess)
        addLine(QStringLiteral("消息发送失败（%1）").arg(arc.rescode));
}

void ChatForm::slot_ReshowMaximized()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
}

void ChatForm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    emit signal_close(m_info.accid);
}
