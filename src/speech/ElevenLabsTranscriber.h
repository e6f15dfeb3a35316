#pragma once

#include "speech/CloudTranscriber.h"

#include <QNetworkRequest>
#include <QUrl>

namespace tirn {

// ElevenLabs: one multipart upload with the dictionary terms as key terms; a request refused
// because of them is made once more without them.
class ElevenLabsTranscriber : public CloudTranscriber {
public:
    static constexpr int keyTermLimit = 100;

    QCoro::Task<Expected<CloudTranscription, Failure>> transcribe(CloudTranscriptionRequest request) override;

    static QCoro::Task<Expected<QString, Failure>> transcribeElevenLabs(QString uploadFile, QString model,
                                                                        QString language, QStringList keyTerms,
                                                                        CancellationToken cancel);

    // What both attempts share: read once, reused by each.
    struct Prepared {
        QUrl endpoint;
        QString apiKey;
        QString model;
        QString fileName;
        QString mediaType;
        QByteArray audio;
        QString languageCode;
        QStringList keyTerms;
    };
    static QCoro::Task<Expected<QString, Failure>> elevenLabsAttempt(bool includeVocabulary, Prepared prepared,
                                                                     CancellationToken cancel);
    static QCoro::Task<Expected<QString, Failure>> sendElevenLabsRequest(QNetworkRequest request, QByteArray body,
                                                                         CancellationToken cancel);
};

} // namespace tirn
