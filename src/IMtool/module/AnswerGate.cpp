/*
 * Each wrapped answer builds a Delivery on its stack, which links itself onto a per-thread list.
 * It then checks its generation under the cache lock, and cache writes look up the innermost
 * delivery for their own gate.
 */
#include "IMtool/module/AnswerGate.h"

#include <QDebug>
#include <QString>

namespace nim_varorudez {

thread_local const AnswerGate::Delivery *AnswerGate::s_innermost = nullptr;

AnswerGate::Delivery::Delivery(const AnswerGate &g, std::uint64_t gen)
    : gate(g), generation(gen), outer(s_innermost)
{
    // Deliveries live on the stack inside the wrapper, so construction and destruction nest and
    // the list stays in LIFO order.
    s_innermost = this;
}

AnswerGate::Delivery::~Delivery()
{
    s_innermost = outer;
}

bool AnswerGate::Delivery::current(const char *what) const
{
    bool now = false;
    {
        std::lock_guard<std::mutex> lock(gate.m_mutex);
        now = gate.m_generation == generation;
    }
    if (!now)
        qDebug().noquote() << QStringLiteral("IM 缓存，忽略注销前请求的应答：%1").arg(QString::fromLatin1(what));
    return now;
}

bool AnswerGate::writableLocked() const
{
    // Walks outward so that a nested answer of another cache does not decide. No delivery for this
    // gate means a write from the program itself, which passes.
    for (const Delivery *d = s_innermost; d; d = d->outer) {
        if (&d->gate == this)
            return d->generation == m_generation;
    }
    return true;
}

std::uint64_t AnswerGate::current() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_generation;
}

} // namespace nim_varorudez
