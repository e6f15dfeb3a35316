#pragma once

#include "model/AIProvider.h"
#include "model/PersistentModel.h"
#include "model/RecordType.h"
#include "model/TranscriptionProvider.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace tirn {

// The stored record of one dictation mode: speech engine, model and language, the
// language-model rewrite and its instruction, the look in lists, and a few switches of the
// dictation path. Synced; carries the edit stamp (markEdited).
class TranscriptionMode : public PersistentModel {
public:
    // Every field at its default (the store's initialiser for loaded rows).
    TranscriptionMode();
    // The default mode is made with the default arguments.
    TranscriptionMode(const QString& name, const QString& icon = QStringLiteral("waveform"),
                      TranscriptionProvider transcriptionProvider = TranscriptionProvider::groq,
                      const QString& transcriptionModel = QStringLiteral("whisper-large-v3-turbo"),
                      bool enableAIEnhancement = false, AIProvider aiProvider = AIProvider::claude,
                      const QString& aiModel = QStringLiteral("claude-haiku-4-5"),
                      const QString& promptTemplate = QString(), const QString& language = QStringLiteral("auto"),
                      qint64 sortOrder = 0);

    static const RecordType& recordType();
    const RecordType& modelType() const override { return recordType(); }

    QUuid id;
    QString name = QStringLiteral("Normal");
    QString icon = QStringLiteral("waveform");
    QString iconForegroundColorRaw = QStringLiteral("default");
    QString iconBackgroundColorRaw = QStringLiteral("default");
    std::optional<QString> emoji;
    QString transcriptionProviderRaw = QStringLiteral("groq");
    QString transcriptionModel = QStringLiteral("whisper-large-v3-turbo");
    bool enableAIEnhancement = false;
    // Kept and exchanged, but the effective choice never reads these two.
    QString aiProviderRaw = QStringLiteral("claude");
    QString aiModel = QStringLiteral("claude-haiku-4-5");
    std::optional<QString> aiOverrideProviderRaw;
    std::optional<QString> aiOverrideModel;
    QString promptTemplate;
    std::optional<QUuid> promptPresetID;
    QString language = QStringLiteral("auto");
    bool trimSilence = false;
    bool sendsDictionaryBias = true;
    bool appliesDictionaryReplacements = true;
    bool sendsReturnAfterInsert = false;
    std::optional<qint64> nemotronChunkMs;
    bool liveTranscription = false;
    bool liveInsertsDirectly = false;
    qint64 sortOrder = 0;
    QDateTime createdAt;
    QDateTime updatedAt;
    QString lastEditedDeviceID;
    QString lastEditedDeviceName;
    QUuid dedupSalt;

    // The stored provider; a value that names none reads as groq.
    TranscriptionProvider transcriptionProvider() const;
};

} // namespace tirn
