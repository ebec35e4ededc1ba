#pragma once

// Hand-overs that happen inside a library the thread sanitizer cannot see
// (the system's Qt is not built with it: its posted-event lock, its
// semaphores and its thread joins are invisible), told to the sanitizer by
// hand. QX_TSAN_RELEASE(key) marks everything this thread did so far as
// handed over under key; QX_TSAN_ACQUIRE(key) on the receiving thread, after
// the real hand-over, takes it. The key is any address both sides know.
// QX_TSAN_IGNORE_BEGIN/END hide this thread's own memory accesses in between
// (synchronisation stays seen). Outside a ThreadSanitizer build all expand
// to nothing.

#if defined(__SANITIZE_THREAD__)
#define QX_TSAN_ENABLED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QX_TSAN_ENABLED 1
#endif
#endif

#ifdef QX_TSAN_ENABLED
extern "C" {
void __tsan_acquire(void *addr);
void __tsan_release(void *addr);
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
}
#define QX_TSAN_RELEASE(key) __tsan_release(const_cast<void *>(static_cast<const volatile void *>(key)))
#define QX_TSAN_ACQUIRE(key) __tsan_acquire(const_cast<void *>(static_cast<const volatile void *>(key)))
#define QX_TSAN_IGNORE_BEGIN() __tsan_ignore_thread_begin()
#define QX_TSAN_IGNORE_END() __tsan_ignore_thread_end()
#else
#define QX_TSAN_RELEASE(key) static_cast<void>(0)
#define QX_TSAN_ACQUIRE(key) static_cast<void>(0)
#define QX_TSAN_IGNORE_BEGIN() static_cast<void>(0)
#define QX_TSAN_IGNORE_END() static_cast<void>(0)
#endif
