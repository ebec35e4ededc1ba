#pragma once

#include <QObject>

#include <functional>
#include <memory>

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

namespace detail {

// What one connection's emits share with the receiver's thread: the
// receiver while it lives, and the object on its thread that runs the calls.
struct Link;

// Makes the link for receiver, torn down with whichever end goes first.
std::shared_ptr<Link> makeLink(const QObject *sender, QObject *receiver);
// The link keeps the sender's connection to it and drops it when the
// receiver goes (at once when it has gone already).
void hold(const std::shared_ptr<Link> &link, QMetaObject::Connection connection);
// Runs call on the receiver's thread: at once when that is this thread,
// else waiting until it ran there (or until the receiver went, unrun).
void deliver(const std::shared_ptr<Link> &link, const std::function<void()> &call);

template <typename Slot, typename Receiver, typename Args>
struct Caller;

template <typename Slot, typename Receiver, typename... Args>
struct Caller<Slot, Receiver, QtPrivate::List<Args...>> {
    std::shared_ptr<Link> link;
    Receiver *receiver;
    Slot slot;

    void operator()(Args... args) const
    {
        // Arguments stay where the emitter keeps them: the emitter waits
        // until the slot has run, so nothing is copied.
        void *argv[] = {nullptr, const_cast<void *>(static_cast<const void *>(std::addressof(args)))...};
        Receiver *r = receiver;
        const Slot s = slot;
        deliver(link, [r, s, &argv] {
            using SlotInfo = QtPrivate::FunctionPointer<Slot>;
            using Given = typename QtPrivate::List_Left<QtPrivate::List<Args...>, SlotInfo::ArgumentCount>::Value;
            SlotInfo::template call<Given, void>(s, r, argv);
        });
    }
};

// As Caller, for a report that may go stale on its way: stamp() runs on the
// emitting thread at the emit, and the slot runs only if admit(what it
// returned) holds on the receiver's thread just before.
template <typename Slot, typename Receiver, typename Args, typename Stamp, typename Admit>
struct AdmittedCaller;

template <typename Slot, typename Receiver, typename... Args, typename Stamp, typename Admit>
struct AdmittedCaller<Slot, Receiver, QtPrivate::List<Args...>, Stamp, Admit> {
    std::shared_ptr<Link> link;
    Receiver *receiver;
    Slot slot;
    Stamp stamp;
    Admit admit;

    void operator()(Args... args) const
    {
        void *argv[] = {nullptr, const_cast<void *>(static_cast<const void *>(std::addressof(args)))...};
        Receiver *r = receiver;
        const Slot s = slot;
        const auto mark = stamp();
        const Admit &pass = admit;
        deliver(link, [r, s, &argv, &mark, &pass] {
            if (!pass(mark))
                return;
            using SlotInfo = QtPrivate::FunctionPointer<Slot>;
            using Given = typename QtPrivate::List_Left<QtPrivate::List<Args...>, SlotInfo::ArgumentCount>::Value;
            SlotInfo::template call<Given, void>(s, r, argv);
        });
    }
};

} // namespace detail

namespace detail {

// What connect and connectAdmitted share: the compile-time checks, the
// link that drops the connection when the receiver goes, and the
// connection itself, made with the caller that makeCaller(link, target)
// returns.
template <typename Signal, typename Slot, typename MakeCaller>
bool connectThrough(const typename QtPrivate::FunctionPointer<Signal>::Object *sender, Signal signal,
                    const typename QtPrivate::FunctionPointer<Slot>::Object *receiver, Slot slot,
                    MakeCaller makeCaller)
{
    using SignalInfo = QtPrivate::FunctionPointer<Signal>;
    using SlotInfo = QtPrivate::FunctionPointer<Slot>;
    static_assert(int(SignalInfo::ArgumentCount) >= int(SlotInfo::ArgumentCount),
                  "the slot takes more arguments than the signal gives");
    static_assert(QtPrivate::CheckCompatibleArguments<typename SignalInfo::Arguments,
                                                      typename SlotInfo::Arguments>::value,
                  "the signal's and the slot's arguments do not fit");
    if (!sender || !receiver || !signal || !slot) {
        qWarning("QObject::connect: Cannot connect a null object or member");
        return false;
    }
    using Receiver = typename SlotInfo::Object;
    auto *target = const_cast<Receiver *>(receiver);
    const std::shared_ptr<Link> link = makeLink(sender, target);
    // The sender is the connection's context (a direct connection): an emit
    // on another thread reads the context as it walks the connections, so
    // it must be nothing that dies with the receiver on the receiver's
    // thread meanwhile. The link drops the connection when the receiver
    // goes.
    QMetaObject::Connection c = QObject::connect(sender, signal, makeCaller(link, target));
    const bool made = bool(c);
    hold(link, std::move(c));
    return made;
}

} // namespace detail

// The same delivery with the compile-time checked form:
// CrossThread::connect(sender, &Sender::signal, receiver, &Receiver::slot).
// The slot may take fewer arguments than the signal (the first ones), as
// with QObject::connect.
template <typename Signal, typename Slot>
bool connect(const typename QtPrivate::FunctionPointer<Signal>::Object *sender, Signal signal,
             const typename QtPrivate::FunctionPointer<Slot>::Object *receiver, Slot slot)
{
    using Receiver = typename QtPrivate::FunctionPointer<Slot>::Object;
    using Arguments = typename QtPrivate::FunctionPointer<Signal>::Arguments;
    return detail::connectThrough(sender, signal, receiver, slot,
                                  [slot](const std::shared_ptr<detail::Link> &link, Receiver *target) {
                                      return detail::Caller<Slot, Receiver, Arguments>{link, target, slot};
                                  });
}

// The same delivery, for reports that may have gone stale by the time the
// receiver's thread takes them (a close made there while one was on its
// way): stamp() runs on the emitting thread as the signal is emitted, and
// the slot runs only if admit(what stamp returned) holds on the receiver's
// thread right before it.
template <typename Signal, typename Slot, typename Stamp, typename Admit>
bool connectAdmitted(const typename QtPrivate::FunctionPointer<Signal>::Object *sender, Signal signal,
                     const typename QtPrivate::FunctionPointer<Slot>::Object *receiver, Slot slot, Stamp stamp,
                     Admit admit)
{
    using Receiver = typename QtPrivate::FunctionPointer<Slot>::Object;
    using Arguments = typename QtPrivate::FunctionPointer<Signal>::Arguments;
    return detail::connectThrough(
        sender, signal, receiver, slot,
        [slot, &stamp, &admit](const std::shared_ptr<detail::Link> &link, Receiver *target) {
            return detail::AdmittedCaller<Slot, Receiver, Arguments, Stamp, Admit>{link, target, slot,
                                                                                   std::move(stamp),
                                                                                   std::move(admit)};
        });
}

} // namespace CrossThread
