#pragma once

// How long a test waits for an event before it calls the event missing. A
// wait ends as soon as its event comes, so a fast machine pays nothing for
// this figure; it is sized for a slow, shared one (the sanitizer build with
// four tests on one core), where work of milliseconds can take seconds. Only
// an event that never comes runs it out.
constexpr int kEventDeadlineMs = 60000;
