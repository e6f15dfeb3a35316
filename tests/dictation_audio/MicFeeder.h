#pragma once

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tirn::test {

// Plays s16le 16 kHz mono audio into the session's virtual microphone (the PulseAudio pipe
// source fed by $TIRN_TEST_MIC_PIPE), in real time, 20 ms at a time, looping until stopped.
class MicFeeder {
public:
    static constexpr int rate = 16000;

    explicit MicFeeder(QByteArray pcm) : m_pcm(std::move(pcm)) {}
    ~MicFeeder() { stop(); }

    static QByteArray sine(double seconds, double amplitude, double hz = 440)
    {
        const int n = int(seconds * rate);
        QByteArray out(n * 2, Qt::Uninitialized);
        auto* s = reinterpret_cast<qint16*>(out.data());
        for (int i = 0; i < n; ++i)
            s[i] = qint16(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * hz * i / rate)));
        return out;
    }
    static QByteArray silence(double seconds) { return QByteArray(int(seconds * rate) * 2, '\0'); }
    static QByteArray file(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Plays silence until `release`: the microphone is live, the sound not yet there.
    bool startHeld()
    {
        m_held = true;
        return start();
    }
    void release() { m_held = false; }

    bool start()
    {
        const QByteArray pipe = qgetenv("TIRN_TEST_MIC_PIPE");
        if (pipe.isEmpty())
            return false;
        m_fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
        if (m_fd < 0)
            return false;
        m_running = true;
        m_thread = std::thread([this] { run(); });
        return true;
    }
    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Seconds of the audio handed to the microphone so far (not counting held silence).
    double playedSeconds() const { return m_playedBytes.load() / 2.0 / rate; }

private:
    void run()
    {
        constexpr int chunkBytes = rate / 50 * 2; // 20 ms
        auto deadline = std::chrono::steady_clock::now();
        qsizetype pos = 0;
        while (m_running && !m_pcm.isEmpty()) {
            QByteArray chunk;
            if (m_held)
                chunk = QByteArray(chunkBytes, '\0');
            while (chunk.size() < chunkBytes) {
                const qsizetype take = std::min<qsizetype>(chunkBytes - chunk.size(), m_pcm.size() - pos);
                chunk += m_pcm.mid(pos, take);
                pos = (pos + take) % m_pcm.size();
            }
            const char* p = chunk.constData();
            qsizetype left = chunk.size();
            while (left > 0) {
                const ssize_t w = ::write(m_fd, p, size_t(left));
                if (w > 0) {
                    p += w;
                    left -= w;
                    continue;
                }
                if (w < 0 && errno != EAGAIN && errno != EINTR)
                    return;
                // The pipe is full: wait for the sound server, but never past a stop.
                if (!m_running)
                    return;
                pollfd pfd{m_fd, POLLOUT, 0};
                ::poll(&pfd, 1, 50);
            }
            if (!m_held)
                m_playedBytes += chunk.size();
            deadline += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(deadline);
        }
    }

    QByteArray m_pcm;
    int m_fd = -1;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_held{false};
    std::atomic<qint64> m_playedBytes{0};
    std::thread m_thread;
};

} // namespace tirn::test
