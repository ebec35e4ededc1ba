#include "Form/PopupRegistry.h"

#include <algorithm>

PopupRegistry::PopupRegistry(QObject *parent)
    : QObject(parent)
{
}

void PopupRegistry::add(QWidget *popup)
{
    if (!popup || m_popups.contains(popup))
        return;
    m_popups.append(popup);
    connect(popup, &QObject::destroyed, this, &PopupRegistry::drop);
}

void PopupRegistry::drop(QObject *gone)
{
    // While its destroyed signal runs, a widget's guards may or may not be
    // cleared already: both count as gone.
    m_popups.erase(std::remove_if(m_popups.begin(), m_popups.end(),
                                  [gone](const QPointer<QWidget> &p) { return p.isNull() || p.data() == gone; }),
                   m_popups.end());
}

void PopupRegistry::deleteAll()
{
    const QList<QPointer<QWidget>> popups = m_popups;
    m_popups.clear();
    for (const QPointer<QWidget> &popup : popups)
        delete popup.data();
}
