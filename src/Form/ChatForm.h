#pragma once

#include <QStringList>
#include <QWidget>

#include "CommunicationWithServer/ClientProtocol.h"

class QPlainTextEdit;
namespace nim {
struct IMMessage;
}

// One friend's chat window, until the full conversation window replaces it:
// the messages as plain text lines.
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

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void addLine(const QString &line);

    ClientProtocol::Friendinfo m_info;
    QStringList m_lines;
    QPlainTextEdit *m_view;
};
