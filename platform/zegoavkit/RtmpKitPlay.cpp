// The live kit over an RTMP server: playing streams and the views that show
// them (see RtmpKit.h).

#include "platform/zegoavkit/RtmpKitParts.h"

namespace zegoavkit {

// --- play ---

void RtmpKit::endPlay(Play &play)
{
    // A play whose player is already gone is left as it is. Otherwise the player is asked to stop
    // and moved to m_endingPlayers, so this call never waits for its thread. Every caller holds
    // m_mutex, which guards that list.
    if (!play.player)
        return;
    play.player->requestStop();
    m_endingPlayers.push_back(std::move(play.player));
}

bool RtmpKit::PlayStream(const char *streamId, unsigned int view)
{
    const std::string id = rtmpkit::str(streamId);
    // An invalid id or a refused server address returns false with no report, as for StartPublish.
    if (!isValidStreamId(id) || m_server.empty())
        return false;
    // Workers that ended are collected before a new connection starts.
    reapWorkers();
    std::string user, chan;
    bool logged = false;
    bool hadPlay = false;
    void *window = nullptr;
    int mode = 0;
    std::shared_ptr<HubStream> pictures;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        user = m_userId;
        chan = m_channel;
        logged = m_loggedIn;
        // A play already in this view is ended and replaced. Its view is cleared only after the
        // lock is released, and no report is made for it.
        auto old = m_plays.find(view);
        if (old != m_plays.end()) {
            endPlay(old->second);
            m_plays.erase(old);
            hadPlay = true;
        }
        // Not logged in: no player is made. A NOT_LOGIN report is queued after the lock, and the
        // call still returns true.
        if (logged) {
            Play play;
            // Each play gets a new serial, so events from a replaced player in the same view are
            // ignored: if play 3 is replaced by play 4, a late finished for 3 finds serial 4 and
            // playBegun or playFinished returns.
            play.serial = ++m_nextSerial;
            play.streamId = id;
            play.pictures = pictures = std::make_shared<HubStream>(id);
            const uint64_t serial = play.serial;
            std::shared_ptr<Anchor> anchor = m_anchor;
            RtmpPlayer::Events events;
            // These run on the player's thread and only post to the callback thread through the
            // anchor, which drops them once the kit is gone.
            events.begun = [anchor, view, serial] {
                anchor->post([view, serial](RtmpKit *kit) { kit->playBegun(view, serial); });
            };
            events.finished = [anchor, view, serial](int state) {
                anchor->post([view, serial, state](RtmpKit *kit) { kit->playFinished(view, serial, state); });
            };
            play.player = std::make_shared<RtmpPlayer>(m_server + '/' + id, pictures, m_volume, std::move(events));
            m_plays[view] = play;
            auto w = m_viewWindows.find(view);
            window = w == m_viewWindows.end() ? nullptr : w->second;
            auto m = m_viewModes.find(view);
            mode = m == m_viewModes.end() ? 0 : m->second;
        }
    }
    // clearView then showView are queued to the GUI thread in this order, so the old surface goes
    // before the new one is made.
    if (hadPlay)
        clearView(view);
    if (!logged) {
        report([user, chan, id](ZEGO::AV::IZegoLiveCallback *cb) {
            cb->OnPlayStateUpdate(user.c_str(), chan.c_str(), ZEGO::AV::ZegoAVAPIState_NOT_LOGIN_ERROR, id.c_str());
        });
    } else if (window) {
        showView(view, window, pictures, mode);
    }
    return true;
}

// Called on the callback thread. The quality baselines are reset to the counts at begin, so the
// first quality sample covers only the playing time.
void RtmpKit::playBegun(unsigned int view, uint64_t serial)
{
    std::string user, chan, id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_plays.find(view);
        // A play that was replaced or stopped since the event was posted gets no report.
        if (it == m_plays.end() || it->second.serial != serial)
            return;
        it->second.lastFrames = it->second.pictures->frames();
        it->second.lastBytes = it->second.player->bytesReceived();
        user = m_userId;
        chan = m_channel;
        id = it->second.streamId;
    }
    deliver([&](ZEGO::AV::IZegoLiveCallback *cb) {
        cb->OnPlayStateUpdate(user.c_str(), chan.c_str(), ZEGO::AV::ZegoAVAPIState_BEGIN, id.c_str());
    });
}

// A play that ends by itself is removed, its view cleared, and the player's state reported. A
// stale serial returns with no report.
void RtmpKit::playFinished(unsigned int view, uint64_t serial, int state)
{
    std::string user, chan, id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_plays.find(view);
        if (it == m_plays.end() || it->second.serial != serial)
            return;
        id = it->second.streamId;
        endPlay(it->second);
        m_plays.erase(it);
        user = m_userId;
        chan = m_channel;
    }
    clearView(view);
    deliver([&](ZEGO::AV::IZegoLiveCallback *cb) {
        cb->OnPlayStateUpdate(user.c_str(), chan.c_str(), ZEGO::AV::ZegoAVAPIState(state), id.c_str());
    });
}

// Ends every play of this id, in any view. No report follows, because the plays are gone from
// m_plays and their players never report after a stop. Returns true even when nothing matched.
bool RtmpKit::StopPlayStream(const char *streamId)
{
    const std::string id = rtmpkit::str(streamId);
    std::vector<unsigned int> stopped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_plays.begin(); it != m_plays.end();) {
            if (it->second.streamId == id) {
                stopped.push_back(it->first);
                endPlay(it->second);
                it = m_plays.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (unsigned int view : stopped)
        clearView(view);
    return true;
}

// Ends every play, clearing the views after the lock, with no reports.
void RtmpKit::endPlays()
{
    std::vector<unsigned int> views;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto &p : m_plays) {
            views.push_back(p.first);
            endPlay(p.second);
        }
        m_plays.clear();
    }
    for (unsigned int view : views)
        clearView(view);
}

// A null image when nothing plays in the view.
QImage RtmpKit::picture(unsigned int view) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_plays.find(view);
    return it == m_plays.end() ? QImage() : it->second.pictures->picture();
}

int RtmpKit::playDelay(unsigned int view) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_plays.find(view);
    return it == m_plays.end() ? -1 : it->second.player->delayMs();
}

// --- views ---

void RtmpKit::showView(unsigned int view, void *window, std::shared_ptr<HubStream> stream, int mode)
{
    // The lambda holds its own reference to the view record, so it stays valid if the kit is gone
    // before the GUI thread runs it. Without a QCoreApplication nothing is queued.
    std::shared_ptr<RtmpKitViews> views = m_views;
    const WId wid = WId(reinterpret_cast<quintptr>(window));
    rtmpkit::onGui([views, view, wid, stream, mode] {
        // Deleting a null pointer does nothing, which covers a view with no surface or one whose
        // surface was already destroyed; the entry that operator[] made is erased next.
        delete views->surfaces[view].data();
        views->surfaces.erase(view);
        // The window must belong to a widget of this process; any other leaves the view without a
        // surface.
        if (QWidget *target = QWidget::find(wid))
            views->surfaces[view] = new ViewSurface(target, stream, mode);
    });
}

void RtmpKit::clearView(unsigned int view)
{
    std::shared_ptr<RtmpKitViews> views = m_views;
    rtmpkit::onGui([views, view] {
        auto it = views->surfaces.find(view);
        if (it == views->surfaces.end())
            return;
        delete it->second.data();
        views->surfaces.erase(it);
    });
}

bool RtmpKit::SetView(void *nativeWindow, unsigned int view)
{
    std::shared_ptr<HubStream> playing;
    int mode = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The window is kept even with no play, so a later PlayStream shows into it; a null window
        // clears a playing view.
        m_viewWindows[view] = nativeWindow;
        auto it = m_plays.find(view);
        if (it != m_plays.end())
            playing = it->second.pictures;
        auto m = m_viewModes.find(view);
        mode = m == m_viewModes.end() ? 0 : m->second;
    }
    if (playing) {
        if (nativeWindow)
            showView(view, nativeWindow, playing, mode);
        else
            clearView(view);
    }
    return true;
}

bool RtmpKit::SetViewMode(int mode, unsigned int view)
{
    // Only modes 0 to 2 are taken. The mode is kept for later plays and applied on the GUI thread
    // to a surface already shown.
    if (mode < 0 || mode > 2)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_viewModes[view] = mode;
    }
    std::shared_ptr<RtmpKitViews> views = m_views;
    rtmpkit::onGui([views, view, mode] {
        auto it = views->surfaces.find(view);
        // The surface may have been destroyed along with its parent widget, which the QPointer
        // reveals.
        if (it != views->surfaces.end() && it->second)
            it->second->setMode(mode);
    });
    return true;
}

bool RtmpKit::SetPlayVolume(int volume)
{
    // Clamped to 0..100: 150 becomes 100. Each player reads the shared value on every sound frame.
    m_volume->store(std::clamp(volume, 0, 100));
    return true;
}

bool RtmpKit::SetVideoEncodeResolution(int width, int height)
{
    // Each side must be 1..4096. StartPublish reads the size, so a running publish keeps its own.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_width = width;
    m_height = height;
    return true;
}

bool RtmpKit::EnableMic(bool enable)
{
    // These flags are shared with each publish through m_controls and read while it runs.
    m_controls->mic.store(enable);
    return true;
}

bool RtmpKit::EnableOSAux(bool enable)
{
    m_controls->osAux.store(enable);
    return true;
}

bool RtmpKit::EnableCamera(bool enable)
{
    // While on, Publish::OnFrame drops the program's frames.
    m_controls->camera.store(enable);
    return true;
}

} // namespace zegoavkit
