#pragma once

#include <QWidget>

#include "platform/nim/NimSysMsgDef.h"

class QLabel;

// One row of the system-message box: the sender's account and what the
// message is. A custom notification of the service (type 100) also opens the
// notification popup, but only for a message that has just arrived: a list
// refilled from the stored messages announces nothing again.
class VeritfItem : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 70;

    explicit VeritfItem(QWidget *parent = nullptr);
    ~VeritfItem() override;

    void SetMsg(const nim::SysMessage &msg, bool announce = true);
    // The stored handling state: 1 agreed, 2 refused, 4 deleted, 5 expired.
    void setMsgStatus(int status);

    const nim::SysMessage &message() const { return m_msg; }
    int msgStatus() const { return m_status; }
    QString accountText() const;
    QString statusText() const;

private:
    nim::SysMessage m_msg;
    int m_status = 0;
    QLabel *m_account;
    QLabel *m_content;
    QLabel *m_state;
};
