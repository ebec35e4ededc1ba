#pragma once

class QObject;

namespace CrossThread {

// Connects a signal to a slot (text signatures, as SIGNAL()/SLOT() give them)
// so that an emit on the receiver's own thread calls the slot at once and an
// emit on any other thread waits until the slot has run on the receiver's
// thread. Qt's own BlockingQueuedConnection deadlocks when the emit happens on
// the receiver's thread; signals that can come from the GUI thread and from a
// worker go through here. The emitter is released when the receiver is
// deleted before the slot could run. Returns false, with a
// "QObject::connect:" warning, when the signatures do not fit.
bool connect(const QObject *sender, const char *signal, const QObject *receiver, const char *method);

} // namespace CrossThread
