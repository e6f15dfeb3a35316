#pragma once

#include <QAudioDevice>
#include <QAudioFormat>
#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPair>

#include <qcoro/qcorotask.h>

namespace tirn {

// Microphone capture: the input chosen by its identifier, delivering raw PCM on the thread
// that owns it.
class AudioInput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    using DeviceList = QList<QPair<QString, QString>>;

    // (identifier, name) of every input device, in the system's order. Its first call asks the
    // sound server (a round trip): the window's thread uses `listInputDevices` instead.
    static DeviceList inputDevices();
    // The same list, asked on the listing's own thread (one at a time, in the order asked).
    // That thread keeps an event loop, as the sound server's connection made there lives on it.
    static QFuture<DeviceList> listInputDevices();
    // The device whose identifier equals the stored one exactly; the default input when none
    // does (an unplugged device) or nothing is stored; a null device when there is no input.
    static QAudioDevice chooseDevice(const QString& storedIdentifier);
    // The same choice made on the listing's thread, for the window's thread: the first choice of
    // a run asks the sound server.
    static QFuture<QAudioDevice> chooseDeviceOffThread(const QString& storedIdentifier);
    // The stored choice of the settings screen ("tirn.mac.inputDeviceID").
    static QString storedDeviceIdentifier();

    // Starts capturing, as 16 kHz mono 16-bit when the device takes it, else in its own
    // preferred format. `bufferFrames` asks for deliveries of that many frames (0: default).
    // True once the device delivers; false when it cannot be opened or stays silent too long.
    virtual QCoro::Task<bool> start(QAudioDevice device, int bufferFrames = 0) = 0;
    // Stops capturing: what was still buffered is delivered (`audio`, in order) before the task
    // ends, and nothing after it. Never waits on the calling thread; a capture that does not let
    // go within its bound is left behind with what it had delivered. A start that comes meanwhile
    // waits for it.
    virtual QCoro::Task<> stop() = 0;
    virtual bool isRunning() const = 0;
    virtual QAudioFormat format() const = 0;

    // The root mean square of each channel of interleaved PCM in the given format, and the
    // number of whole frames it holds.
    struct ChannelPower {
        QList<double> sumSquares; // per channel, over samples scaled to [-1, 1]
        qint64 frames = 0;
    };
    static void accumulate(ChannelPower& power, const QByteArray& pcm, const QAudioFormat& format);

Q_SIGNALS:
    void audio(const QByteArray& pcm);

private:
    template <typename Value, typename Work>
    static QFuture<Value> onListingThread(Work work);
};

} // namespace tirn
