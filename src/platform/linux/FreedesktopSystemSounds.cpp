#include "platform/linux/FreedesktopSystemSounds.h"

#include "base/DebugLog.h"
#include "media/AudioFileConverter.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMediaDevices>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tirn {

namespace {

const QString kPrefix = QStringLiteral("APP Sounds: ");
constexpr int kRate = 48000;
constexpr int kChannels = 2;
const QString kThemePath = QStringLiteral("sounds/freedesktop/stereo");
constexpr qint64 kLatencyMarginMs = 300;

QAudioFormat pcmFormat()
{
    QAudioFormat format;
    format.setSampleRate(kRate);
    format.setChannelCount(kChannels);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// Pulse and PipeWire take 16-bit PCM whatever the hardware; they resample as needed.
QByteArray toPcm16(const std::vector<float>& samples)
{
    QByteArray pcm(qsizetype(samples.size() * sizeof(qint16)), Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(pcm.data());
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] = qint16(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    return pcm;
}

} // namespace

// Lives on the sounds' own thread: decodes the theme's files once, then plays them, each on
// a sink of its own so that sounds may overlap.
class SoundPlayerWorker : public QObject {
public:
    explicit SoundPlayerWorker(std::shared_ptr<std::atomic<int>> playing) : m_playing(std::move(playing)) {}

    void decode(const QString& folder, const QStringList& names)
    {
        for (const QString& name : names) {
            const QString path = QDir(folder).filePath(name + QStringLiteral(".oga"));
            if (!QFileInfo(path).isFile()) {
                m_sounds.insert(name, std::nullopt);
                continue;
            }
            auto samples = AudioFileConverter::decode(path, kRate, kChannels);
            if (!samples || samples->empty()) {
                m_sounds.insert(name, std::nullopt);
                m_decodeErrors.insert(name, samples ? QStringLiteral("no sound") : samples.error().localizedDescription());
                continue;
            }
            m_sounds.insert(name, toPcm16(*samples));
        }
    }

    void play(const QString& requested, const QString& themeName)
    {
        if (themeName.isEmpty()) {
            logOnce(QStringLiteral("unknown:") + requested, QStringLiteral("unknown sound \"") + requested
                                                               + QStringLiteral("\", nothing played"));
            return;
        }
        const auto found = m_sounds.constFind(themeName);
        if (found == m_sounds.constEnd() || !found.value()) {
            const QString why = m_decodeErrors.value(themeName, QStringLiteral("file missing"));
            logOnce(QStringLiteral("missing:") + themeName,
                    QStringLiteral("sound \"") + themeName + QStringLiteral("\" unavailable (") + why
                        + QStringLiteral("), nothing played"));
            return;
        }
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            logOnce(QStringLiteral("no-output"), QStringLiteral("no audio output, nothing played"));
            return;
        }
        start(device, *found.value());
    }

private:
    void start(const QAudioDevice& device, const QByteArray& pcm)
    {
        auto* sink = new QAudioSink(device, pcmFormat(), this);
        auto* buffer = new QBuffer(sink);
        buffer->setData(pcm);
        buffer->open(QIODevice::ReadOnly);
        ++*m_playing;
        auto ended = std::make_shared<bool>(false);
        const auto finish = [this, sink, ended] {
            if (*ended)
                return;
            *ended = true;
            --*m_playing;
            sink->stop();
            sink->deleteLater();
        };
        // Idle means that the whole sound has gone to the server, not that it has been heard:
        // stopping then would cut what the server still holds. The sink stays until the
        // sound's length (and a margin for the output's latency) has passed since it started.
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        const qint64 lengthMs = pcmFormat().durationForBytes(qint32(pcm.size())) / 1000;
        auto closing = std::make_shared<bool>(false);
        connect(sink, &QAudioSink::stateChanged, sink, [sink, finish, ended, clock, lengthMs, closing](QAudio::State state) {
            if (*ended)
                return;
            if (state == QAudio::StoppedState) {
                finish(); // the server dropped the stream
            } else if (state == QAudio::IdleState && !*closing) {
                *closing = true;
                const qint64 left = std::max<qint64>(0, lengthMs - clock->elapsed()) + kLatencyMarginMs;
                QTimer::singleShot(std::chrono::milliseconds(left), sink, finish);
            }
        });
        sink->start(buffer);
        if (sink->error() != QAudio::NoError) {
            logOnce(QStringLiteral("sink-error"), QStringLiteral("the audio output refused the sound, nothing played"));
            finish();
        }
    }

    void logOnce(const QString& key, const QString& text)
    {
        if (m_logged.contains(key))
            return;
        m_logged.insert(key);
        debugLog(kPrefix + text, QStringLiteral("FLOW"));
    }

    std::shared_ptr<std::atomic<int>> m_playing;
    QHash<QString, std::optional<QByteArray>> m_sounds;
    QHash<QString, QString> m_decodeErrors;
    QSet<QString> m_logged;
};

FreedesktopSystemSounds::FreedesktopSystemSounds() : FreedesktopSystemSounds(defaultThemeFolder()) {}

FreedesktopSystemSounds::FreedesktopSystemSounds(const QString& themeFolder)
    : m_playing(std::make_shared<std::atomic<int>>(0))
{
    m_worker = new SoundPlayerWorker(m_playing);
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("tirn-sounds"));
    m_thread.start(QThread::LowPriority);
    // The first job of the thread: every later play finds the sounds decoded.
    const QStringList names{themeSoundName(QStringLiteral("Pop")), themeSoundName(QStringLiteral("Glass")),
                            alertSoundName()};
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, themeFolder, names] { worker->decode(themeFolder, names); },
                              Qt::QueuedConnection);
}

FreedesktopSystemSounds::~FreedesktopSystemSounds()
{
    // The worker and the sinks it still plays go with the thread's last events.
    m_thread.quit();
    m_thread.wait();
}

QString FreedesktopSystemSounds::themeSoundName(const QString& name)
{
    if (name == QLatin1String("Pop"))
        return QStringLiteral("audio-volume-change");
    if (name == QLatin1String("Glass"))
        return QStringLiteral("complete");
    return {};
}

QString FreedesktopSystemSounds::defaultThemeFolder()
{
    const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, kThemePath, QStandardPaths::LocateDirectory);
    return found.isEmpty() ? QStringLiteral("/usr/share/") + kThemePath : found;
}

void FreedesktopSystemSounds::play(const QString& name)
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, name, theme = themeSoundName(name)] { worker->play(name, theme); },
                              Qt::QueuedConnection);
}

void FreedesktopSystemSounds::beep()
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, theme = alertSoundName()] { worker->play(theme, theme); },
                              Qt::QueuedConnection);
}

} // namespace tirn
