#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <QObject>

struct AudioChunk;
class AudioPlay;

// The client's own sound output, one per process: the chosen speaker, three
// players bound to it (only the test player ever plays), the output volume
// and mute that the volume controls show, and the two device-test feeds (the
// microphone monitor, code 1, and the speaker test, code 4).
//
// Operations are called on the GUI thread; push() is called on the
// producer's thread (capture or decoder) and the wants-data flag is shared
// with the test player's thread.
class AudioOutput : public QObject
{
    Q_OBJECT
public:
    enum TestCode { NoTest = 0, MicrophoneTest = 1, SpeakerTest = 4 };

    // Created on first use (opens speaker 0 at volume 99), never deleted.
    static AudioOutput *Instance();
    // The output if Instance() has made it, else null; makes nothing.
    static AudioOutput *existingInstance();

    // Opens the speaker at that index of the speaker list (the first one when
    // the index is past the end). On failure emits signal_AudioOutputState(1)
    // and sets the audio clock to all bits.
    bool renderInit(unsigned int index);
    // The speaker index that is open (0 before any open).
    int deviceIndex() const { return m_deviceIndex.load(); }
    bool isOpen() const { return m_open.load(); }

    // Percent, clamped to 0..100; kept also while no speaker is open and
    // applied whenever one opens.
    bool setVolume(int volume);
    int volume() const { return m_volume.load(); }
    void setMuted(bool muted) { m_muted.store(muted); }
    bool isMuted() const { return m_muted.load(); }

    // Plays a chunk of the active test on the test player; any other chunk
    // is dropped.
    void push(const AudioChunk &chunk);

    // Makes code the active test and starts the test player.
    bool startTest(int code);
    // Stops the test player when code is the active test; false otherwise.
    bool stopTest(int code);
    int activeTest() const { return m_activeTest.load(); }

    // Set by the test player while fewer than ten chunks wait in it; the
    // speaker-test decoder reads only then. The queue is looked at afresh
    // too: the player refreshes the flag once a chunk period, the decoder
    // asks more often.
    bool wantsData() const;
    void setWantsData(bool wants) { m_wantsData.store(wants); }

    // The players in their order: 0 first, 1 test, 2 third.
    AudioPlay *player(int i) const;

    // Output volume in hundredths of a decibel: 0 gives -10000, 100 and
    // above 0, else trunc(2000 × log10(v / 100)); negative counts as 0.
    static int volumeToMillibel(int volume);
    // The linear gain of a level in hundredths of a decibel: 10^(mB/2000),
    // exactly 0 at -10000 and below.
    static float millibelToGain(int millibel);

    // Stops the three players (joined, with a bound).
    void stopPlayers();

signals:
    // 1: the output failed to open.
    void signal_AudioOutputState(unsigned int state);

private:
    AudioOutput();
    ~AudioOutput() override;
    void releasePlayers();
    bool fail();
    void applyVolume();

    std::unique_ptr<AudioPlay> m_players[3];
    std::atomic<int> m_deviceIndex{0};
    std::atomic<bool> m_open{false};
    std::atomic<int> m_volume{99};
    std::atomic<bool> m_muted{false};
    std::atomic<int> m_activeTest{NoTest};
    std::atomic<bool> m_wantsData{false};
};
