#pragma once

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// Tells popups about mouse activity that may have landed outside them, so
// that they can hide themselves.
//
// One watcher per process keeps a registry of watching popups; each popup
// registers and unregisters only itself. A notice (an event of noticeType())
// is posted to every registered popup, never delivered inside the event
// filter, when:
//  - a mouse button is pressed or released, or the wheel turned, in any window
//    of the program (pointer moves are not notices);
//  - the application stops being the active one, or a registered popup loses
//    activation: the user clicked into another program.
// The popup reads the cursor position when it handles the notice.
//
// A wheel turned over another program's window is not seen: the window
// system reports it to that program only.
class OutsideClickWatcher : public QObject
{
    Q_OBJECT
public:
    static OutsideClickWatcher *instance();
    static QEvent::Type noticeType();

    void add(QWidget *popup);
    void remove(QWidget *popup);
    bool isRegistered(const QWidget *popup) const;
    int registeredCount() const;

    // The popup handled (or dropped) its notice; a new one may be posted.
    void noticeHandled(QWidget *popup);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    OutsideClickWatcher();
    void postNotices();
    void prune();
    void applicationStateChanged(Qt::ApplicationState state);

    QList<QPointer<QWidget>> m_popups;
    QList<QPointer<QWidget>> m_pending; // popups with a notice in the queue
    bool m_filterInstalled = false;
};
