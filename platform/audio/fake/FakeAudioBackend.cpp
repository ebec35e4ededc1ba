/*
 * Implements an in-memory AudioBackend for tests. One mutex, m_mutex, guards all of the fake's
 * setup and recordings. The three stream classes keep a plain pointer back to the backend and
 * reach its private readCapture, readMonitor and recordWrite, which take that mutex. Capture paces
 * each read against a per-stream due time that advances by the bytes returned. Render models a
 * queue that drains with elapsed time, and monitor reads wait on a condition variable fed by
 * injected packets. Volume changes are applied and reported on a DispatchThread, and streams must
 * not outlive the backend they point to.
 */
#include "platform/audio/fake/FakeAudioBackend.h"

#include "platform/audio/DispatchThread.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>

namespace qxaudio {

using Clock = std::chrono::steady_clock;

namespace {
// 44100 frames × 2 channels × 2 bytes gives 176400 bytes per second.
constexpr double BytesPerSecond = 176400.0; // 44100 Hz, 2 channels, 16 bits
constexpr int RenderTarget = 10 * RenderStream::ChunkBytes;

Clock::duration bytesToDuration(double bytes)
{
    // For example, 4096 bytes becomes 4096 / 176400 ≈ 0.0232 s, truncated to clock ticks.
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(bytes / BytesPerSecond));
}
} // namespace

class FakeCapture : public CaptureStream
{
public:
    explicit FakeCapture(FakeAudioBackend *b) : m_backend(b) {}
    // This undoes the count that openCapture raised, so openCaptureStreams reports only live
    // streams.
    ~FakeCapture() override
    {
        std::lock_guard<std::mutex> lock(m_backend->m_mutex);
        --m_backend->m_openCaptures;
    }
    bool start() override
    {
        {
            std::lock_guard<std::mutex> lock(m_backend->m_mutex);
            if (m_backend->m_failCaptureStart)
                return false;
        }
        // Only a start after a stop resets the pacing to now. A second start while running keeps
        // the existing due time.
        if (!m_started.exchange(true))
            m_due = Clock::now();
        return true;
    }
    void stop() override { m_started = false; }
    int read(char *buf, int len, int timeoutMs) override
    {
        // An unstarted stream waits out the whole timeout and returns 0 (no data) rather than -1.
        if (!m_started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max(timeoutMs, 0)));
            return 0;
        }
        // m_due and m_phase are passed by reference, so pacing and the sine phase carry over from
        // one read to the next.
        return m_backend->readCapture(buf, len, timeoutMs, m_due, m_phase);
    }

private:
    FakeAudioBackend *m_backend;
    std::atomic<bool> m_started{false};
    Clock::time_point m_due = Clock::now();
    double m_phase = 0.0;
};

class FakeRender : public RenderStream
{
public:
    FakeRender(FakeAudioBackend *b, std::string key) : m_backend(b), m_key(std::move(key)) {}
    void start() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // drain runs while m_started is still false, so it only moves m_last, and time before
        // start never counts as playback.
        drain();
        m_started = true;
        m_last = Clock::now();
    }
    bool waitWritable(int timeoutMs) override
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                drain();
                // The stream is writable while one more chunk fits under RenderTarget. With pacing
                // off, drain empties the queue, so a started stream is always writable. A stopped
                // stream never drains, so it times out once full.
                if (m_queued + ChunkBytes <= RenderTarget)
                    return true;
            }
            if (Clock::now() >= deadline)
                return false;
            // Nothing signals room, so the loop polls every 2 ms until the deadline.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    int write(const char *data, int len) override
    {
        if (len < 0)
            return -1;
        int queued;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            drain();
            // write never refuses data past RenderTarget. m_queued can exceed it, and
            // maxQueuedBytes reveals that.
            m_queued += len;
            queued = int(m_queued);
        }
        // The backend's lock is taken only after this stream's lock is released. A null data
        // pointer still counts toward queued.
        m_backend->recordWrite(m_key, data, len, queued);
        return len;
    }
    void stop() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_started = false;
        // Stopping discards whatever was queued, as a flush would.
        m_queued = 0;
    }

private:
    // Plays what the elapsed time allows.
    void drain()
    {
        bool realTime;
        {
            std::lock_guard<std::mutex> lock(m_backend->m_mutex);
            // The flag is read on every drain, so setRealTime also affects streams that are
            // already open.
            realTime = m_backend->m_realTime;
        }
        const auto now = Clock::now();
        if (m_started) {
            // For example, 100 ms of elapsed time removes 17640 bytes, and the queue never drops
            // below 0.
            if (!realTime)
                m_queued = 0;
            else
                m_queued = std::max(0.0, m_queued - std::chrono::duration<double>(now - m_last).count() * BytesPerSecond);
        }
        // m_last moves even while stopped, so the next drain measures only from this point.
        m_last = now;
    }

    FakeAudioBackend *m_backend;
    std::string m_key;
    std::mutex m_mutex;
    bool m_started = false;
    double m_queued = 0;
    Clock::time_point m_last = Clock::now();
};

class FakeMonitor : public MonitorStream
{
public:
    FakeMonitor(FakeAudioBackend *b, MonitorFormat f) : m_backend(b), m_format(f) {}
    MonitorFormat format() const override { return m_format; }
    // The format is fixed when the stream opens. All monitors share the backend's single packet
    // queue.
    MonitorPacket readPacket(int timeoutMs) override { return m_backend->readMonitor(timeoutMs); }

private:
    FakeAudioBackend *m_backend;
    MonitorFormat m_format;
};

FakeAudioBackend::FakeAudioBackend()
    : m_dispatch(std::make_unique<DispatchThread>())
{
}

FakeAudioBackend::~FakeAudioBackend()
{
    // The posted tasks capture this and use m_mutex and m_callback, so the thread must finish
    // before those members are destroyed.
    m_dispatch.reset(); // delivers what is pending, then joins
}

void FakeAudioBackend::reset()
{
    {
        // m_callback and m_openCaptures are left alone: live streams still decrement the count
        // when they are destroyed.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sources.clear();
        m_sinks.clear();
        m_generator = Generator::Constant7F7F;
        m_blocks.clear();
        m_failAfter = -1;
        m_failCaptureStart = false;
        m_realTime = true;
        m_monitorFormat = MonitorFormat();
        m_packets.clear();
        m_monitorFailed = false;
        m_sinkVolume = AudioVolume{1.0f, false};
        m_sourceVolumes.clear();
        m_sinkData.clear();
        m_openedCaptures.clear();
        m_openedRenders.clear();
        m_volumeCalls.clear();
    }
    // Waiting monitor readers re-check their predicate. With nothing queued and no failure, they
    // go on waiting until their timeout.
    m_monitorCv.notify_all();
}

void FakeAudioBackend::setSources(std::vector<AudioDevice> list)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sources = std::move(list);
}

void FakeAudioBackend::setSinks(std::vector<AudioDevice> list)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sinks = std::move(list);
}

void FakeAudioBackend::setGenerator(Generator g)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_generator = g;
}

void FakeAudioBackend::queueCaptureBlock(std::vector<char> block)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blocks.push_back(std::move(block));
}

void FakeAudioBackend::failCaptureStart(bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failCaptureStart = fail;
}

void FakeAudioBackend::failReadAfter(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failAfter = n;
}

void FakeAudioBackend::setRealTime(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_realTime = on;
}

void FakeAudioBackend::setMonitorFormat(const MonitorFormat &f)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_monitorFormat = f;
}

void FakeAudioBackend::injectMonitorPacket(std::vector<char> data, int frames, bool silent)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        MonitorPacket p;
        p.result = MonitorPacket::Data;
        p.data = std::move(data);
        p.frames = frames;
        p.silent = silent;
        m_packets.push_back(std::move(p));
    }
    m_monitorCv.notify_all();
}

void FakeAudioBackend::failMonitor()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_monitorFailed = true;
    }
    m_monitorCv.notify_all();
}

void FakeAudioBackend::setDefaultSinkVolume(AudioVolume v)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sinkVolume = {clampScalar(v.scalar), v.muted};
}

void FakeAudioBackend::injectVolumeChange(VolumeKind kind, const std::string &key, float scalar, bool muted)
{
    // key is captured by value, so the caller's string may go away before the task runs.
    m_dispatch->post([this, kind, key, scalar, muted] {
        std::shared_ptr<VolumeCallback> cb;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (kind == VolumeKind::Source)
                m_sourceVolumes[key] = {clampScalar(scalar), muted};
            else
                m_sinkVolume = {clampScalar(scalar), muted};
            // The callback is copied under the lock but called outside it, so it can call back
            // into the fake without deadlocking on m_mutex.
            cb = m_callback;
        }
        if (cb && *cb)
            (*cb)(kind, key, clampScalar(scalar), muted);
    });
}

void FakeAudioBackend::flushDispatch()
{
    // On the dispatch thread itself, the posted task could not run until the current one returns,
    // so waiting would never end.
    if (m_dispatch->isCurrent())
        return;
    std::promise<void> done;
    m_dispatch->post([&done] { done.set_value(); });
    // The wait also keeps the stack-held promise alive until the task has set it.
    done.get_future().wait();
}

std::vector<char> FakeAudioBackend::sinkBytes(const std::string &key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_sinkData.find(key);
    return it == m_sinkData.end() ? std::vector<char>() : it->second.bytes;
}

int FakeAudioBackend::maxQueuedBytes(const std::string &key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_sinkData.find(key);
    return it == m_sinkData.end() ? 0 : it->second.maxQueued;
}

std::vector<std::string> FakeAudioBackend::openedCaptures() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openedCaptures;
}

std::vector<std::string> FakeAudioBackend::openedRenders() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openedRenders;
}

std::vector<std::pair<std::string, float>> FakeAudioBackend::volumeCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_volumeCalls;
}

int FakeAudioBackend::openCaptureStreams() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openCaptures;
}

std::vector<AudioDevice> FakeAudioBackend::sources()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sources;
}

std::vector<AudioDevice> FakeAudioBackend::sinks()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sinks;
}

bool FakeAudioBackend::knownSource(const std::string &key) const
{
    // The caller holds m_mutex. An empty key means the default device, which counts as known
    // whenever any source exists.
    if (key.empty())
        return !m_sources.empty();
    return std::any_of(m_sources.begin(), m_sources.end(), [&](const AudioDevice &d) { return d.key == key; });
}

std::unique_ptr<CaptureStream> FakeAudioBackend::openCapture(const std::string &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every attempt is recorded, including those refused below.
    m_openedCaptures.push_back(key);
    if (!knownSource(key))
        return nullptr;
    ++m_openCaptures;
    return std::make_unique<FakeCapture>(this);
}

std::unique_ptr<RenderStream> FakeAudioBackend::openRender(const std::string &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_openedRenders.push_back(key);
    const bool known = key.empty()
        ? !m_sinks.empty()
        : std::any_of(m_sinks.begin(), m_sinks.end(), [&](const AudioDevice &d) { return d.key == key; });
    if (!known)
        return nullptr;
    // operator[] creates an empty Sink entry.
    m_sinkData[key]; // a sink opened but never written to reads back empty
    return std::make_unique<FakeRender>(this, key);
}

std::unique_ptr<MonitorStream> FakeAudioBackend::openMonitor()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sinks.empty())
        return nullptr;
    // Opening a monitor clears an earlier failMonitor, but packets already queued remain.
    m_monitorFailed = false;
    return std::make_unique<FakeMonitor>(this, m_monitorFormat);
}

std::optional<AudioVolume> FakeAudioBackend::sourceVolume(const std::string &key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!knownSource(key))
        return std::nullopt;
    // The default key resolves to the first source. A source with no stored volume reads as full
    // and unmuted.
    const std::string k = key.empty() ? m_sources.front().key : key;
    auto it = m_sourceVolumes.find(k);
    return it == m_sourceVolumes.end() ? AudioVolume{1.0f, false} : it->second;
}

bool FakeAudioBackend::setSourceVolume(const std::string &key, float scalar)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The call is logged before the key is checked, so refused calls appear too. Only the scalar
    // changes; the muted flag is kept.
    m_volumeCalls.emplace_back(key, scalar);
    if (!knownSource(key))
        return false;
    const std::string k = key.empty() ? m_sources.front().key : key;
    m_sourceVolumes[k].scalar = clampScalar(scalar);
    return true;
}

std::optional<AudioVolume> FakeAudioBackend::defaultSinkVolume()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sinks.empty())
        return std::nullopt;
    return m_sinkVolume;
}

void FakeAudioBackend::onVolumeChanged(VolumeCallback cb)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = std::make_shared<VolumeCallback>(std::move(cb));
}

int FakeAudioBackend::readCapture(char *buf, int len, int timeoutMs, Clock::time_point &due, double &phase)
{
    // For example, 4099 becomes 4096, and a len of 3 becomes 0, so the read returns 0.
    len -= len % 4; // whole frames
    if (!buf || len <= 0)
        return 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Once the countdown reaches 0, every read fails until failReadAfter or reset changes it.
    if (m_failAfter == 0)
        return -1;
    if (m_realTime) {
        auto now = Clock::now();
        if (now < due) {
            // The sleep is capped by the timeout and runs unlocked, so tests can change the setup
            // meanwhile. If the due time still has not come, the read returns 0.
            const auto wait = std::min<Clock::duration>(due - now, std::chrono::milliseconds(std::max(timeoutMs, 0)));
            lock.unlock();
            std::this_thread::sleep_for(wait);
            lock.lock();
            now = Clock::now();
            if (now < due)
                return 0;
        }
        // A reader more than 200 ms behind is moved up to now. Without this, it would get a run of
        // reads that do not wait.
        if (now - due > std::chrono::milliseconds(200))
            due = now; // a reader that paused does not get a burst
    }
    int n = len;
    if (!m_blocks.empty()) {
        // One queued block serves one read. Bytes past len are dropped, and a short block gives a
        // short read that is not rounded to whole frames.
        std::vector<char> block = std::move(m_blocks.front());
        m_blocks.pop_front();
        n = std::min<int>(len, int(block.size()));
        std::memcpy(buf, block.data(), size_t(n));
    } else if (m_generator == Generator::Constant7F7F) {
        std::memset(buf, 0x7F, size_t(n));
    } else if (m_generator == Generator::Silence) {
        std::memset(buf, 0, size_t(n));
    } else {
        for (int i = 0; i + 3 < n; i += 4) {
            // Each 4-byte frame holds one sample of amplitude 8000. The phase steps by
            // 2π·440/44100 ≈ 0.0627 rad per frame.
            const int16_t s = int16_t(std::lround(8000.0 * std::sin(phase)));
            phase += 2.0 * M_PI * 440.0 / 44100.0;
            if (phase > 2.0 * M_PI)
                phase -= 2.0 * M_PI;
            for (int c = 0; c < 2; ++c) {
                // The sample is written little-endian, low byte first, into both 16-bit channels.
                buf[i + 2 * c] = char(s & 0xFF);
                buf[i + 2 * c + 1] = char((s >> 8) & 0xFF);
            }
        }
    }
    // A value of -1 is never counted down, so failing stays off.
    if (m_failAfter > 0)
        --m_failAfter;
    // The due time advances by the playing time of the bytes returned: 4096 bytes pushes the next
    // read about 23.2 ms later.
    due += bytesToDuration(n);
    return n;
}

MonitorPacket FakeAudioBackend::readMonitor(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_monitorCv.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                         [this] { return m_monitorFailed || !m_packets.empty(); });
    MonitorPacket p;
    // Queued packets take precedence, so they drain before Failed is reported. On a plain timeout,
    // the default packet is returned.
    if (!m_packets.empty()) {
        p = std::move(m_packets.front());
        m_packets.pop_front();
    } else if (m_monitorFailed) {
        p.result = MonitorPacket::Failed;
    }
    return p;
}

void FakeAudioBackend::recordWrite(const std::string &key, const char *data, int len, int queued)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Sink &s = m_sinkData[key];
    if (data && len > 0)
        s.bytes.insert(s.bytes.end(), data, data + len);
    // maxQueued keeps the highest queue depth seen across all render streams of this sink.
    s.maxQueued = std::max(s.maxQueued, queued);
}

} // namespace qxaudio
