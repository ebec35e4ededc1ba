/*
 * Routes the sound backend's volume reports to every bound SystemVolumeNotification through one
 * process-wide registry. bind registers the object, installs the registry's callback on the
 * current backend and reads the starting volume. Each report picks its targets under the registry
 * lock, delivers with the lock released and counts itself in delivering. unbind removes the object
 * and waits until no report is delivering, unless it is called from inside a report on the same
 * thread.
 */
#include "AudioVideoFunction/SystemVolumeNotification.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/audio/AudioBackend.h"

using qxaudio::AudioBackend;
using qxaudio::VolumeKind;

// Every bound notification, and the one callback the backend reports
// through. Reports run on the backend's thread with the registry unlocked;
// unbinding waits for a running report, so an object never receives one
// after it unbound.
struct VolumeRegistry {
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<SystemVolumeNotification *> bound;
    // Reports now delivering with the lock released; remove waits for this to reach 0.
    int delivering = 0;

    static VolumeRegistry &get()
    {
        static auto *r = new VolumeRegistry; // outlives every notification
        return *r;
    }

    // True on a thread while it delivers, so an unbind made by a receiver does not wait for its
    // own report.
    static thread_local bool t_inReport;

    void install(AudioBackend *backend)
    {
        // Installed again at every binding: the backend may have been
        // replaced since (tests install their own).
        backend->onVolumeChanged([this, backend](VolumeKind kind, const std::string &key, float scalar, bool muted) {
            report(backend, kind, key, scalar, muted);
        });
    }

    void report(AudioBackend *backend, VolumeKind kind, const std::string &key, float scalar, bool muted)
    {
        struct Target {
            SystemVolumeNotification *n;
            bool reread; // the report is of some device; ask the default one
        };
        std::vector<Target> targets;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (SystemVolumeNotification *n : bound) {
                // A microphone bound to "" follows the default source, so any source report makes
                // it reread that; a keyed one takes only reports for its own key. A speaker
                // rereads the default sink on any sink report.
                if (n->m_kind == SystemVolumeNotification::Microphone && kind == VolumeKind::Source) {
                    if (n->m_key.empty())
                        targets.push_back({n, true});
                    else if (n->m_key == key)
                        targets.push_back({n, false});
                } else if (n->m_kind == SystemVolumeNotification::Speaker && kind == VolumeKind::Sink) {
                    targets.push_back({n, true});
                }
            }
            if (targets.empty())
                return;
            ++delivering;
        }
        t_inReport = true;
        std::optional<qxaudio::AudioVolume> defaultVolume;
        bool asked = false;
        for (const Target &t : targets) {
            if (!t.reread) {
                t.n->OnNotify(scalar, muted);
                continue;
            }
            // The default device is asked at most once per report and the answer is shared; when
            // it gives no answer the rereading targets get nothing.
            if (!asked) {
                defaultVolume = kind == VolumeKind::Source ? backend->sourceVolume("") : backend->defaultSinkVolume();
                asked = true;
            }
            if (defaultVolume)
                t.n->OnNotify(defaultVolume->scalar, defaultVolume->muted);
        }
        t_inReport = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            --delivering;
        }
        idle.notify_all();
    }

    void remove(SystemVolumeNotification *n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        n->m_bound = false;
        n->m_key.clear();
        bound.erase(std::remove(bound.begin(), bound.end(), n), bound.end());
        // delivering counts every running report, so this waits for all of them, not only those
        // for n.
        if (!t_inReport)
            idle.wait(lock, [this] { return delivering == 0; });
    }
};

thread_local bool VolumeRegistry::t_inReport = false;

SystemVolumeNotification::SystemVolumeNotification(int kind, QObject *parent)
    : QObject(parent)
    , m_kind(kind)
{
}

SystemVolumeNotification::~SystemVolumeNotification()
{
    unbind();
}

void SystemVolumeNotification::store(float scalar, bool muted)
{
    m_scalar.store(AudioBackend::clampScalar(scalar));
    m_muted.store(muted);
}

void SystemVolumeNotification::storeScalar(float scalar)
{
    m_scalar.store(AudioBackend::clampScalar(scalar));
}

bool SystemVolumeNotification::OnNotify(float scalar, bool muted)
{
    store(scalar, muted);
    // Only a microphone emits; the level is truncated, e.g. 0.456 gives 45.
    if (m_kind == Microphone)
        emit signal_volumeChanged(Microphone, int(m_scalar.load() * 100.0f), muted);
    return true;
}

bool SystemVolumeNotification::bind(const std::string &key)
{
    AudioBackend *backend = AudioBackend::instance();
    VolumeRegistry &registry = VolumeRegistry::get();
    // Unbinding first keeps a rebind from listing the object twice.
    unbind();
    registry.install(backend);
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        m_bound = true;
        // A speaker keeps an empty key.
        m_key = m_kind == Microphone ? key : std::string();
        registry.bound.push_back(this);
    }
    const std::optional<qxaudio::AudioVolume> v =
        m_kind == Microphone ? backend->sourceVolume(key) : backend->defaultSinkVolume();
    if (v)
        store(v->scalar, v->muted);
    // The object stays bound even when this returns false.
    return v.has_value();
}

void SystemVolumeNotification::unbind()
{
    VolumeRegistry::get().remove(this);
}

bool SystemVolumeNotification::isBound() const
{
    VolumeRegistry &registry = VolumeRegistry::get();
    // m_bound is guarded by the registry's mutex, not by an atomic.
    std::lock_guard<std::mutex> lock(registry.mutex);
    return m_bound;
}

std::string SystemVolumeNotification::boundKey() const
{
    VolumeRegistry &registry = VolumeRegistry::get();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return m_key;
}
