#pragma once

#include <QList>
#include <QListWidget>

class QScrollBar;
class myTreeItem;

// A list of collapsible groups (myTreeItem). Its own scroll bars are off; a
// thin external bar at its right edge shows only while the groups are taller
// than the list. One change of that bar moves the list by at most one step
// (the height of the last group added). Each time the list lands on its
// bottom it emits signal_reachedBottom(); a list without a scroll range never
// does.
class myTreeWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit myTreeWidget(QWidget *parent = nullptr);
    ~myTreeWidget() override;

    // The group's list item must already belong to this list.
    void addTreeItem(myTreeItem *group);
    // As addTreeItem, but the item is given a transparent "a" as its text and
    // the list is sorted afterwards; the step stays.
    void addTreeItemSorted(myTreeItem *group);
    // Forgets every group and clears the list, which deletes the groups.
    void clearTreeItems();

    // The position after one change of the external bar to v: at most one
    // step away from position.
    static int nextPosition(int position, int v, int step);

    QScrollBar *externalScrollBar() const { return m_bar; }
    int step() const { return m_step; }
    int position() const { return m_position; }
    QList<QListWidgetItem *> treeItems() const { return m_items; }

signals:
    void signal_reachedBottom();

public slots:
    void slot_adjustItemHint(QListWidgetItem *item);
    void slot_setValue(int value);
    void slot_setRang(int min, int max);
    void slot_setVerValue(int value);

private:
    bool installGroup(myTreeItem *group);

    QScrollBar *m_bar;
    int m_position = 0;
    int m_step = 50;
    int m_max = 0;
    bool m_applying = false;
    QList<QListWidgetItem *> m_items;
};
