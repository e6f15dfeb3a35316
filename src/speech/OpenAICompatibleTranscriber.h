#pragma once

#include "speech/CloudTranscriber.h"

#include <QUrl>

namespace tirn {

// Groq and OpenAI: one multipart upload to an OpenAI-compatible transcription endpoint.
class OpenAICompatibleTranscriber : public CloudTranscriber {
public:
    explicit OpenAICompatibleTranscriber(TranscriptionProvider provider); // groq or openai

    QCoro::Task<Expected<CloudTranscription, Failure>> transcribe(CloudTranscriptionRequest request) override;

    struct Parameters {
        QUrl endpoint;
        QString apiKey;
        QString model;
        QString language;              // already normalised; empty sends none
        std::optional<QString> prompt; // absent sends none
    };
    // One request: reads the file, builds a new body and uploads it. Not retried here.
    static QCoro::Task<Expected<QString, Failure>> transcribeOpenAICompatible(QString uploadFile, Parameters parameters,
                                                                              CancellationToken cancel);
    static QString endpointPath(TranscriptionProvider provider);

private:
    TranscriptionProvider m_provider;
};

} // namespace tirn
