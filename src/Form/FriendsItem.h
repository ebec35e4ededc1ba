#pragma once

#include <QWidget>

#include "CommunicationWithServer/ClientProtocol.h"

class QLabel;

// One friend row of the main panel's friend tab, until the full contact row
// replaces it: the remark (or the nickname) as plain text and an unread mark.
// A double click clears the mark and asks for the friend's chat window.
class FriendsItem : public QWidget
{
    Q_OBJECT
public:
    explicit FriendsItem(const ClientProtocol::Friendinfo &info, QWidget *parent = nullptr);
    ~FriendsItem() override;

    const ClientProtocol::Friendinfo &friendInfo() const { return m_info; }
    bool hasUnread() const { return m_unread; }
    QString shownText() const;

    // What a double click does.
    void activate();

signals:
    void signal_chatForm(ClientProtocol::Friendinfo info);
    void signal_deleteFriendItem(ClientProtocol::Friendinfo info);

public slots:
    void slot_receivedMsgRemind();
    void slot_changeRemrk(ClientProtocol::Friendinfo info, QString remark);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void showTexts();

    ClientProtocol::Friendinfo m_info;
    bool m_unread = false;
    QLabel *m_name;
    QLabel *m_mark;
};
