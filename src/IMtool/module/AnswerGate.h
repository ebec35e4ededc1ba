#pragma once

// Keeps a cache from being refilled by answers that belong to an earlier
// session. The cache bumps its generation at Init and Uninit; each request
// wraps its answer callback with the generation it was made in. A wrapped
// callback runs only while that generation is current, and while it runs,
// every write to the cache checks the generation again under the cache's own
// lock, so an Uninit on another thread in the middle of an answer still wins.
// Calls from outside a wrapped answer (the program's own writes) always pass.

#include <cstdint>
#include <mutex>
#include <utility>

namespace nim_varorudez {

class AnswerGate {
public:
    // The cache's own lock guards the generation.
    explicit AnswerGate(std::mutex &mutex) : m_mutex(mutex) {}
    AnswerGate(const AnswerGate &) = delete;
    AnswerGate &operator=(const AnswerGate &) = delete;

    // Init and Uninit: answers of requests made before are dropped. Under
    // the cache's lock.
    void bumpLocked() { ++m_generation; }
    // Whether a write may change the cache now. Under the cache's lock.
    bool writableLocked() const;

    // Wraps an answer callback (any arguments) with the current generation.
    // what names the answer in the line logged when it is dropped.
    template <typename F>
    auto wrap(F callback, const char *what)
    {
        const std::uint64_t generation = current();
        AnswerGate *gate = this;
        return [gate, generation, callback, what](auto &&...args) {
            const Delivery delivery(*gate, generation);
            if (!delivery.current(what))
                return;
            callback(std::forward<decltype(args)>(args)...);
        };
    }

private:
    // Marks this thread as delivering an answer of the given generation
    // while it lives.
    class Delivery {
    public:
        Delivery(const AnswerGate &gate, std::uint64_t generation);
        ~Delivery();
        Delivery(const Delivery &) = delete;
        Delivery &operator=(const Delivery &) = delete;
        // False (and logged) when the gate moved on since the request.
        bool current(const char *what) const;

        const AnswerGate &gate;
        const std::uint64_t generation;
        const Delivery *outer;
    };

    std::uint64_t current() const;

    // The answers this thread is delivering, innermost first. An answer of
    // one cache may run inside an answer of another, so each write looks for
    // its own gate.
    static thread_local const Delivery *s_innermost;

    std::mutex &m_mutex;
    std::uint64_t m_generation = 1;
};

} // namespace nim_varorudez
