#include "Common/CrossThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// What the relay and its posted calls share: the receiver while it lives.
// Standard primitives here and in Handover, not Qt's: the system's Qt is not
// built with ThreadSanitizer, which would then not see that the slot's reads
// of the emitter's arguments come after their writes.
struct RelayState {
    std::mutex mutex;
    QObject *receiver = nullptr;
    bool alive = true;
};

// One emitter waiting for its call, until the receiver's thread marks it
// done after the slot (or drops it).
struct Handover {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;

    // Notifies under the lock: the emitter cannot return (and free this)
    // before the notification is out.
    void finish()
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        cv.notify_one();
    }
};

const QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// One call waiting for the receiver's thread. Its destruction always releases
// the emitter, also when the event is dropped with the receiver.
class CallEvent : public QEvent
{
public:
    CallEvent(int method, void **args, Handover *handover)
        : QEvent(kCallEvent), m_method(method), m_args(args), m_handover(handover) {}
    ~CallEvent() override { m_handover->finish(); }
    int method() const { return m_method; }
    void **args() const { return m_args; }

private:
    int m_method;
    void **m_args;
    Handover *m_handover;
};

// A relay without Q_OBJECT: its one dynamic slot takes the signal's raw
// arguments, as QSignalSpy does, so any argument type passes without being
// registered (nothing is copied: the emitter waits until the slot has run).
class Relay : public QObject
{
public:
    Relay(QObject *receiver, int method)
        : m_state(std::make_shared<RelayState>()), m_method(method)
    {
        m_state->receiver = receiver;
    }

    ~Relay() override
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->alive = false;
        m_state->receiver = nullptr;
    }

    void receiverGone()
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->alive = false;
        m_state->receiver = nullptr;
    }

    int qt_metacall(QMetaObject::Call call, int id, void **args) override
    {
        id = QObject::qt_metacall(call, id, args);
        if (id < 0)
            return id;
        if (call == QMetaObject::InvokeMetaMethod) {
            if (id == 0)
                deliver(args);
            --id;
        }
        return id;
    }

    bool event(QEvent *e) override
    {
        QObject *receiver = nullptr;
        {
            // Taken before the event is read: the emitter wrote its
            // arguments, made the event and posted it under this lock.
            std::lock_guard<std::mutex> lock(m_state->mutex);
            receiver = m_state->receiver;
        }
        if (e->type() != kCallEvent)
            return QObject::event(e);
        auto *call = static_cast<CallEvent *>(e);
        if (receiver)
            QMetaObject::metacall(receiver, QMetaObject::InvokeMetaMethod, call->method(), call->args());
        return true;
    }

private:
    void deliver(void **args)
    {
        // Runs on the emitting thread; touches only the shared state, since
        // the relay may be destroyed with its receiver while we wait.
        const std::shared_ptr<RelayState> state = m_state;
        const int method = m_method;
        QObject *receiver = nullptr;
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            if (!state->alive)
                return;
            receiver = state->receiver;
            if (receiver->thread() != QThread::currentThread()) {
                Handover handover;
                // Posting under the lock: the relay cannot be destroyed in
                // between, and its destruction drops (and so releases) the call.
                QCoreApplication::postEvent(this, new CallEvent(method, args, &handover));
                lock.unlock();
                std::unique_lock<std::mutex> wait(handover.mutex);
                handover.cv.wait(wait, [&handover] { return handover.done; });
                return;
            }
        }
        QMetaObject::metacall(receiver, QMetaObject::InvokeMetaMethod, method, args);
    }

    std::shared_ptr<RelayState> m_state;
    int m_method;
};

QByteArray bareSignature(const char *text)
{
    // SIGNAL() and SLOT() put a code digit before the signature.
    if (!text || !*text)
        return QByteArray();
    return QMetaObject::normalizedSignature(text + 1);
}

} // namespace

namespace CrossThread {

bool connect(const QObject *sender, const char *signal, const QObject *receiver, const char *method)
{
    if (!sender || !receiver || !signal || !method) {
        qWarning("QObject::connect: Cannot connect a null object or signature");
        return false;
    }
    const QByteArray sig = bareSignature(signal);
    const QByteArray slot = bareSignature(method);
    const int signalIndex = sender->metaObject()->indexOfSignal(sig.constData());
    if (signalIndex < 0) {
        qWarning("QObject::connect: No such signal %s::%s", sender->metaObject()->className(), sig.constData());
        return false;
    }
    const int methodIndex = receiver->metaObject()->indexOfMethod(slot.constData());
    if (methodIndex < 0) {
        qWarning("QObject::connect: No such slot %s::%s", receiver->metaObject()->className(), slot.constData());
        return false;
    }
    if (!QMetaObject::checkConnectArgs(sig.constData(), slot.constData())) {
        qWarning("QObject::connect: Incompatible sender/receiver arguments %s::%s --> %s::%s",
                 sender->metaObject()->className(), sig.constData(),
                 receiver->metaObject()->className(), slot.constData());
        return false;
    }

    auto *target = const_cast<QObject *>(receiver);
    auto *relay = new Relay(target, methodIndex);
    if (relay->thread() != target->thread())
        relay->moveToThread(target->thread());
    // The relay dies with whichever end goes first.
    QObject::connect(target, &QObject::destroyed, relay, [relay] { relay->receiverGone(); }, Qt::DirectConnection);
    if (relay->thread() == QThread::currentThread())
        relay->setParent(target);
    else
        QObject::connect(target, &QObject::destroyed, relay, &QObject::deleteLater, Qt::DirectConnection);
    QObject::connect(sender, &QObject::destroyed, relay, &QObject::deleteLater, Qt::DirectConnection);

    const QMetaObject::Connection c = QMetaObject::connect(sender, signalIndex, relay,
                                                           QObject::staticMetaObject.methodCount(),
                                                           Qt::DirectConnection, nullptr);
    if (!c) {
        delete relay;
        return false;
    }
    return true;
}

} // namespace CrossThread
