#include "platform/linux/QtAudioInput.h"

#include <QAudioSource>

namespace tirn {

QtAudioInput::QtAudioInput(QObject* parent) : AudioInput(parent) {}

QtAudioInput::~QtAudioInput()
{
    if (m_source)
        m_source->stop();
}

bool QtAudioInput::start(const QAudioDevice& device, int bufferFrames)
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
    connect(m_io, &QIODevice::readyRead, this, &QtAudioInput::readAvailable);
    return true;
}

void QtAudioInput::readAvailable()
{
    if (!m_io)
        return;
    const QByteArray data = m_io->readAll();
    if (!data.isEmpty())
        Q_EMIT audio(data);
}

void QtAudioInput::stop()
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

} // namespace tirn
