/*
 * Keeps one process-wide sound output whose three AudioPlay players are made before the first
 * speaker is opened. renderInit binds them all to the chosen speaker, and only player 1 gets a
 * real stream. The volume is stored as a percent, converted to millibels and pushed to every
 * player, so it survives reopening. Test chunks reach player 1 through push only while their
 * channel matches the test that startTest made active.
 */
#include "AudioVideoFunction/AudioOutput.h"

#include <atomic>
#include <cmath>

#include <QDebug>

#include "AudioVideoFunction/AudioPlay.h"
#include "AudioVideoFunction/DataSynchronization.h"
#include "AudioVideoFunction/MediaDevice.h"
#include "MediaCommon/AudioChunk.h"
#include "platform/audio/AudioBackend.h"

namespace {
std::atomic<AudioOutput *> g_madeOutput{nullptr};
}

AudioOutput *AudioOutput::Instance()
{
    // The function-local static is built once, even with concurrent first calls, and publishing it
    // in g_madeOutput lets existingInstance answer without constructing.
    static AudioOutput *s_instance = [] {
        auto *output = new AudioOutput;
        g_madeOutput.store(output);
        return output;
    }();
    return s_instance;
}

AudioOutput *AudioOutput::existingInstance()
{
    return g_madeOutput.load();
}

AudioOutput::AudioOutput()
{
    // The players must exist before renderInit, which binds them.
    for (auto &p : m_players)
        p = std::make_unique<AudioPlay>(this);
    renderInit(0);
    // Runs after renderInit so the players get the volume, whether or not the open succeeded.
    setVolume(99);
}

AudioOutput::~AudioOutput() = default;

AudioPlay *AudioOutput::player(int i) const
{
    return (i >= 0 && i < 3) ? m_players[i].get() : nullptr;
}

int AudioOutput::volumeToMillibel(int volume)
{
    if (volume <= 0)
        return -10000;
    if (volume >= 100)
        return 0;
    // Example: 50 gives log10(0.5) × 2000 = -602.06, truncated to -602, and 99 gives -8.
    return int(std::log10(double(volume) / 100.0) * 20.0 * 100.0);
}

float AudioOutput::millibelToGain(int millibel)
{
    if (millibel <= -10000)
        return 0.0f;
    if (millibel >= 0)
        return 1.0f;
    // Inverse of volumeToMillibel: -602 gives 10^(-0.301), about 0.5.
    return float(std::pow(10.0, double(millibel) / 2000.0));
}

void AudioOutput::stopPlayers()
{
    for (auto &p : m_players)
        p->stop();
}

void AudioOutput::releasePlayers()
{
    for (auto &p : m_players)
        p->releaseBuffer();
    m_open.store(false);
}

bool AudioOutput::renderInit(unsigned int index)
{
    // Each player's thread is joined before its stream is dropped and replaced.
    stopPlayers();
    releasePlayers();

    const DeviceChoice choice = MediaDevice::Instance()->renderDevice(index);
    if (choice.index == -1) {
        qWarning("************************未找到合适的播放设备************************");
        return fail();
    }
    // The device list fell back to another speaker, so the stored index is the one actually
    // opened.
    if (choice.index != int(index))
        qWarning().noquote() << QStringLiteral(
                                    "************************播放设备：%1不存在， 已经切换为默认设备************************")
                                    .arg(index);
    m_deviceIndex.store(choice.index);

    // Only the test player ever plays, so only it gets a stream; it stays
    // paused until the player writes its first chunk.
    const std::string key = choice.key.toStdString();
    std::unique_ptr<qxaudio::RenderStream> stream = qxaudio::AudioBackend::instance()->openRender(key);
    if (!stream)
        return fail();
    m_players[0]->bindBuffer(key, nullptr);
    m_players[1]->bindBuffer(key, std::move(stream));
    m_players[2]->bindBuffer(key, nullptr);
    // The stored volume holds for every stream opened.
    applyVolume();
    m_open.store(true);
    qWarning("************************音频播放设备初始化成功， 设备ID：************************");
    return true;
}

bool AudioOutput::fail()
{
    stopPlayers();
    releasePlayers();
    emit signal_AudioOutputState(1);
    DataSynchronization::Instance()->set(0xFFFFFFFFu);
    qWarning("************************音频播放设备初始化失败************************");
    return false;
}

void AudioOutput::applyVolume()
{
    const int mB = volumeToMillibel(m_volume.load());
    for (auto &p : m_players)
        p->setVolume(mB);
}

bool AudioOutput::setVolume(int volume)
{
    // A negative volume is silence, not full volume; the value is kept also
    // while no speaker is open, and applied at the next open.
    m_volume.store(qBound(0, volume, 100));
    applyVolume();
    return true;
}

bool AudioOutput::wantsData() const
{
    // The flag alone may be up to one player pass old, so the live queue count is checked too.
    return m_wantsData.load() && m_players[1]->queued() < 10;
}

void AudioOutput::push(const AudioChunk &chunk)
{
    // Rejecting channels other than the two tests also keeps a NoTest (0) chunk from matching
    // while no test is active.
    if (chunk.channel != MicrophoneTest && chunk.channel != SpeakerTest)
        return;
    if (chunk.channel != m_activeTest.load())
        return;
    m_players[1]->feed(chunk);
}

bool AudioOutput::startTest(int code)
{
    if (!m_players[1])
        return false;
    // The code is stored before the player starts so that the first pushed chunks are accepted.
    m_activeTest.store(code);
    m_players[1]->start();
    return true;
}

bool AudioOutput::stopTest(int code)
{
    // A stop for the other test leaves the running one alone.
    if (!m_players[1] || code != m_activeTest.load())
        return false;
    m_activeTest.store(NoTest);
    m_players[1]->stop();
    return true;
}
