#include "Common/CrossThread.h"

#include "platform/os/TsanAnnotations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace CrossThread {
namespace detail {

class LinkObject;

// Standard primitives here and in Handover, not Qt's: the system's Qt is not
// built with ThreadSanitizer, which would then not see that the slot's reads
// of the emitter's arguments come after their writes.
struct Link {
    std::mutex mutex;
    QObject *receiver = nullptr;
    LinkObject *object = nullptr;
    bool alive = true;
    // The sender's signal to this link, and the sender's end to it: both
    // have the sender as their receiver or context, never an object that
    // goes with the receiver (see CrossThread::connect), and are dropped
    // here when the receiver goes.
    QMetaObject::Connection emits;
    QMetaObject::Connection senderGone;

    void end()
    {
        QMetaObject::Connection dropEmits, dropSenderGone;
        {
            std::lock_guard<std::mutex> lock(mutex);
            alive = false;
            receiver = nullptr;
            object = nullptr;
            dropEmits = std::move(emits);
            dropSenderGone = std::move(senderGone);
        }
        // Safe while another thread emits: an emit under way finds the link
        // dead and returns.
        QObject::disconnect(dropEmits);
        QObject::disconnect(dropSenderGone);
    }
};

} // namespace detail
} // namespace CrossThread

namespace {

using CrossThread::detail::Link;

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
    CallEvent(const std::function<void()> *call, Handover *handover)
        : QEvent(kCallEvent), m_call(call), m_handover(handover) {}
    ~CallEvent() override { m_handover->finish(); }
    const std::function<void()> &call() const { return *m_call; }
    Handover *handover() const { return m_handover; }

private:
    const std::function<void()> *m_call;
    Handover *m_handover;
};

} // namespace

namespace CrossThread {
namespace detail {

// Lives on the receiver's thread and runs the posted calls there.
class LinkObject : public QObject
{
public:
    explicit LinkObject(std::shared_ptr<Link> link) : m_link(std::move(link)) {}
    ~LinkObject() override { m_link->end(); }

    const std::shared_ptr<Link> &link() const { return m_link; }

    bool event(QEvent *e) override
    {
        bool alive = false;
        {
            // Taken before the event is read, even its type: the emitter
            // wrote its arguments, made the event and posted it under this
            // lock, and Qt's own hand-over of posted events is invisible to
            // the race checker.
            std::lock_guard<std::mutex> lock(m_link->mutex);
            alive = m_link->alive;
        }
        if (e->type() != kCallEvent)
            return QObject::event(e);
        if (alive) {
            auto *call = static_cast<CallEvent *>(e);
            // The emitter's release before the post, and ours back after the
            // slot: the arguments pass by reference, and the emitter frees
            // them once it is released.
            QX_TSAN_ACQUIRE(call->handover());
            call->call()();
            QX_TSAN_RELEASE(call->handover());
        }
        return true;
    }

private:
    std::shared_ptr<Link> m_link;
};

std::shared_ptr<Link> makeLink(const QObject *sender, QObject *receiver)
{
    auto link = std::make_shared<Link>();
    link->receiver = receiver;
    auto *object = new LinkObject(link);
    link->object = object;
    if (object->thread() != receiver->thread())
        object->moveToThread(receiver->thread());
    // The link dies with whichever end goes first.
    QObject::connect(receiver, &QObject::destroyed, object, [link] { link->end(); }, Qt::DirectConnection);
    if (object->thread() == QThread::currentThread())
        object->setParent(receiver);
    else
        QObject::connect(receiver, &QObject::destroyed, object, &QObject::deleteLater, Qt::DirectConnection);
    // The sender may go on another thread: its end reaches the link's
    // object by a posted delete, under the lock that its destructor takes
    // too.
    QMetaObject::Connection gone = QObject::connect(sender, &QObject::destroyed, [link] {
        std::lock_guard<std::mutex> lock(link->mutex);
        if (link->object)
            link->object->deleteLater();
    });
    {
        std::lock_guard<std::mutex> lock(link->mutex);
        link->senderGone = std::move(gone);
    }
    return link;
}

void hold(const std::shared_ptr<Link> &link, QMetaObject::Connection connection)
{
    {
        std::lock_guard<std::mutex> lock(link->mutex);
        if (link->alive) {
            link->emits = std::move(connection);
            return;
        }
    }
    QObject::disconnect(connection);
}

void deliver(const std::shared_ptr<Link> &link, const std::function<void()> &call)
{
    // Runs on the emitting thread; touches only the shared state, since the
    // link's object may be destroyed with its receiver while we wait.
    {
        std::unique_lock<std::mutex> lock(link->mutex);
        if (!link->alive)
            return;
        if (link->receiver->thread() != QThread::currentThread()) {
            Handover handover;
            // Posting under the lock: the object cannot be destroyed in
            // between, and its destruction drops (and so releases) the call.
            // The event passes through Qt's posted-event queue, whose lock
            // the sanitizer does not see: the release and acquire on the
            // hand-over say what that queue and our wait already order.
            auto *event = new CallEvent(&call, &handover);
            QX_TSAN_RELEASE(&handover);
            // Qt's own bookkeeping of its posted-event list (memmove in an
            // unnamed Qt Core function, under Qt's QMutex) is hidden.
            QX_TSAN_IGNORE_BEGIN();
            QCoreApplication::postEvent(link->object, event);
            QX_TSAN_IGNORE_END();
            lock.unlock();
            std::unique_lock<std::mutex> wait(handover.mutex);
            handover.cv.wait(wait, [&handover] { return handover.done; });
            QX_TSAN_ACQUIRE(&handover);
            return;
        }
    }
    call();
}

} // namespace detail
} // namespace CrossThread

namespace {

// The text form's relay: a QObject without Q_OBJECT whose one dynamic slot
// takes the signal's raw arguments, as QSignalSpy does, so any argument type
// passes without being registered.
class Relay : public QObject
{
public:
    Relay(std::shared_ptr<Link> link, int method) : m_link(std::move(link)), m_method(method) {}

    int qt_metacall(QMetaObject::Call call, int id, void **args) override
    {
        id = QObject::qt_metacall(call, id, args);
        if (id < 0)
            return id;
        if (call == QMetaObject::InvokeMetaMethod) {
            if (id == 0) {
                const std::shared_ptr<Link> link = m_link;
                const int method = m_method;
                QObject *receiver = nullptr;
                {
                    std::lock_guard<std::mutex> lock(link->mutex);
                    receiver = link->receiver;
                }
                if (receiver)
                    CrossThread::detail::deliver(link, [receiver, method, args] {
                        QMetaObject::metacall(receiver, QMetaObject::InvokeMetaMethod, method, args);
                    });
            }
            --id;
        }
        return id;
    }

private:
    std::shared_ptr<Link> m_link;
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

    const std::shared_ptr<detail::Link> link = detail::makeLink(sender, const_cast<QObject *>(receiver));
    // The relay is the connection's receiver, which an emit on another
    // thread reads as it walks the connections: it lives as long as the
    // sender, on the sender's thread, and goes with it. When the receiver
    // goes first, the link drops the connection and the relay waits idle.
    auto *relay = new Relay(link, methodIndex);
    relay->moveToThread(sender->thread());
    QMetaObject::Connection c = QMetaObject::connect(sender, signalIndex, relay,
                                                     QObject::staticMetaObject.methodCount(),
                                                     Qt::DirectConnection, nullptr);
    if (!c) {
        delete relay;
        return false;
    }
    QObject::connect(sender, &QObject::destroyed, [relay] { delete relay; });
    detail::hold(link, std::move(c));
    return true;
}

} // namespace CrossThread
