#pragma once

#include "speech/CloudTranscriber.h"

#include <QNetworkRequest>

namespace tirn {

// Google Gemini: the audio travels inline, Base64-encoded, in a "generateContent" request
// with an English instruction; the first text part of the answer is the transcript.
class GeminiTranscriber : public CloudTranscriber {
public:
    QCoro::Task<Expected<CloudTranscription, Failure>> transcribe(CloudTranscriptionRequest request) override;

    static QCoro::Task<Expected<QString, Failure>> transcribeGemini(QString uploadFile, QString model, QString language,
                                                                    std::optional<QString> prompt,
                                                                    CancellationToken cancel);
    // Sends the prepared request once and returns the first part's text.
    static QCoro::Task<Expected<QString, Failure>> sendGeminiRequest(QNetworkRequest request, QByteArray body,
                                                                     CancellationToken cancel);

    static QString effectiveModel(const QString& model);
    // Letters, digits, ".", "_" and "-" only: the model id goes into the request's path.
    static bool isSafeModelIdentifier(const QString& model);
    static QString languageName(const QString& language);
    static QString instruction(const QString& language, const std::optional<QString>& prompt);
    static QString mediaType(const QString& uploadFile);
    static QByteArray requestBody(const QString& instruction, const QString& mediaType, const QByteArray& audio);
    // The first candidate's first part's text; absent when any level is missing.
    static std::optional<QString> firstPartText(const QByteArray& answer);
};

} // namespace tirn
