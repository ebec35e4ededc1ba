#pragma once

#include <QList>
#include <QWidget>

#include <list>

namespace nim {
struct SysMessage;
}

// The system-message box as the main window holds it until the full box
// replaces it: a hidden window that keeps the senders and contents of the
// messages it took.
class MsgVeirfy : public QWidget
{
    Q_OBJECT
public:
    explicit MsgVeirfy(QWidget *parent = nullptr);
    ~MsgVeirfy() override;

    // Takes a system message; false for a friend-deleted one (type 6), which
    // the box skips.
    bool addMsgItem(const nim::SysMessage &msg);
    // Refills the box with the queried messages.
    void setMsgList(int unreadCount, const std::list<nim::SysMessage> &msgs);

    int itemCount() const { return m_items.size(); }
    int unreadCount() const { return m_unread; }

private:
    struct Item {
        QString from;
        QString content;
        int type;
    };
    QList<Item> m_items;
    int m_unread = 0;
};
