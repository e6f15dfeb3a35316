#include "platform/AudioInput.h"

#include "base/SettingsSuite.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMediaDevices>
#include <QPromise>
#include <QThread>

#include <memory>

namespace tirn {

namespace {

// How long the end of the run waits for a listing still asking the sound server.
constexpr int listingEndMs = 2000;

// An object living on the listing's thread, which runs an event loop for the whole run: the
// first listing may make the multimedia layer's connection to the sound server there, and that
// connection's queued calls (a lost server, a device plugged in) are run on its thread. Made
// once, never deleted; the end of the run stops the thread before the exit handlers destroy
// that connection.
QObject* listingContext()
{
    static QObject* const context = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("tirn-audio-devices"));
        auto* object = new QObject;
        object->moveToThread(thread);
        thread->start();
        if (QCoreApplication::instance())
            qAddPostRoutine([] {
                QThread* t = listingContext()->thread();
                t->quit();
                t->wait(QDeadlineTimer(listingEndMs));
            });
        return object;
    }();
    return context;
}

} // namespace

AudioInput::DeviceList AudioInput::inputDevices()
{
    DeviceList out;
    for (const QAudioDevice& d : QMediaDevices::audioInputs())
        out.append({QString::fromUtf8(d.id()), d.description()});
    return out;
}

template <typename Value, typename Work>
QFuture<Value> AudioInput::onListingThread(Work work)
{
    auto promise = std::make_shared<QPromise<Value>>();
    QFuture<Value> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        listingContext(),
        [promise, work = std::move(work)] {
            promise->addResult(work());
            promise->finish();
        },
        Qt::QueuedConnection);
    return future;
}

QFuture<AudioInput::DeviceList> AudioInput::listInputDevices()
{
    return onListingThread<DeviceList>([] { return inputDevices(); });
}

QFuture<QAudioDevice> AudioInput::chooseDeviceOffThread(const QString& storedIdentifier)
{
    return onListingThread<QAudioDevice>([storedIdentifier] { return chooseDevice(storedIdentifier); });
}

QString AudioInput::storedDeviceIdentifier()
{
    return SettingsSuite::standard().string(QStringLiteral("tirn.mac.inputDeviceID")).value_or(QString());
}

QAudioDevice AudioInput::chooseDevice(const QString& storedIdentifier)
{
    if (!storedIdentifier.isEmpty()) {
        const QByteArray wanted = storedIdentifier.toUtf8();
        for (const QAudioDevice& d : QMediaDevices::audioInputs())
            if (d.id() == wanted)
                return d;
    }
    return QMediaDevices::defaultAudioInput();
}

void AudioInput::accumulate(ChannelPower& power, const QByteArray& pcm, const QAudioFormat& format)
{
    const int channels = format.channelCount();
    const int bytesPerFrame = format.bytesPerFrame();
    if (channels <= 0 || bytesPerFrame <= 0)
        return;
    if (power.sumSquares.size() != channels)
        power.sumSquares = QList<double>(channels, 0.0);
    const qint64 frames = pcm.size() / bytesPerFrame;
    const char* p = pcm.constData();
    const int bytesPerSample = format.bytesPerSample();
    for (qint64 f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const float x = format.normalizedSampleValue(p + (f * channels + c) * bytesPerSample);
            power.sumSquares[c] += double(x) * double(x);
        }
    }
    power.frames += frames;
}

} // namespace tirn
