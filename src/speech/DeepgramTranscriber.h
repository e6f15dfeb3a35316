#pragma once

#include "speech/CloudTranscriber.h"

#include <QUrl>

#include <utility>

namespace tirn {

// What a Deepgram request yields: the text, and what to bill it under.
struct DeepgramTranscriptionResult {
    QString text;                         // as Deepgram wrote it, not trimmed
    QString billingModel;                 // "nova-3-multilingual" for nova-3 in automatic language
    double keytermSurchargePerMinute = 0; // US dollars, when the successful request carried key terms
};

// Deepgram's pre-recorded API: the audio bytes as the body, every option in the query, the
// dictionary terms as one query item each under a name that depends on the model. A request
// refused because of the terms is sent once more without them.
class DeepgramTranscriber : public CloudTranscriber {
public:
    static constexpr int termLimit = 80;

    QCoro::Task<Expected<CloudTranscription, Failure>> transcribe(CloudTranscriptionRequest request) override;

    static QCoro::Task<Expected<DeepgramTranscriptionResult, Failure>> transcribeDeepgram(
        QString audioFile, QString model, QString language, QStringList terms, CancellationToken cancel);

    // "keyterm", "keywords", or none for a model that takes no vocabulary.
    static std::optional<QString> deepgramVocabularyParameter(const QString& model);
    // The one language item of the query: ("language", code) or ("detect_language", "true").
    static std::pair<QString, QString> deepgramLanguageItems(const QString& model, const QString& language);
    static QString deepgramBillingModel(const QString& model, const QString& language);

    // The "/v1/listen" address with the query items in their fixed order; every name and
    // value percent-encoded, so a term travels whole whatever it holds. Empty when the
    // address cannot be formed.
    static QUrl listenUrl(const QString& model, const QString& language,
                          const std::optional<QString>& vocabularyParameter, const QStringList& terms);
};

} // namespace tirn
