#pragma once

#include "speech/CloudTranscriber.h"
#include "speech/TranscriptionJob.h"

#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrl>

namespace tirn {

// AssemblyAI in three steps: the audio is uploaded, a transcript job is created for it with
// the dictionary terms, and the job is asked for until it is completed. The object must
// outlive its calls.
class AssemblyAITranscriber : public CloudTranscriber {
public:
    static constexpr int termLimit = 200;

    void setJobTiming(JobTiming timing) { m_timing = std::move(timing); }
    // Where the spend of an abandoned job goes (the dispatcher's usage and cost).
    void setSpendRecorder(JobSpendRecorder recorder) { m_recordSpend = std::move(recorder); }

    QCoro::Task<Expected<CloudTranscription, Failure>> transcribe(CloudTranscriptionRequest request) override;

    QCoro::Task<Expected<QString, Failure>> transcribeAssemblyAI(QString audioFile, QString recording, QString model,
                                                                 QString language, QStringList terms,
                                                                 CancellationToken cancel);

    // The creation request's body. Vocabulary goes as "keyterms_prompt" to the "universal-3"
    // models and as "word_boost" to the others.
    static QJsonObject creationBody(bool withVocabulary, const QString& uploadUrl, const QString& model,
                                    const QString& language, const QStringList& terms);

    static QCoro::Task<Expected<QString, Failure>> uploadAssemblyAIAudio(QNetworkRequest request, QByteArray audio,
                                                                         CancellationToken cancel);
    static QCoro::Task<Expected<QString, Failure>> createAssemblyAITranscript(QNetworkRequest request, QByteArray body,
                                                                              CancellationToken cancel);
    // The text once the job is completed; nothing while it runs. A job reported in error
    // clears `jobRunning` and fails with `transcriptionJobFailed`.
    static QCoro::Task<Expected<std::optional<QString>, Failure>> fetchAssemblyAIStatus(
        QNetworkRequest request, std::shared_ptr<bool> jobRunning, CancellationToken cancel);

private:
    JobTiming m_timing;
    JobSpendRecorder m_recordSpend;
};

} // namespace tirn
