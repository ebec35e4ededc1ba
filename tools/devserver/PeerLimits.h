#pragma once

#include <chrono>
#include <cstddef>

// What one peer of the loopback server may cost it.
struct PeerLimits {
    // Bytes queued for a peer before it counts as not reading; the
    // connection is closed past it.
    std::size_t maxQueuedBytes = 4u * 1024u * 1024u;
    // A started read (a frame's body, the signature packet) must finish
    // within this.
    std::chrono::milliseconds frameTimeout{30000};
    // No byte at all for this long between frames ends the connection: well
    // above the client's 60-second heartbeat.
    std::chrono::milliseconds idleTimeout{300000};
    // A graceful close waits at most this long for the queue to drain.
    std::chrono::milliseconds flushTimeout{2000};
    // Log lines about the peer (refused or unanswered requests): the first
    // ones as they come, then one count line per interval (LogLimiter).
    std::size_t logFirstLines = 10;
    std::chrono::milliseconds logInterval{10000};
};
