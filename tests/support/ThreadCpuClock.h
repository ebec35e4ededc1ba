#pragma once

// This thread's CPU time: what the code under test costs, whatever else the
// machine runs meanwhile. A busy machine stretches the wall clock, not this.

#include <QtGlobal>

#include <ctime>

inline qint64 threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
