#pragma once

#include "base/CancellationToken.h"
#include "base/Expected.h"
#include "base/Failure.h"
#include "model/TranscriptionProvider.h"
#include "speech/CloudCallServices.h"
#include "speech/CloudTranscriber.h"
#include "speech/OnDeviceTranscription.h"
#include "speech/SystemRecognizer.h"
#include "speech/TranscriptionJob.h"
#include "speech/local/SilenceTrimmer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

// Turns one finished recording into text: trims silence when asked, then hands the file to
// an on-device engine, to the system recogniser or, after the vendor's consent and only
// while the machine is not known to be offline, to a cloud provider (network); records the
// cost of a cloud call in the usage book and removes every temporary file of the call (disk).
// Main thread only.
class TranscriptionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY isTranscribingChanged)
public:
    explicit TranscriptionManager(CloudCallServices services, QObject* parent = nullptr);
    ~TranscriptionManager() override;

    QCoro::Task<Expected<QString, Failure>> transcribe(QString audioFile, TranscriptionProvider provider, QString model,
                                                       QString language, std::optional<QString> prompt,
                                                       std::vector<DictionaryInjector::VocabularyTerm> vocabulary,
                                                       bool trimSilence, std::optional<int> chunkSizeOverride,
                                                       CancellationToken cancel = CancellationToken());

    // The longest transcript a vendor may hand back (ten hours of speech is half of it): a
    // longer one is refused, as a larger answer is by the session, before the store, the
    // search index and the screens take it in on the main thread.
    static constexpr qsizetype maxTranscriptCharacters = 1000000;
    // Whether the offline queue should keep a dictation whose transcription failed this way:
    // everything but a cancellation, a silence-trimmer failure and a language the system
    // recogniser does not have.
    static bool shouldQueueForRetry(const Failure& failure);

    bool isTranscribing() const { return m_isTranscribing; }
    // The cost of the last cloud transcription; absent after anything else or a free model.
    std::optional<double> lastCostUSD() const { return m_lastCostUSD; }
    SystemRecognizer& appleSpeech() { return m_appleSpeech; }

    // The cloud provider behind `provider`; a new one replaces what was there.
    void setCloudTranscriber(TranscriptionProvider provider, std::unique_ptr<CloudTranscriber> transcriber);
    // The routes to the process-wide on-device engines unless others are installed. Takes
    // no ownership; nullptr leaves the on-device engines unreachable.
    void setOnDeviceTranscription(OnDeviceTranscription* routes) { m_onDevice = routes; }

    using TrimOutcome = SilenceTrimmer::Outcome;
    using SilenceTrim = std::function<QCoro::Task<TrimOutcome>(QString)>;
    // The given silence trimmer unless another is installed (tests).
    void setSilenceTrim(SilenceTrim trim) { m_trim = std::move(trim); }
    // Whether the machine counts as offline, and one line about the network for the log when it
    // does (the offline queue's monitor, installed by whoever owns both). Without a check the
    // machine never counts as offline.
    void setOfflineCheck(std::function<bool()> isOffline, std::function<QString()> describe = {})
    {
        m_isOffline = std::move(isOffline);
        if (describe)
            m_describeNetwork = std::move(describe);
    }

    // The table of cloud providers a new manager starts with; the job providers bill a job
    // the dictation gives up on through `abandonedJobSpend`.
    static std::map<TranscriptionProvider, std::unique_ptr<CloudTranscriber>> defaultCloudTranscribers(
        const JobSpendRecorder& abandonedJobSpend);

Q_SIGNALS:
    void isTranscribingChanged(bool isTranscribing);

private:
    QCoro::Task<Expected<QString, Failure>> route(QString audioFile, TranscriptionProvider provider, QString model,
                                                  QString language, std::optional<QString> prompt,
                                                  std::vector<DictionaryInjector::VocabularyTerm> vocabulary,
                                                  bool trimSilence, std::optional<int> chunkSizeOverride,
                                                  CancellationToken cancel,
                                                  std::shared_ptr<QStringList> temporaryFiles);
    // `duration` reads the length of the recording before compression.
    QCoro::Task<Expected<QString, Failure>> transcribeInCloud(CloudTranscriptionRequest request,
                                                              QFuture<double> duration);
    // The usage record and the call's cost, from the length of the recording before compression.
    QCoro::Task<> recordCloudSpend(TranscriptionProvider provider, QString model, QString preCompressionFile,
                                   double surchargePerMinute);
    void bookCloudSpend(TranscriptionProvider provider, const QString& model, double seconds,
                        double surchargePerMinute);
    void setTranscribing(bool value);

    CloudCallServices m_services;
    bool m_isTranscribing = false;
    std::optional<double> m_lastCostUSD;
    SystemRecognizer m_appleSpeech;
    std::map<TranscriptionProvider, std::unique_ptr<CloudTranscriber>> m_cloud;
    std::unique_ptr<OnDeviceTranscription> m_defaultOnDevice;
    OnDeviceTranscription* m_onDevice = nullptr;
    SilenceTrim m_trim;
    std::function<bool()> m_isOffline;
    std::function<QString()> m_describeNetwork;
};

} // namespace tirn
