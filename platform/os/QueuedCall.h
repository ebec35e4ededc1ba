#pragma once

// QMetaObject::invokeMethod(context, fn, Qt::QueuedConnection) in a form the
// thread sanitizer can follow. Qt hands the call over through its own
// posted-event lock and reference counts, which the sanitizer does not see
// in a Qt that is not built with it: the call's reads of what the posting
// thread wrote, and the posting thread's drop of the functor, would be
// reported as races. Here the posting thread releases before the post and
// the call acquires first; Qt's own copying and freeing of the functor while
// posting is hidden from the sanitizer. What fn captures, and everything the
// poster wrote before, stays checked against every other thread.

#include "platform/os/TsanAnnotations.h"

#include <QObject>

#include <utility>

template <typename F>
bool queueCall(QObject *context, F &&fn)
{
    QX_TSAN_RELEASE(context);
    QX_TSAN_IGNORE_BEGIN();
    const bool posted = QMetaObject::invokeMethod(
        context,
        [context, f = std::forward<F>(fn)]() mutable {
            QX_TSAN_ACQUIRE(context);
            (void)context;
            f();
        },
        Qt::QueuedConnection);
    QX_TSAN_IGNORE_END();
    return posted;
}
