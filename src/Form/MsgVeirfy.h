#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

#include <list>

class QPlainTextEdit;
namespace nim {
struct SysMessage;
}

// The system-message box as the main window holds it until the full box
// replaces it: a window, hidden until opened, that keeps the senders and
// contents of the messages it took and lists them as plain text, newest
// first.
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
    // The lines the box lists.
    QStringList lines() const;

private:
    void showItems();

    struct Item {
        QString from;
        QString content;
        int type;
    };
    QList<Item> m_items;
    int m_unread = 0;
    QPlainTextEdit *m_view;
};
