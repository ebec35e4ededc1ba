/*
 * Owns the microphone for the microphone test and level metering. A QThread subclass whose run
 * loop fills fixed ChunkBytes blocks from a backend capture stream. While the test is on, it
 * meters each block and pushes it, or silence when muted, to AudioOutput's monitor channel. The
 * GUI thread opens and frees the stream and joins the loop through endLoop. The loop only sets
 * m_runState to Ending and hands failures back through queueCall to captureFailed, where
 * m_generation stops a late failure from closing a newer capture. Volumes use
 * SystemVolumeNotification on Vista or later and ControlVolumeForXP otherwise.
 */
#include "AudioVideoFunction/AudioFunction.h"

#include "platform/os/QueuedCall.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "AudioVideoFunction/AudioOutput.h"
#include "AudioVideoFunction/AudioPlayer.h"
#include "AudioVideoFunction/ControlVolumeForXP.h"
#include "AudioVideoFunction/GetSystemAudio.h"
#include "AudioVideoFunction/MediaDevice.h"
#include "AudioVideoFunction/SystemVolumeNotification.h"
#include "platform/audio/AudioBackend.h"

namespace {

// Each read waits at most this long, so the loop notices Ending within about 50 ms.
constexpr int ReadTimeoutMs = 50;
// A capture read never blocks longer than ReadTimeoutMs, so the loop leaves
// well within this; it only bounds a join if a device misbehaves.
constexpr unsigned long JoinTimeoutMs = 5000;

// A macro, not a function: every line names the code that wrote it.
#define logLine(text) qWarning().noquote() << (text)

// Surrounds a log message with a fixed banner of asterisks on both sides.
QString stars(const QString &text)
{
    return QStringLiteral("************************") + text + QStringLiteral("************************");
}

} // namespace

namespace {
// Set once the engine exists. stopAllAtExit reads it instead of calling Instance(), so shutdown
// never constructs an engine, and with it opens a microphone, only to stop it.
std::atomic<AudioFunction *> g_madeEngine{nullptr};
}

// Created once and never deleted. It is moved to the application's thread so that calls queued to
// it, such as captureFailed, run on the GUI thread even when it is first used from another thread.
AudioFunction *AudioFunction::Instance()
{
    static AudioFunction *instance = [] {
        auto *engine = new AudioFunction;
        g_madeEngine.store(engine);
        if (QCoreApplication *app = QCoreApplication::instance())
            engine->moveToThread(app->thread());
        return engine;
    }();
    return instance;
}

// The tests and system sound are stopped before releaseCapture joins the loop. AudioOutput is used
// only if it already exists.
void AudioFunction::stopAllAtExit()
{
    if (AudioFunction *engine = g_madeEngine.load()) {
        engine->micTestStop();
        engine->speakerTestStop();
        engine->setSystemSoundCapture(false);
        engine->releaseCapture();
    }
    if (AudioOutput *output = AudioOutput::existingInstance())
        output->stopPlayers();
}

// Opens its own stream on the device chosen for index 0, independent of the engine's stream.
// Returns true only if that stream opens and starts, and stops it again at once.
bool AudioFunction::microphoneWorks()
{
    const DeviceChoice choice = MediaDevice::Instance()->captureDevice(0);
    if (choice.index < 0)
        return false;
    std::unique_ptr<qxaudio::CaptureStream> stream =
        qxaudio::AudioBackend::instance()->openCapture(choice.key.toStdString());
    if (!stream || !stream->start())
        return false;
    stream->stop();
    return true;
}

// m_silence is zero-filled; m_block gathers reads into whole chunks. The constructor already opens
// device 0 but does not start it.
AudioFunction::AudioFunction()
    : m_silence(AudioFormat::ChunkBytes, 0)
    , m_block(AudioFormat::ChunkBytes, 0)
{
    if (isVistaOrLater()) {
        m_notification = new SystemVolumeNotification(SystemVolumeNotification::Microphone, this);
        connect(m_notification, &SystemVolumeNotification::signal_volumeChanged, this,
                &AudioFunction::signal_volumeChanged);
    } else {
        connect(ControlVolumeForXP::Instance(), &ControlVolumeForXP::signal_volumeChanged, this,
                &AudioFunction::signal_volumeChanged);
    }
    initCapture(0);
}

AudioFunction::~AudioFunction()
{
    releaseCapture();
}

// --- opening and closing the microphone ---

bool AudioFunction::initCapture(unsigned int index)
{
    // Raising the generation after the release makes failures still queued from the previous loop
    // be ignored.
    releaseCapture();
    ++m_generation;

    const DeviceChoice choice = MediaDevice::Instance()->captureDevice(index);
    bool ok = false;
    if (choice.index < 0) {
        logLine(stars(QStringLiteral("未找到合适的录音设备")));
    } else {
        // A different index means the requested device was missing and another one was chosen; a
        // negative index means no device at all.
        if (unsigned(choice.index) != index)
            logLine(stars(QStringLiteral("录音设备：%1不存在， 已经切换为默认设备").arg(index)));
        m_deviceIndex = choice.index;
        m_deviceKey = choice.key.toStdString();
        if (isVistaOrLater())
            bindEndpointVolume(m_deviceKey);
        else
            ControlVolumeForXP::Instance()->openDevice(choice.key);
        m_stream = qxaudio::AudioBackend::instance()->openCapture(m_deviceKey);
        ok = m_stream != nullptr;
    }
    // On failure everything is released, signal_CaptureState(1) is emitted and the stream stays
    // null.
    if (!ok) {
        releaseCapture();
        emit signal_CaptureState(1);
        logLine(stars(QStringLiteral("录音设备初始化失败")));
        return false;
    }
    logLine(stars(QStringLiteral("录音设备初始化成功， 设备ID：%1").arg(choice.index)));
    return true;
}

void AudioFunction::releaseCapture()
{
    // Called from the loop, only Ending is set; the GUI thread's next endLoop joins the loop and
    // frees the stream.
    if (QThread::currentThread() == this) {
        // Only the GUI thread frees what the loop uses; from the loop itself
        // this can only end it.
        m_runState = Ending;
        return;
    }
    endLoop();
    m_runState = Idle;
    m_stream.reset();
}

bool AudioFunction::bindEndpointVolume(const std::string &key)
{
    if (!m_notification)
        return false;
    // The microphone with that key; the default one when the key is not
    // (or no longer) among the microphones.
    std::string target;
    for (const qxaudio::AudioDevice &d : qxaudio::AudioBackend::instance()->sources()) {
        if (d.key == key) {
            target = key;
            break;
        }
    }
    // The result is kept so that setMicVolume writes the endpoint volume only while a binding
    // exists.
    const bool bound = m_notification->bind(target);
    m_endpointBound = bound;
    return bound;
}

void AudioFunction::endLoop()
{
    // Ending is set before the join, so the loop leaves at its next check or read timeout.
    m_runState = Ending;
    if (QThread::currentThread() == this)
        return; // the loop itself: it leaves when this returns
    if (isRunning() && !wait(JoinTimeoutMs)) {
        // The loop still uses the stream: let it keep it rather than free it
        // under the loop's feet.
        logLine(stars(QStringLiteral("录音设备异常，录音终止")));
        (void)m_stream.release();
        return;
    }
    m_fence.joined();
}

// --- the microphone test ---

bool AudioFunction::micTestStart(unsigned int index)
{
    // Every test start reopens the device, which first ends any previous loop.
    if (!initCapture(index))
        return false;
    m_runState = Idle;
    if (m_stream) {
        if (!m_stream->start()) {
            emit signal_CaptureState(1);
            return false;
        }
        // Capturing is set before start(), so the loop's first check already reads.
        m_runState = Capturing;
        start(QThread::InheritPriority);
        emit signal_CaptureState(0);
    }
    // If the output test cannot start, false is returned with the loop still running; handleBlock
    // drops its blocks because m_micTestRunning stays false.
    if (!AudioOutput::Instance()->startTest(AudioChunk::MicrophoneMonitor))
        return false;
    m_micTestRunning = true;
    return true;
}

bool AudioFunction::micTestStop()
{
    // Cleared first, so the loop stops pushing before it is joined.
    m_micTestRunning = false;
    if (m_stream) {
        endLoop();
        // Checked again because endLoop gives up the stream when the join times out.
        if (m_stream)
            m_stream->stop();
    }
    AudioOutput::Instance()->stopTest(AudioChunk::MicrophoneMonitor);
    return true;
}

void AudioFunction::captureStop()
{
    // The microphone is left running while the microphone test uses it. GetSystemAudio is stopped
    // in either case.
    if (m_stream && !m_micTestRunning) {
        endLoop();
        if (m_stream)
            m_stream->stop();
        logLine(stars(QStringLiteral("录音设备关闭")));
    }
    if (GetSystemAudio::Instance()->isRunning())
        GetSystemAudio::Instance()->captureStop();
}

void AudioFunction::run()
{
    // Captured once, so the failure report names the capture this loop served.
    const uint64_t generation = m_generation.load();
    int fill = 0;
    while (m_runState.load() != Ending) {
        // While idle or without a stream, the loop polls every 5 ms.
        if (m_runState.load() != Capturing || !m_stream) {
            msleep(5);
            continue;
        }
        // Reads append after the bytes already gathered: reads of 60% and then 40% of ChunkBytes
        // make one block. A read that returns 0 just loops again.
        const int n = m_stream->read(m_block.data() + fill, AudioFormat::ChunkBytes - fill, ReadTimeoutMs);
        if (n < 0) {
            // The stop and the release belong to the GUI thread, which also
            // joins this thread: hand them over and leave.
            m_runState = Ending;
            emit signal_CaptureState(2);
            logLine(stars(QStringLiteral("录音设备异常，录音终止")));
            queueCall(this, [this, generation] { captureFailed(generation); });
            break;
        }
        fill += n;
        if (fill < AudioFormat::ChunkBytes)
            continue;
        handleBlock(m_block.data(), fill);
        fill = 0;
    }
    m_fence.leaving();
}

void AudioFunction::captureFailed(uint64_t generation)
{
    // A capture opened since then is not this one's to stop.
    if (generation != m_generation.load())
        return;
    // Tests first, then the stream, then the release, the same order as stopAllAtExit.
    micTestStop();
    captureStop();
    releaseCapture();
}

void AudioFunction::handleBlock(const char *data, int length)
{
    if (!m_micTestRunning.load())
        return;
    // The level is measured on the real samples, with the muted flag passed to the meter.
    meterLevel(data, length, MicrophoneBlock);
    AudioChunk chunk;
    chunk.channel = AudioChunk::MicrophoneMonitor;
    chunk.timestamp = 0;
    if (m_muted.load()) {
        // m_silence is ChunkBytes long, the same length as a full block.
        chunk.data = m_silence.data();
        chunk.length = uint32_t(m_silence.size());
    } else {
        // The chunk points into m_block, which the next read overwrites.
        chunk.data = const_cast<char *>(data);
        chunk.length = uint32_t(length);
    }
    AudioOutput::Instance()->push(chunk);
}

// --- level meter ---

void AudioFunction::meterLevel(const char *data, int length, int kind)
{
    if (!data || length <= 0)
        return;
    // Microphone blocks are reported as MicrophoneLevel and speaker data as SpeakerLevel; any
    // other kind is ignored.
    if (kind == MicrophoneBlock) {
        const int level = m_micMeter.measure(data, length, micVolume(), m_muted.load());
        emit signal_volumeLevel(MicrophoneLevel, level);
    } else if (kind == SpeakerLevel) {
        const int level = m_speakerMeter.measure(data, length, speakerVolume(), AudioOutput::Instance()->isMuted());
        emit signal_volumeLevel(SpeakerLevel, level);
    }
}

// --- volumes ---

int AudioFunction::micVolume() const
{
    if (!isVistaOrLater())
        return ControlVolumeForXP::Instance()->volume();
    if (!m_notification)
        return 0;
    // The endpoint scalar is scaled to percent: 0.5 gives 50.
    return int(m_notification->masterVolume() * 100.0f);
}

int AudioFunction::micVolumeAsSet() const
{
    // Reverses the halving in setMicVolume: XP volume 30 gives 60, scalar 0.25 gives 50, and
    // anything above 0.5 clamps to 100.
    if (!isVistaOrLater())
        return std::clamp(ControlVolumeForXP::Instance()->volume() * 2, 0, 100);
    if (!m_notification)
        return 0;
    return std::clamp(int(std::lround(double(m_notification->masterVolume()) * 200.0)), 0, 100);
}

bool AudioFunction::setMicVolume(int v)
{
    // The slider maps onto half the device range: 80 becomes scalar 0.4, or 40 on XP. On Vista or
    // later this returns true even when nothing is bound.
    v = std::clamp(v, 0, 100);
    if (!isVistaOrLater())
        return ControlVolumeForXP::Instance()->setVolume(unsigned(v * 0.5));
    if (m_endpointBound.load() && m_notification) {
        const float scalar = float(v) / 100.0f * 0.5f;
        qxaudio::AudioBackend::instance()->setSourceVolume(m_notification->boundKey(), scalar);
        // Read back at once; the server's own report follows.
        m_notification->storeScalar(scalar);
    }
    return true;
}

int AudioFunction::speakerVolume() const
{
    return AudioOutput::Instance()->volume();
}

bool AudioFunction::setSpeakerVolume(int v)
{
    return AudioOutput::Instance()->setVolume(v);
}

// --- speaker test ---

bool AudioFunction::speakerTestStart(unsigned int index)
{
    AudioOutput *output = AudioOutput::Instance();
    if (!output->renderInit(index))
        return false;
    // The player is created once; its samples feed the speaker meter.
    if (!m_player)
        m_player = new AudioPlayer([this](const char *data, int length) { meterLevel(data, length, SpeakerLevel); });
    if (!output->startTest(AudioChunk::SpeakerTest))
        return false;
    return m_player->play(QStringLiteral("test.mp3"));
}

bool AudioFunction::speakerTestStop()
{
    AudioOutput::Instance()->stopTest(AudioChunk::SpeakerTest);
    if (m_player)
        m_player->stop();
    return true;
}

// --- the computer's own sound ---

void AudioFunction::setSystemSoundCapture(bool on)
{
    // The flag is recorded before either path runs. On XP the stereo-mix input is switched instead
    // of starting a capture.
    m_systemSound = on;
    if (!isVistaOrLater()) {
        ControlVolumeForXP::Instance()->setStereoMix(on);
        return;
    }
    if (on)
        GetSystemAudio::Instance()->start([this](const AudioChunk &chunk) { pushSystemSound(chunk); });
    else
        GetSystemAudio::Instance()->captureStop();
}

void AudioFunction::pushSystemSound(const AudioChunk &)
{
    // Nothing is mixed into the microphone: the live kit mixes the
    // computer's sound into a published stream by itself.
}
