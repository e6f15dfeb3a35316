#include "platform/AudioInput.h"

#include "base/SettingsSuite.h"

#include <QMediaDevices>

namespace tirn {

QList<QPair<QString, QString>> AudioInput::inputDevices()
{
    QList<QPair<QString, QString>> out;
    for (const QAudioDevice& d : QMediaDevices::audioInputs())
        out.append({QString::fromUtf8(d.id()), d.description()});
    return out;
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
