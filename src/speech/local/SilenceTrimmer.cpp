/*
 * Decodes a recording to 16 kHz mono samples, keeps the segments in which the detector finds
 * speech, and encodes them to a new file when enough silence would go. trim() queues the work and
 * awaits a future; on the queue, trimNow() gets the detector from ensureVAD(), which loads it on
 * first need, and ends with writeTrimmedAudio(). The detector and the model path have no lock of
 * their own, so code that touches them must run on the queue. A failure at any of these steps is
 * logged and becomes the unchanged outcome.
 */
#include "speech/local/SilenceTrimmer.h"

#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "media/AudioFileConverter.h"
#include "platform/AppResources.h"
#include "speech/local/SilenceTrimError.h"

#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QUuid>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

constexpr size_t shortestTrimmed = 1600; // 0.1 s: recordings this short are left alone
constexpr int trimmedBitRate = 40000;
const QString vadModelName = QStringLiteral("silero_vad_v5.onnx");

void logFailure(const Failure& failure)
{
    debugLog(QStringLiteral("VAD trim échoué (") + failure.logDescription()
                 + QStringLiteral(") — fichier complet utilisé"),
             QStringLiteral("FLOW"));
}

} // namespace

SilenceTrimmer::SilenceTrimmer() : m_queue("tirn.silence-trimmer")
{
}

SilenceTrimmer& SilenceTrimmer::shared()
{
    static SilenceTrimmer* trimmer = new SilenceTrimmer; // lives for the whole process
    return *trimmer;
}

QCoro::Task<SilenceTrimmer::Outcome> SilenceTrimmer::trim(QString file)
{
    // Held by both this coroutine and the queued closure, because a QPromise can be moved but not
    // copied and must last until the queue has finished it.
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    m_queue.async([this, promise, file] {
        promise->addResult(trimNow(file));
        promise->finish();
    });
    Outcome outcome = co_await future;
    co_return outcome;
}

void SilenceTrimmer::resetVAD()
{
    // Queued rather than done at once, because a running trim holds a bare pointer to the
    // detector.
    m_queue.async([this] { m_vad.reset(); });
}

void SilenceTrimmer::setModelPathForTesting(const QString& path)
{
    m_queue.sync([this, path] {
        m_modelPathOverride = path;
        // Without this, ensureVAD() would go on returning the detector loaded from the former
        // path.
        m_vad.reset();
    });
}

SilenceTrimmer::Outcome SilenceTrimmer::trimNow(const QString& file)
{
    const Outcome unchanged{Outcome::Kind::unchanged, file};
    auto decoded = AudioFileConverter::decode16kMono(file);
    if (!decoded) {
        logFailure(decoded.error());
        return unchanged;
    }
    const std::vector<float>& samples = *decoded;
    const size_t n = samples.size();
    // The bound is inclusive: 1600 samples come back unchanged, 1601 go on to the detector. An
    // empty recording stops here too, which keeps n above zero for the division further down.
    if (n <= shortestTrimmed)
        return unchanged;

    auto vad = ensureVAD();
    if (!vad) {
        logFailure(vad.error());
        return unchanged;
    }
    std::vector<float> kept;
    for (const auto& segment : (*vad)->speechSegments(samples))
        kept.insert(kept.end(), segment.begin(), segment.end());
    const size_t k = kept.size();
    // Silence throughout is an outcome of its own, not a failure: the file name stays empty and
    // the caller decides what to report.
    if (k == 0)
        return {Outcome::Kind::empty, QString()};
    // With 16000 samples the limit is 14400: keeping 14400 still writes a file, keeping 14401 does
    // not.
    const auto limit = size_t(double(n) * 0.9);
    if (k > limit)
        return unchanged; // less than a tenth would go: not worth a new file

    auto written = writeTrimmedAudio(kept);
    if (!written) {
        logFailure(written.error());
        return unchanged;
    }
    // Cut down to a whole number, for the log only: 12000 samples kept out of 16000 give 25.
    const auto removedPercent = qint64((1.0 - double(k) / double(n)) * 100.0);
    debugLog(QStringLiteral("VAD trim: %1 → %2 échantillons (%3% silence retiré)").arg(n).arg(k).arg(removedPercent),
             QStringLiteral("FLOW"));
    return {Outcome::Kind::trimmed, *written};
}

Expected<VoiceActivityDetector*, Failure> SilenceTrimmer::ensureVAD()
{
    if (!m_vad) {
        // A failed load leaves nothing behind, so the next trim tries again.
        auto loaded = loadVAD();
        if (!loaded)
            return unexpected(loaded.error());
        m_vad = std::move(*loaded);
    }
    return m_vad.get();
}

Expected<std::unique_ptr<VoiceActivityDetector>, Failure> SilenceTrimmer::loadVAD() const
{
    const QString path = m_modelPathOverride.isEmpty() ? AppResources::path(vadModelName) : m_modelPathOverride;
    if (path.isEmpty())
        return unexpected(Failure::other(QString::fromLatin1(VoiceActivityDetector::errorDomain),
                                         QStringLiteral("Modèle VAD absent de l'installation"), 1));
    auto vad = VoiceActivityDetector::create(path);
    if (vad) {
        debugLog(QStringLiteral("VAD: modèle chargé depuis le bundle (aucun téléchargement)"), QStringLiteral("FLOW"));
        return vad;
    }
    // No download to fall back on: the model only ever comes with the application.
    debugLog(QStringLiteral("VAD: échec du chargement bundle (") + vad.error().localizedDescription()
                 + QStringLiteral(")"),
             QStringLiteral("FLOW"));
    return vad;
}

Expected<QString, Failure> SilenceTrimmer::writeTrimmedAudio(const std::vector<float>& samples)
{
    const QString dir = AppPaths::tempDir();
    if (dir.isEmpty())
        return unexpected(SilenceTrimError(SilenceTrimError::Kind::encodeFailed).toFailure());
    // A fresh UUID for each trim keeps a new file from overwriting one that its caller still
    // holds.
    const QString destination = dir + QStringLiteral("/vad-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a");
    auto written = AudioFileConverter::writeAac(destination, samples.data(), samples.size(), trimmedBitRate);
    if (!written) {
        QFile::remove(destination); // a half-written copy of a dictation must not linger
        return unexpected(written.error());
    }
    return destination;
}

} // namespace tirn
