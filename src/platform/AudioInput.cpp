#include "platform/AudioInput.h"

#include "base/SettingsSuite.h"

#include <QAudioSource>
#include <QMediaDevices>
#include <cstring>

namespace tirn {

AudioInput::AudioInput(QObject* parent) : QObject(parent) {}

AudioInput::~AudioInput()
{
    if (m_source)
        m_source->stop();
}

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

bool AudioInput::start(const QAudioDevice& device, int bufferFrames)
{
    stop();
    if (device.isNull())
        return false;
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        format = device.preferredFormat();
    if (!format.isValid())
        return false;
    m_source = std::make_unique<QAudioSource>(device, format);
    if (bufferFrames > 0)
        m_source->setBufferSize(format.bytesForFrames(bufferFrames));
    m_format = format;
    m_io = m_source->start();
    if (!m_io || m_source->error() != QAudio::NoError) {
        m_source.reset();
        m_io = nullptr;
        return false;
    }
    connect(m_io, &QIODevice::readyRead, this, &AudioInput::readAvailable);
    return true;
}

void AudioInput::readAvailable()
{
    if (!m_io)
        return;
    const QByteArray data = m_io->readAll();
    if (!data.isEmpty())
        Q_EMIT audio(data);
}

void AudioInput::stop()
{
    if (!m_source)
        return;
    readAvailable();
    if (m_io)
        disconnect(m_io, nullptr, this, nullptr);
    m_source->stop();
    m_source.reset();
    m_io = nullptr;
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
