#include "AudioVideoFunction/AudioPlayer.h"

AudioPlayer::AudioPlayer(QObject *parent) : QThread(parent) {}

AudioPlayer::~AudioPlayer()
{
    stop();
}

bool AudioPlayer::open(const QString &path)
{
    Q_UNUSED(path);
    return false;
}

bool AudioPlayer::play(const QString &path)
{
    return open(path);
}

void AudioPlayer::stop()
{
    m_runState.store(Stop);
    if (isRunning())
        wait(JoinMs);
}

void AudioPlayer::run() {}
void AudioPlayer::close() {}
void AudioPlayer::convert(const AVFrame *) {}
void AudioPlayer::handOn(int) {}
void AudioPlayer::drain() {}
