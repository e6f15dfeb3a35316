#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <memory>

class QAudioSource;
class QIODevice;

namespace tirn {

// One microphone stream through Qt Multimedia, living on a thread of its own: opening a
// stream waits for the device's first samples, which a suspended or silent source may never
// give, so the source is probed first (`PulseSourceProbe`). What it reads piles up
// for the owner's thread to take. `open` and `close` run on the capture's thread; `take` and
// `abandon` on any.
class QtAudioCapture : public QObject {
    Q_OBJECT
public:
    // How long the source has to deliver its first samples before it counts as silent.
    static constexpr std::chrono::milliseconds probeLimit{3000};

    QtAudioCapture();
    ~QtAudioCapture() override;

    // Opens the device; `opened` tells how it went. `bufferBytes` 0 leaves the default.
    void open(const QAudioDevice& device, const QAudioFormat& format, int bufferBytes, quint64 generation);
    // Reads what is still buffered, then ends the stream; `hold` first (see QtAudioInput::closeHold).
    void close(std::chrono::milliseconds hold = {});
    // What has been read since the last call.
    QByteArray take();
    // Its owner has given up on it: a stream that opens after this is ended at once.
    void abandon() { m_abandoned = true; }

Q_SIGNALS:
    void opened(quint64 generation, bool ok);
    // Samples wait in `take`; sent once until they are taken.
    void samplesWaiting();

private:
    void readAvailable();

    std::unique_ptr<QAudioSource> m_source;
    QPointer<QIODevice> m_io;
    std::atomic<bool> m_abandoned{false};
    QMutex m_mutex;
    QByteArray m_read;
    bool m_announced = false;
};

} // namespace tirn
