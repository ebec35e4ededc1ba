/*
 * Records the kit's login, logout, publish, play and disconnect reports as text lines in a
 * mutex-guarded list, and passes every report, quality updates included, on to an inner receiver
 * when one is set. TappedKit makes its KitEvents the LocalKit's receiver on the shared StreamHub
 * and keeps the caller's receiver as the inner one. Tests read the lines through lines(), has()
 * and lastPlay() while the program still gets each report. Readers copy the list under the lock
 * and search the copy.
 */
#include "KitEvents.h"

#include "platform/zegoavkit/StreamHub.h"

#include <algorithm>

void KitEvents::setInner(ZEGO::AV::IZegoLiveCallback *inner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inner = inner;
}

std::vector<std::string> KitEvents::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so callers search it without holding the lock while reports keep arriving.
    return m_lines;
}

bool KitEvents::has(const std::string &line) const
{
    const std::vector<std::string> all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

std::string KitEvents::lastPlay(const std::string &streamId) const
{
    const std::vector<std::string> all = lines();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        // A match starts with "play " and ends in a space plus the id: for "play 0 release-3001"
        // and "release-3001" (12 chars) the size 19 passes the check and the comparison starts at
        // offset 6, on " release-3001".
        if (it->rfind("play ", 0) == 0 && it->size() > streamId.size()
            && it->compare(it->size() - streamId.size() - 1, std::string::npos, " " + streamId) == 0)
            return *it;
    }
    return std::string();
}

void KitEvents::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

void KitEvents::add(const std::string &line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.push_back(line);
}

// The inner receiver is read once per report: it is set before the kit
// starts and cleared only when the kit's reports have stopped.
#define QX_INNER(call)                                                                                                 \
    ZEGO::AV::IZegoLiveCallback *inner;                                                                                \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lock(m_mutex);                                                                     \
        inner = m_inner;                                                                                               \
    }                                                                                                                  \
    if (inner)                                                                                                         \
        inner->call;

void KitEvents::OnLoginChannel(const char *userId, const char *channelId, unsigned int errorCode)
{
    add("login " + std::to_string(errorCode));
    QX_INNER(OnLoginChannel(userId, channelId, errorCode))
}

void KitEvents::OnLogoutChannel(const char *userId, const char *channelId, unsigned int errorCode)
{
    add("logout " + std::to_string(errorCode));
    QX_INNER(OnLogoutChannel(userId, channelId, errorCode))
}

void KitEvents::OnPublishStateUpdate(const char *userId, const char *channelId, ZEGO::AV::ZegoAVAPIState state,
                                     const char *streamId, const ZEGO::AV::ZegoStreamInfo &info)
{
    // A null stream id is written as empty, leaving the line with a trailing space ("publish 1 ").
    add("publish " + std::to_string(int(state)) + " " + std::string(streamId ? streamId : ""));
    QX_INNER(OnPublishStateUpdate(userId, channelId, state, streamId, info))
}

void KitEvents::OnPlayStateUpdate(const char *userId, const char *channelId, ZEGO::AV::ZegoAVAPIState state,
                                  const char *streamId)
{
    // Play lines end in the stream id, which is the layout lastPlay() searches for.
    add("play " + std::to_string(int(state)) + " " + std::string(streamId ? streamId : ""));
    QX_INNER(OnPlayStateUpdate(userId, channelId, state, streamId))
}

void KitEvents::OnPlayQualityUpdate(const char *streamId, int quality, double videoFPS, double videoKBS)
{
    // Quality updates are only passed on, never recorded as lines.
    QX_INNER(OnPlayQualityUpdate(streamId, quality, videoFPS, videoKBS))
}

void KitEvents::OnPublishQulityUpdate(const char *streamId, int quality, double videoFPS, double videoKBS)
{
    QX_INNER(OnPublishQulityUpdate(streamId, quality, videoFPS, videoKBS))
}

void KitEvents::OnDisconnected(const char *userId, const char *channelId, unsigned int errorCode)
{
    add("disconnected " + std::to_string(errorCode));
    QX_INNER(OnDisconnected(userId, channelId, errorCode))
}

#undef QX_INNER

TappedKit::TappedKit()
    : LocalKit(zegoavkit::StreamHub::shared())
{
}

bool TappedKit::SetCallback(ZEGO::AV::IZegoLiveCallback *callback)
{
    // The kit waits for a report in progress when the receiver changes; the
    // tap changes with it.
    if (!callback) {
        // Detaching comes first, so no report can reach the tap after the inner receiver is
        // cleared.
        const bool ok = LocalKit::SetCallback(nullptr);
        m_events.setInner(nullptr);
        return ok;
    }
    // The inner receiver is set before the tap is attached, so the first report through the tap
    // already finds it.
    m_events.setInner(callback);
    return LocalKit::SetCallback(&m_events);
}
