/*
 * Keeps one process-wide watcher, owned by the application object, with an application-wide event
 * filter installed only while a live popup is registered. A mouse press, release or double click,
 * or a wheel event anywhere, a registered popup's deactivation, or the application going inactive
 * each make postNotices queue one notice per popup. m_pending holds the popups whose notice is
 * still queued; a popup must call noticeHandled before it can get another.
 */
#include "CustomControls/OutsideClickWatcher.h"

#include <QApplication>
#include <QGuiApplication>

OutsideClickWatcher *OutsideClickWatcher::instance()
{
    // Owned by the application object, so that it goes before Qt does.
    static QPointer<OutsideClickWatcher> watcher;
    // A QPointer, so once the application has deleted the watcher, the next call makes a fresh
    // one.
    if (!watcher)
        watcher = new OutsideClickWatcher;
    return watcher;
}

QEvent::Type OutsideClickWatcher::noticeType()
{
    // Registered on the first call only; every later call returns the same type.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

OutsideClickWatcher::OutsideClickWatcher() : QObject(QCoreApplication::instance())
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &OutsideClickWatcher::applicationStateChanged);
}

void OutsideClickWatcher::prune()
{
    m_popups.removeAll(QPointer<QWidget>());
    m_pending.removeAll(QPointer<QWidget>());
}

void OutsideClickWatcher::add(QWidget *popup)
{
    // Pruning first lets a popup whose old entry died register again. The filter is installed
    // lazily, with the first popup.
    prune();
    if (!popup || isRegistered(popup))
        return;
    m_popups.append(popup);
    if (!m_filterInstalled) {
        QCoreApplication::instance()->installEventFilter(this);
        m_filterInstalled = true;
    }
}

void OutsideClickWatcher::remove(QWidget *popup)
{
    m_popups.removeAll(popup);
    prune();
    // The filter comes out as soon as no live popup remains, so events are not filtered while
    // nothing is watching.
    if (m_popups.isEmpty() && m_filterInstalled) {
        QCoreApplication::instance()->removeEventFilter(this);
        m_filterInstalled = false;
    }
}

bool OutsideClickWatcher::isRegistered(const QWidget *popup) const
{
    for (const QPointer<QWidget> &p : m_popups) {
        if (p && p == popup)
            return true;
    }
    return false;
}

int OutsideClickWatcher::registeredCount() const
{
    int n = 0;
    for (const QPointer<QWidget> &p : m_popups)
        n += p ? 1 : 0;
    return n;
}

void OutsideClickWatcher::noticeHandled(QWidget *popup)
{
    m_pending.removeAll(popup);
}

void OutsideClickWatcher::postNotices()
{
    prune();
    for (const QPointer<QWidget> &p : qAsConst(m_popups)) {
        // One notice in the queue per popup is enough: the popup reads the
        // cursor when it handles it.
        if (m_pending.contains(p))
            continue;
        m_pending.append(p);
        QCoreApplication::postEvent(p.data(), new QEvent(noticeType()));
    }
}

void OutsideClickWatcher::applicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive)
        postNotices();
}

bool OutsideClickWatcher::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        postNotices();
        break;
    case QEvent::WindowDeactivate:
        if (watched->isWidgetType() && isRegistered(static_cast<QWidget *>(watched)))
            postNotices();
        break;
    default:
        break;
    }
    // The filter only observes: the base call returns false, so every event still reaches its
    // target.
    return QObject::eventFilter(watched, event);
}
