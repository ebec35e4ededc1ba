#pragma once

#include <list>

#include "CustomControls/BaseDialog.h"

class VeritfItem;
namespace nim {
struct SysMessage;
}
namespace Ui {
class MsgVeirfy;
}

// The system-message box: the user's IM system messages (friend requests and
// their answers, notifications of the service), one row each, under the
// unread count the IM service reported last. The main window owns it and
// feeds it; the messages live only in the rows.
class MsgVeirfy : public BaseDialog
{
    Q_OBJECT
public:
    explicit MsgVeirfy(QWidget *parent = nullptr);
    ~MsgVeirfy() override;

    // Refills the box with a query's answer, in its order. Stored messages
    // announce nothing again.
    void setMsgList(int unreadCount, const std::list<nim::SysMessage> &msgs);
    // Appends a row for a message that has just arrived; false for a
    // friend-deleted message (type 6), which gets no row.
    bool addMsgItem(const nim::SysMessage &msg);

    int itemCount() const;
    VeritfItem *item(int row) const;
    QString unreadText() const;

public slots:
    void slot_deleteAllMsg();
    void slot_close();
    void on_pushButton_agree_clicked();
    void slot_addhint(QString text, QString image, QString url);

public:
    // The form has no such button: a plain member, so that connecting by
    // name finds nothing to complain about.
    void on_pushButton_refuse_clicked();

private:
    bool addRow(const nim::SysMessage &msg, bool announce);

    Ui::MsgVeirfy *ui;
};
