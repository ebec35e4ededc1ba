#pragma once

#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Common/JoinFence.h"
#include "MediaCommon/AudioChunk.h"
#include "MediaCommon/LevelMeter.h"

class AudioPlayer;
class SystemVolumeNotification;
namespace qxaudio {
class CaptureStream;
}

// The client's own microphone engine, one per process: the microphone test
// (capture, level, and the voice played back through the speaker test
// output), the level meter of the microphone and of the speaker test, the
// system's microphone volume, the engine's own mute, the "CaptureSound"
// switch and the speaker test.
//
// Every public operation belongs to the GUI thread, except meterLevel and
// pushSystemSound (called by the sound threads). The capture thread is the
// object itself; it is stopped by setting its run state and joining.
//
// The microphone volume keeps the program's half scale: setMicVolume(v)
// sets the system scalar v / 100 × 0.5, micVolume() reads trunc(scalar ×
// 100), so 60 reads back 30. A window that shows a slider the user moves
// reads micVolumeAsSet() instead, which is on the setter's scale.
class AudioFunction : public QThread
{
    Q_OBJECT
public:
    // Level kinds of meterLevel's argument and of signal_volumeLevel.
    enum MeterKind { MicrophoneBlock = 1, MicrophoneLevel = 3, SpeakerLevel = 4 };
    // Run states of the capture thread.
    enum RunState { Idle = 1, Ending = 2, Capturing = 3 };

    // Created on first use (it opens microphone 0 and binds its volume),
    // never deleted.
    static AudioFunction *Instance();
    ~AudioFunction() override;
    // At program exit: ends the tests, the capture and the system-sound
    // capture of an engine that was made, and the sound output's players.
    // Makes nothing that was not made before.
    static void stopAllAtExit();
    // Whether microphone 0 (or the default one in its place) opens and
    // starts recording; it is closed again at once. Makes no engine.
    static bool microphoneWorks();

    // Microphone test of the microphone at that index of
    // MediaDevice::captureDeviceNames().
    bool micTestStart(unsigned int index);
    bool micTestStop();
    bool isMicTestRunning() const { return m_micTestRunning.load(); }

    // Speaker test: plays "test.mp3" from the working directory on the
    // speaker at that index of MediaDevice::renderDeviceNames().
    bool speakerTestStart(unsigned int index);
    bool speakerTestStop();

    // The system's microphone volume, in percent (see the class comment).
    int micVolume() const;
    int micVolumeAsSet() const;
    // v is clamped to 0..100. True also when no microphone is bound.
    bool setMicVolume(int v);

    // The program's output volume (forwarded to the sound output).
    int speakerVolume() const;
    bool setSpeakerVolume(int v);

    // The engine's own mute: the test monitor plays silence and the level is
    // 0. The system's mute is not touched.
    void setMicMuted(bool muted) { m_muted.store(muted); }
    bool isMicMuted() const { return m_muted.load(); }

    // The "CaptureSound" switch: starts or stops the capture of what the
    // computer plays.
    void setSystemSoundCapture(bool on);
    bool isSystemSoundCapture() const { return m_systemSound.load(); }
    // Where that capture offers its chunks; the engine mixes nothing in, so
    // every chunk is dropped.
    void pushSystemSound(const AudioChunk &chunk);

    // Meters a block and emits signal_volumeLevel: kind 1 (the microphone's
    // block) as level kind 3, kind 4 (the speaker test's sound) as 4; other
    // kinds and empty blocks do nothing. Called on the sound threads.
    void meterLevel(const char *data, int length, int kind);

    // Endpoint volumes exist on every system this client runs on.
    static bool isVistaOrLater() { return true; }

    // Opens the microphone at that index (ending a running capture first)
    // and binds the volume to it. False, with signal_CaptureState(1), when
    // there is no microphone or it cannot be opened.
    bool initCapture(unsigned int index);
    // Ends the capture loop and closes the microphone.
    void releaseCapture();
    // Ends the capture when no microphone test uses it, and the capture of
    // the computer's sound.
    void captureStop();

    // The index of the open microphone.
    int captureDeviceIndex() const { return m_deviceIndex.load(); }
    int runState() const { return m_runState.load(); }

signals:
    // kind 3 microphone, 4 speaker; level 0..128.
    void signal_volumeLevel(int kind, int level);
    // 0 capture started, 1 failed to open or start, 2 failed while running.
    void signal_CaptureState(unsigned int state);
    // The system's microphone volume changed: kind 3, level 0..100, muted.
    void signal_volumeChanged(int kind, int level, bool muted);

protected:
    void run() override;

private:
    AudioFunction();

    void handleBlock(const char *data, int length);
    bool bindEndpointVolume(const std::string &key);
    // Sets the run state to 2 and joins the capture thread.
    void endLoop();
    void captureFailed(uint64_t generation);

    std::unique_ptr<qxaudio::CaptureStream> m_stream;
    std::string m_deviceKey;
    std::atomic<int> m_runState{Idle};
    JoinFence m_fence;
    std::atomic<bool> m_micTestRunning{false};
    std::atomic<int> m_deviceIndex{0};
    std::atomic<bool> m_muted{false};
    std::atomic<bool> m_systemSound{false};
    std::atomic<bool> m_endpointBound{false};
    std::atomic<uint64_t> m_generation{0};
    std::vector<char> m_silence;
    std::vector<char> m_block; // the capture thread's assembly buffer
    SystemVolumeNotification *m_notification = nullptr;
    LevelMeter m_micMeter;
    LevelMeter m_speakerMeter;
    AudioPlayer *m_player = nullptr;
};
