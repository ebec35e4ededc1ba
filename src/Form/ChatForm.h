#pragma once

#include <QStringList>
#include <QWidget>

#include "CommunicationWithServer/ClientProtocol.h"

#include <set>
#include <string>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
namespace nim {
struct IMMessage;
struct SendMessageArc;
}

// One friend's chat window, until the full conversation window replaces it:
// the messages as plain text lines, and an input line whose text goes to the
// friend through the IM talk service.
class ChatForm : public QWidget
{
    Q_OBJECT
public:
    explicit ChatForm(const ClientProtocol::Friendinfo &info, QWidget *parent = nullptr);
    ~ChatForm() override;

    const ClientProtocol::Friendinfo &friendInfo() const { return m_info; }
    // The lines shown so far.
    QStringList lines() const { return m_lines; }

    void appendTextMsg(const QString &nickname, const QString &time, const QString &text);
    void appendImageMsg(const QString &nickname, const nim::IMMessage &msg, int position);

signals:
    void signal_close(QString accid);
    void signal_changeItemRemark(ClientProtocol::Friendinfo info, QString remark);

public slots:
    void slot_ReshowMaximized();
    // Sends the input line's text to the friend and shows it.
    void slot_send();
    // The IM service's answer to a send: a message of this window that
    // failed is reported in the view.
    void slot_sendAck(const nim::SendMessageArc &arc);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void addLine(const QString &line);

    ClientProtocol::Friendinfo m_info;
    QStringList m_lines;
    QPlainTextEdit *m_view;
    QLineEdit *m_input;
    QPushButton *m_send;
    // Client ids of the messages sent and not yet answered.
    std::set<std::string> m_pending;
};
