#pragma once

#include "CustomControls/BannedTimeItem.h"

#include <QList>

class MemberListItemModel;
class User;

namespace Ui {
class FindMember;
}

// The popup list under the lesson's member search box: the members whose
// names contain the typed text, at most eight, each row carrying the
// member's user id. Picking a row reports that id and hides the popup; a
// click outside hides it. It never takes the focus from the search box.
class FindMember : public BannedTimeItem
{
    Q_OBJECT
public:
    explicit FindMember(QWidget *parent = nullptr);
    ~FindMember() override;

    // Appends a row with the user's name; list 26 per row, popup 18 more.
    void addMember(const User &user);
    // Removes every row; the heights stay.
    void clearMembers();
    // The single row "无群员搜索成果", which carries no id.
    void showNoResult();

    // What the search box does on every change of its text: an empty text
    // hides the popup and stops the outside-click watch; any other clears
    // the rows (without reporting a pick), shows the popup under the box
    // (18 pixels to the left) and lists the model's matches or the
    // no-result row.
    void searchFor(const QString &text, const QWidget *searchBox, const MemberListItemModel *model);

    QList<qint64> memberIds() const { return m_ids; }

signals:
    void signal_search(qint64 userId);

public slots:
    void slot_currentMember(int row);

private:
    Ui::FindMember *ui;
    QList<qint64> m_ids;
};
