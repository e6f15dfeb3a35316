/*
 * Holds a whole exchange document in memory as plain structs, with one vector of entries per kind
 * of record and BackupPayload at the root. The structs have no behaviour: a BackupFieldTable reads
 * and writes them through member pointers, so a member's type sets both its JSON form and whether
 * it may be missing. Changing a type therefore changes the document format, whereas reordering
 * members does not reorder the output, which is sorted by key. A member that no table field names
 * is neither written nor read.
 */
#pragma once

#include "core/BackupStats.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace tirn {

// The exchange document of all user data and its entries, one per stored record. An
// optional member is one the document may leave out; the form of each value (date,
// identifier, Base64…) follows from its C++ type (BackupFieldTable).

struct PromptDTO {
    QUuid id;
    QString name;
    QString prompt;
    QDateTime createdAt;
    // Numbers and booleans get an initial value so that an entry filled in by code never carries
    // an indeterminate one; the Qt types start out null or empty by themselves.
    qint64 sortOrder = 0;
    bool isPinned = false;
    // Missing and null both read as absent here. Made a plain member, it would cause documents
    // without it to be refused with keyNotFound.
    std::optional<QDateTime> updatedAt;
    std::optional<QString> lastEditedDeviceID;
    std::optional<QString> lastEditedDeviceName;
    // Three states: the field's write tests for presence, not content, so a stored false is
    // written as false and only an absent value is left out.
    std::optional<bool> isTrashed;
    std::optional<QDateTime> trashedAt;
    std::optional<QString> icon;
    std::optional<QString> emoji;
    std::optional<QString> iconForegroundColorRaw;
    std::optional<QString> iconBackgroundColorRaw;
};

// The same name need not follow the same rule in every entry: `icon` is required here but optional
// in PromptDTO, so a mode without one is refused while a prompt is accepted.
struct ModeDTO {
    QUuid id;
    QString name;
    QString icon;
    std::optional<QString> iconForegroundColorRaw;
    std::optional<QString> iconBackgroundColorRaw;
    std::optional<QString> emoji;
    QString transcriptionProviderRaw;
    QString transcriptionModel;
    bool enableAIEnhancement = false;
    QString aiProviderRaw;
    QString aiModel;
    std::optional<QString> aiOverrideProviderRaw;
    std::optional<QString> aiOverrideModel;
    QString promptTemplate;
    std::optional<QUuid> promptPresetID;
    QString language;
    bool trimSilence = false;
    bool liveTranscription = false;
    // Must be a whole number when present: 160 is read, 160.5 is refused as notAnInteger.
    std::optional<qint64> nemotronChunkMs;
    std::optional<bool> sendsDictionaryBias;
    std::optional<bool> appliesDictionaryReplacements;
    std::optional<bool> sendsReturnAfterInsert;
    std::optional<bool> liveInsertsDirectly;
    qint64 sortOrder = 0;
    QDateTime createdAt;
    std::optional<QDateTime> updatedAt;
    std::optional<QString> lastEditedDeviceID;
    std::optional<QString> lastEditedDeviceName;
};

// Unlike a prompt, mode or dictionary entry, a note must carry `updatedAt`.
struct NoteDTO {
    QUuid id;
    QString title;
    QString content;
    bool isFavorite = false;
    QDateTime createdAt;
    QDateTime updatedAt;
    // JSON kept as text, so it is written as an escaped string, not as a nested object: {"a":1}
    // becomes "{\"a\":1}".
    std::optional<QString> assistantTranscriptJSON;
    std::optional<QUuid> recordingModeID;
    std::optional<QString> contentBeforeTransform;
    std::optional<QDateTime> contentBeforeTransformDate;
    std::optional<QString> contentAfterTransform;
    std::optional<QString> lastEditedDeviceID;
    std::optional<QString> lastEditedDeviceName;
};

struct DictionaryDTO {
    QUuid id;
    QString term;
    QString pronunciationsRaw;
    std::optional<QString> replacement;
    qint64 scopesRaw = 0;
    bool isPinned = false;
    qint64 usageCount = 0;
    QDateTime createdAt;
    std::optional<QDateTime> lastUsedAt;
    std::optional<QString> note;
    std::optional<QString> origin;
    std::optional<QDateTime> updatedAt;
    std::optional<QString> lastEditedDeviceID;
    std::optional<QString> lastEditedDeviceName;
};

struct TranscriptionDTO {
    QUuid id;
    QString text;
    QDateTime createdAt;
    // A value that is not finite does not stop the export: NaN is written as 0 and infinity as the
    // largest double, each with a log line.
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
    // Absent is distinct from 0: an absent count is left out, a count of 0 is written.
    std::optional<qint64> storedWordCount;
    std::optional<qint64> storedCharCount;
    std::optional<bool> wasMadeOffline;
    std::optional<double> transcriptionSeconds;
    std::optional<double> aiSeconds;
    std::optional<double> transcriptionCostUSD;
    std::optional<double> aiCostUSD;
    std::optional<QString> fallbackTranscriptionModelUsed;
    std::optional<QString> pendingRetryMetaJSON;
    std::optional<QString> textBeforeTransform;
    std::optional<QString> textAfterTransform;
    std::optional<QDateTime> textTransformDate;
};

struct LearningDTO {
    QUuid id;
    QDateTime createdAt;
    QString kindRaw;
    QString title;
    QString rationale;
    std::optional<QString> suggestedTerm;
    std::optional<QString> suggestedPronunciationsRaw;
    std::optional<QString> suggestedReplacement;
    // Plain among optional suggestions, so it is written even when 0 and must be present on
    // reading.
    qint64 suggestedScopesRaw = 0;
    std::optional<QString> suggestedPromptText;
    QString statusRaw;
    std::optional<QDateTime> reviewedAt;
    std::optional<QUuid> appliedToPresetID;
};

// No optional members: a single missing key refuses the entry, and the error names the place, as
// in "usage[2].model".
struct UsageDTO {
    QUuid id;
    QDateTime date;
    QString providerRaw;
    QString model;
    QString kindRaw;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    double audioSeconds = 0;
    double costUSD = 0;
};

struct TransformStatDTO {
    QUuid id;
    qint64 fixCount = 0;
    qint64 wordCount = 0;
    QString source;
    QDateTime createdAt;
};

struct MonthlyBucketDTO {
    QUuid id;
    qint64 year = 0;
    qint64 month = 0;
    qint64 count = 0;
    qint64 words = 0;
    qint64 characters = 0;
    double durationSeconds = 0;
    qint64 aiFixCount = 0;
    qint64 enhancedCount = 0;
    qint64 offlineCount = 0;
    qint64 sentToComputersCount = 0;
    std::optional<qint64> fallbackCount;
    qint64 longestWords = 0;
    std::optional<QDateTime> longestDate;
    // A QByteArray, so it travels as Base64 and not as readable JSON: the bytes {} are written
    // "e30=".
    std::optional<QByteArray> modeCountsJSON;
    std::optional<QByteArray> categoryCountsJSON;
    std::optional<QByteArray> weekdayCountsJSON;
    QDateTime updatedAt;
};

// The day is held as three integers, so no conversion to UTC can move a bucket to a neighbouring
// day.
struct DailyUsageBucketDTO {
    QUuid id;
    qint64 year = 0;
    qint64 month = 0;
    qint64 day = 0;
    qint64 callCount = 0;
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    double audioSeconds = 0;
    double costUSD = 0;
    std::optional<QByteArray> byModelJSON;
    QDateTime updatedAt;
};

struct TombstoneDTO {
    QUuid recordID;
    QString typeRaw;
    QDateTime deletedAt;
    // The date its deleter wrote, when `deletedAt` is another (absent from older documents).
    std::optional<QDateTime> writtenAt = std::nullopt;
};

struct BackupPayload {
    qint64 schema = 1;
    QString app;
    QDateTime exportedAt;
    // The plain vectors can only be empty, while the optional ones further down can also be
    // absent, which keeps "no entries" apart from "not in this document".
    std::vector<PromptDTO> prompts;
    std::vector<ModeDTO> modes;
    std::vector<NoteDTO> notes;
    std::vector<DictionaryDTO> dictionary;
    std::vector<TranscriptionDTO> transcriptions;
    std::vector<LearningDTO> learning;
    std::vector<UsageDTO> usage;
    std::optional<BackupStats> stats;
    std::optional<std::vector<TombstoneDTO>> tombstones;
    std::optional<std::vector<TransformStatDTO>> transformStats;
    std::optional<std::vector<MonthlyBucketDTO>> statsBuckets;
    std::optional<std::vector<DailyUsageBucketDTO>> usageBuckets;
    // QMap iterates in ascending key order, which suits a writer that emits members in the order
    // it is given them.
    std::optional<QMap<QString, QStringList>> widgetLayouts;
    std::optional<QDateTime> widgetLayoutsUpdatedAt;
};

} // namespace tirn
