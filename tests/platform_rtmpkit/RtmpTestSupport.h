#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <atomic>
#include <thread>

#include "platform/audio/fake/FakeAudioBackend.h"
#include "platform/zegoavkit/VideoCapture.h"
#include "platform/zegoavkit/ZegoLiveCallback.h"
#include "support/EventDeadline.h"

// A quality report as the kit made it, with when it came and what the
// test's own counter (ReportLog::setMark) stood at then.
struct QualityReport {
    bool publish = false;
    std::string streamId;
    int quality = 0;
    double fps = 0;
    double kbps = 0;
    size_t line = 0; // its place among the log's lines
    uint64_t mark = 0;
    std::chrono::steady_clock::time_point at;
};

// The kit's reports as lines ("login 0", "publish 0 <id> <rtmp>", "play 6
// <id>", ...), in order, for a test to wait on.
class ReportLog : public ZEGO::AV::IZegoLiveCallback
{
public:
    void OnLoginChannel(const char *, const char *channel, unsigned int error) override
    {
        add("login " + std::to_string(error) + " " + channel);
    }
    void OnLogoutChannel(const char *, const char *, unsigned int error) override
    {
        add("logout " + std::to_string(error));
    }
    void OnPublishStateUpdate(const char *, const char *, ZEGO::AV::ZegoAVAPIState state, const char *streamId,
                              const ZEGO::AV::ZegoStreamInfo &info) override
    {
        std::string line = "publish " + std::to_string(int(state)) + " " + streamId;
        if (info.uiRtmpURLCount > 0)
            line += std::string(" ") + info.arrRtmpUrls[0];
        add(line);
    }
    void OnPlayStateUpdate(const char *, const char *, ZEGO::AV::ZegoAVAPIState state, const char *streamId) override
    {
        add("play " + std::to_string(int(state)) + " " + streamId);
    }
    void OnPlayQualityUpdate(const char *streamId, int quality, double fps, double kbps) override
    {
        addQuality(false, streamId, quality, fps, kbps);
    }
    void OnPublishQulityUpdate(const char *streamId, int quality, double fps, double kbps) override
    {
        addQuality(true, streamId, quality, fps, kbps);
    }

    // A counter read as each quality report comes (frames the test fed,
    // say); set it before the kit gets this log.
    void setMark(std::function<uint64_t()> mark) { m_mark = std::move(mark); }
    std::vector<QualityReport> qualities() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_qualities;
    }
    // Waits until count publish (or play) quality reports have come after
    // the line numbered from; returns every report of that kind so far, or
    // none after the time-out.
    std::vector<QualityReport> waitForQualities(bool publish, size_t count, size_t from, int ms = kEventDeadlineMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool came = m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            size_t n = 0;
            for (const QualityReport &q : m_qualities)
                n += q.publish == publish && q.line >= from ? 1 : 0;
            return n >= count;
        });
        std::vector<QualityReport> out;
        if (came)
            for (const QualityReport &q : m_qualities)
                if (q.publish == publish)
                    out.push_back(q);
        return out;
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    size_t size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines.size();
    }
    // Waits for a line starting with the prefix (from the line numbered
    // from on); returns it, or "" after the time-out.
    std::string waitFor(const std::string &prefix, int ms = kEventDeadlineMs, size_t from = 0)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        std::string found;
        m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            for (size_t i = from; i < m_lines.size(); ++i)
                if (const std::string &l = m_lines[i]; l.compare(0, prefix.size(), prefix) == 0) {
                    found = l;
                    return true;
                }
            return false;
        });
        return found;
    }

private:
    void add(const std::string &line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
        m_cv.notify_all();
    }
    void addQuality(bool publish, const char *streamId, int quality, double fps, double kbps)
    {
        QualityReport q;
        q.publish = publish;
        q.streamId = streamId;
        q.quality = quality;
        q.fps = fps;
        q.kbps = kbps;
        q.mark = m_mark ? m_mark() : 0;
        q.at = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(m_mutex);
        q.line = m_lines.size();
        m_lines.push_back(std::string(publish ? "publishquality " : "playquality ") + streamId + " "
                          + std::to_string(quality) + " " + std::to_string(int(fps)) + " "
                          + std::to_string(int(kbps)));
        m_qualities.push_back(q);
        m_cv.notify_all();
    }
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_lines;
    std::vector<QualityReport> m_qualities;
    std::function<uint64_t()> m_mark;
};

// A capture factory whose device gets grey 640 x 480 I420 frames at 15 per
// second from a thread of its own while the kit has it started. fed()
// counts the frames handed to the kit, each counted before it is handed.
class PushCaptureFactory : public AVE::VideoCaptureFactory
{
public:
    class Device : public AVE::NullVideoCaptureDevice
    {
    public:
        explicit Device(std::atomic<uint64_t> &fed)
            : m_fed(fed)
            , m_thread([this] { run(); })
        {
        }
        ~Device() override
        {
            m_quit = true;
            m_thread.join();
        }
        void AllocateAndStart(Client *client) override
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_client = client;
        }
        void StopCapture() override
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_client)
                m_client->Release();
            m_client = nullptr;
        }

    private:
        void run()
        {
            std::vector<char> frame(640 * 480 * 3 / 2, char(100));
            AVE::VideoCaptureFormat f;
            f.width = 640;
            f.height = 480;
            f.strides[0] = 640;
            f.strides[1] = f.strides[2] = 320;
            f.pixel_format = AVE::PIXEL_FORMAT_I420;
            while (!m_quit) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (m_client) {
                        m_fed.fetch_add(1);
                        m_client->OnFrame(frame.data(), int(frame.size()), f, 0, 1000);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(66));
            }
        }
        std::atomic<uint64_t> &m_fed;
        std::mutex m_mutex;
        Client *m_client = nullptr;
        std::atomic<bool> m_quit{false};
        std::thread m_thread;
    };

    AVE::VideoCaptureDevice *Create(const char *) override { return new Device(m_fed); }
    void Destroy(AVE::VideoCaptureDevice *device) override { delete device; }
    uint64_t fed() const { return m_fed.load(); }

private:
    std::atomic<uint64_t> m_fed{0};
};

// The sound devices of a program: a microphone playing a 440 Hz tone and
// one speaker that keeps what it is given.
struct ProgramSound {
    ProgramSound()
    {
        audio.setSources({{"mic", "Mic"}});
        audio.setSinks({{"spk", "Speaker"}});
        audio.setGenerator(qxaudio::FakeAudioBackend::Generator::Tone);
        qxaudio::AudioBackend::setInstance(&audio);
    }
    ~ProgramSound() { qxaudio::AudioBackend::setInstance(nullptr); }
    qxaudio::FakeAudioBackend audio;
};
