#pragma once

#include "model/PersistentModel.h"
#include "model/RecordType.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace tirn {

// The stored record of one dictation: the inserted text and the layers that led to it,
// how it was made, its timings and costs, and the bookkeeping of the offline queue, the
// purge and the duplicate merge. Synced.
class Transcription : public PersistentModel {
public:
    // Every field at its default (the store's initialiser for loaded rows).
    Transcription();
    Transcription(const QString& text, double duration, const QString& modeName, const QString& transcriptionProvider,
                  const QString& transcriptionModel, bool enhancedByAI, bool isCloudStarred = false,
                  std::optional<QString> rawWhisperText = std::nullopt,
                  std::optional<QString> afterReplacementsText = std::nullopt,
                  std::optional<QString> aiOutputText = std::nullopt, std::optional<qint64> aiFixCount = std::nullopt,
                  std::optional<QString> categoryRaw = std::nullopt);

    static const RecordType& recordType();
    const RecordType& modelType() const override { return recordType(); }

    QUuid id;
    QString text;
    QDateTime createdAt;
    double duration = 0;
    QString modeName;
    QString transcriptionProvider;
    QString transcriptionModel;
    bool enhancedByAI = false;
    bool isCloudStarred = false;
    std::optional<QString> rawWhisperText;
    std::optional<QString> afterReplacementsText;
    std::optional<QString> aiOutputText;
    std::optional<QString> userEditedText;
    std::optional<QDateTime> analyzedAt;
    std::optional<qint64> aiFixCount;
    std::optional<QString> categoryRaw;
    std::optional<QDateTime> purgedAt;
    std::optional<qint64> storedWordCount;
    std::optional<qint64> storedCharCount;
    std::optional<QDateTime> offlinePendingAt;
    bool wasMadeOffline = false;
    // Arrives through sync and import: see audioFilePath before using it.
    std::optional<QString> audioFileName;
    bool wasSentToComputers = false;
    std::optional<double> transcriptionSeconds;
    std::optional<double> aiSeconds;
    std::optional<double> transcriptionCostUSD;
    std::optional<double> aiCostUSD;
    std::optional<QString> fallbackTranscriptionModelUsed;
    std::optional<QString> pendingRetryMetaJSON;
    std::optional<QByteArray> audioData; // kept in a file beside the store, not in the row
    std::optional<QString> textBeforeTransform;
    std::optional<QString> textAfterTransform;
    std::optional<QDateTime> textTransformDate;
    QUuid dedupSalt;

    bool isOfflinePending() const { return offlinePendingAt.has_value(); }
    bool isPurged() const { return purgedAt.has_value(); }
    QString originalText() const { return rawWhisperText.value_or(text); }
    std::optional<QString> aiText() const;
    bool hasUserEdit() const;
    // The recognised layer that statistics count.
    QString spokenText() const;
    qint64 wordCount() const;
    qint64 charCount() const;

    // `audioFileName` when it is a plain file name that may be looked up inside the audio
    // archive; nothing for a name with a separator, "..", or control characters.
    std::optional<QString> safeAudioFileName() const;
    // The archived audio's path inside `archiveDir`, when the name is safe.
    std::optional<QString> audioFilePath(const QString& archiveDir) const;

    // Empties the content and freezes the counts; a second call does nothing. The caller
    // saves (which also removes the stored audio data). Logs the record, the caller's label and
    // file; a pass that empties many at once uses the silent form and logs its own summary.
    void purgeContent(const QString& sourceLabel, const QString& callingFile);
    void purgeContent();
    void dropRedundantStageTexts();
    void backfillStageTexts();
};

} // namespace tirn
