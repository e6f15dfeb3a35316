#pragma once

#include "speech/CloudTranscriber.h"
#include "speech/TranscriptionJob.h"

#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrl>

namespace tirn {

// Speechmatics' batch API: one form-data request creates a job from a JSON configuration
// and the audio, the job is asked for until it is done, and its recognised items are
// fetched and joined into text. The object must outlive its calls.
class SpeechmaticsTranscriber : public CloudTranscriber {
public:
    static constexpr int termLimit = 200;

    void setJobTiming(JobTiming timing) { m_timing = std::move(timing); }
    // Where the spend of an abandoned job goes (the dispatcher's usage and cost).
    void setSpendRecorder(JobSpendRecorder recorder) { m_recordSpend = std::move(recorder); }

    QCoro::Task<Expected<CloudTranscription, Failure>> transcribe(CloudTranscriptionRequest request) override;

    QCoro::Task<Expected<QString, Failure>> transcribeSpeechmatics(
        QString audioFile, QString recording, QString model, QString language,
        std::vector<DictionaryInjector::VocabularyTerm> terms, CancellationToken cancel);

    // The job configuration sent as the "config" field. Terms go as "additional_vocab", each
    // with "sounds_like" only when it has spoken forms.
    static QJsonObject jobConfig(bool withVocabulary, const QString& model, const QString& language,
                                 const std::vector<DictionaryInjector::VocabularyTerm>& terms);

    // One creation request; the job id.
    static QCoro::Task<Expected<QString, Failure>> createSpeechmaticsJob(QUrl jobsUrl, QString apiKey,
                                                                         QByteArray config, QString uploadFileName,
                                                                         QString mediaType, QByteArray audio,
                                                                         CancellationToken cancel);
    // True once the job is done; nothing while it runs. A job in any other state clears
    // `jobRunning` and fails with `transcriptionJobFailed`.
    static QCoro::Task<Expected<std::optional<bool>, Failure>> fetchSpeechmaticsStatus(QNetworkRequest request,
                                                                                       std::shared_ptr<bool> jobRunning,
                                                                                       CancellationToken cancel);
    static QCoro::Task<Expected<QString, Failure>> fetchSpeechmaticsTranscript(QNetworkRequest request,
                                                                               CancellationToken cancel);

private:
    JobTiming m_timing;
    JobSpendRecorder m_recordSpend;
};

} // namespace tirn
