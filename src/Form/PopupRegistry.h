#pragma once

// The popups a window made that must not outlive it (boxes, menus, dialogs
// without a parent). Each leaves the list when it is destroyed, so a long
// lesson keeps only the popups that still exist; the owner deletes those,
// in the order they came, when it goes.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

class PopupRegistry : public QObject
{
    Q_OBJECT
public:
    explicit PopupRegistry(QObject *parent = nullptr);

    // Adds a popup once; null is ignored.
    void add(QWidget *popup);
    // How many registered popups still exist.
    int size() const { return m_popups.size(); }
    // Deletes the popups that still exist, oldest first.
    void deleteAll();

private:
    void drop(QObject *gone);

    QList<QPointer<QWidget>> m_popups;
};
