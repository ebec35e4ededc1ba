#include "Form/ChatForm.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

ChatForm::ChatForm(const ClientProtocol::Friendinfo &info, QWidget *parent)
    : QWidget(parent)
    , m_info(info)
    , m_view(new QPlainTextEdit(this))
{
    m_view->setReadOnly(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    setWindowTitle(info.remark.isEmpty() ? info.nickname : info.remark);
    resize(480, 420);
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

void ChatForm::slot_ReshowMaximized()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
}

void ChatForm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    emit signal_close(m_info.accid);
}
