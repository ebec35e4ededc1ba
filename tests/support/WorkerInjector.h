#pragma once

#include "support/EventDeadline.h"

#include <functional>

// Runs work on a thread of its own, as a network or kit thread would, while
// the calling (GUI) thread keeps its event loop turning, so that blocking
// deliveries from the worker reach their receivers here.
namespace WorkerInjector {

// Runs fn on a new std::thread (which checks that it is not the
// application's thread) and pumps events until fn has returned. False, with
// a test failure, when fn ran on the application's thread or took longer
// than timeoutMs; the worker is joined in any case.
bool run(const std::function<void()> &fn, int timeoutMs = kEventDeadlineMs);

} // namespace WorkerInjector
