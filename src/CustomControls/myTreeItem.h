#pragma once

#include <QPixmap>
#include <QWidget>

class QListWidgetItem;
class QVBoxLayout;

namespace Ui {
class myTreeItem;
}

// One collapsible group of a myTreeWidget: a header button with an arrow and
// a title, and a body holding the group's entry widgets. The group starts
// closed; a click on the header opens or closes it. Whenever its size
// changes it emits signal_adjustItemHint with the list item that carries it.
class myTreeItem : public QWidget
{
    Q_OBJECT
public:
    myTreeItem(QListWidgetItem *item, const QPixmap &arrow, const QString &title, QWidget *parent = nullptr);
    ~myTreeItem() override;

    void addWidget(QWidget *entry);
    void removeWidget(QWidget *entry);
    // Takes every entry out of the body; deletes, resizes and emits nothing.
    void clearWidgets();

    // A batch fill: addWidget calls between these resize the group once, at
    // endFill, with a single signal_adjustItemHint. Pairs may nest.
    void beginFill();
    void endFill();

    QListWidgetItem *listItem() const { return m_item; }
    bool isOpen() const;
    QWidget *header() const;
    QWidget *body() const;
    QVBoxLayout *bodyLayout() const { return m_layout; }

signals:
    void signal_adjustItemHint(QListWidgetItem *item);

public slots:
    void slot_widgetItemShow();
    void slot_adjustSize();

private:
    void fitToContents();

    Ui::myTreeItem *ui;
    QListWidgetItem *m_item;
    QPixmap m_arrow;
    QVBoxLayout *m_layout;
    int m_fillDepth = 0;
    bool m_fillChanged = false;
};
