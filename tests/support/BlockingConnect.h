#pragma once

// Qt::BlockingQueuedConnection of a signal to a slot or functor on context's
// thread, with the hand-over told to the thread sanitizer. Qt passes the
// emitter's arguments by reference and waits on its own semaphore, neither
// of which the sanitizer sees in a Qt not built with it: the slot's reads of
// the arguments, and the emitter freeing them afterwards, would be reported
// as races. Around the blocking call, connections of their own (Qt calls a
// signal's connections in the order they were made) release on the emitting
// thread, acquire and release on the receiving one and acquire again on the
// emitting one (in the ThreadSanitizer build only). The slot's own accesses
// stay checked.

#include "platform/os/TsanAnnotations.h"

#include <QObject>

#ifdef QX_TSAN_ENABLED
namespace detail_blocking {
// One key for every blocking connection of the tests: the order it tells
// is the one the blocking calls themselves make.
inline char &handoverKey()
{
    static char key;
    return key;
}
} // namespace detail_blocking
#endif

template <typename Sender, typename Signal, typename Slot>
QMetaObject::Connection connectBlocking(const Sender *sender, Signal signal, const QObject *context, Slot slot)
{
#ifdef QX_TSAN_ENABLED
    using detail_blocking::handoverKey;
    QObject::connect(sender, signal, context, [] { QX_TSAN_RELEASE(&handoverKey()); }, Qt::DirectConnection);
    QObject::connect(sender, signal, context, [] { QX_TSAN_ACQUIRE(&handoverKey()); },
                     Qt::BlockingQueuedConnection);
    const QMetaObject::Connection c = QObject::connect(sender, signal, context, slot, Qt::BlockingQueuedConnection);
    QObject::connect(sender, signal, context, [] { QX_TSAN_RELEASE(&handoverKey()); },
                     Qt::BlockingQueuedConnection);
    QObject::connect(sender, signal, context, [] { QX_TSAN_ACQUIRE(&handoverKey()); }, Qt::DirectConnection);
    return c;
#else
    return QObject::connect(sender, signal, context, slot, Qt::BlockingQueuedConnection);
#endif
}
