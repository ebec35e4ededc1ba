#pragma once

#include <QWidget>

#include "platform/nim/NimSysMsgDef.h"

class QLabel;
class QPushButton;
class RecPicToRound;

// One row of the system-message box (526×70): the sender's account, what the
// message says with its time, and for a friend request "同意并添加" and "拒绝".
// An answer goes to the IM service and, once the service took it, the row
// turns handled and the status is stored with the message. A custom
// notification (type 100) of one of the service's own accounts opens the
// notification popup, but only for a message that has just arrived.
class VeritfItem : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 70;

    explicit VeritfItem(QWidget *parent = nullptr);
    ~VeritfItem() override;

    // announce: the message has just arrived (a refill from the stored
    // messages announces nothing again).
    void SetMsg(const nim::SysMessage &msg, bool announce = true);
    // Shows a handled state (1 agreed, 2 refused, 4 deleted, 5 expired;
    // other values show nothing) and stores the status with the message.
    void setMsgStatus(int status);

    void setNickText(const QString &text);
    void setNickName(const QString &text);

    const nim::SysMessage &message() const { return m_msg; }

    // The time text of a message time in milliseconds, local time.
    static QString timeText(int64_t msgTime);

public slots:
    void slot_aggreeAdd();
    void slot_refuse();

private:
    void answer(bool agree);

    nim::SysMessage m_msg;
    QString m_nickName;
    bool m_request = false;
    bool m_handled = false;
    RecPicToRound *m_icon;
    QLabel *m_nick;
    QLabel *m_text;
    QPushButton *m_agree;
    QPushButton *m_refuse;
};
