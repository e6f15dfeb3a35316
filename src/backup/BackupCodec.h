#pragma once

#include "backup/BackupCodingError.h"
#include "backup/BackupFieldTable.h"
#include "backup/BackupJsonWriter.h"
#include "backup/BackupPayload.h"
#include "base/Expected.h"

#include <QByteArray>
#include <QJsonObject>

#include <functional>
#include <optional>

namespace tirn {

// Writes and reads the exchange document. Writing sorts every object's members by key and
// gives dates, identifiers and data one fixed form, so equal content gives identical bytes;
// it fails, producing nothing usable, on a number that is not finite. Reading is all or
// nothing: the first member that breaks a rule rejects the document, with its path.
// Runs on the caller's thread; safe from any thread.
class BackupCodec {
public:
    template <typename T>
    static const BackupFieldTable<T>& table();

    template <typename T>
    static Expected<void, BackupCodingError> writeEntry(const T& entry, BackupJsonWriter& w, const QString& list,
                                                        qsizetype index)
    {
        return table<T>().write(entry, w, list, index);
    }

    // The document by parts, so that a writer can hand its lists over piece by piece: each
    // list function writes its entries (with writeEntry) between the brackets.
    struct Document {
        using EntryWriter = std::function<Expected<void, BackupCodingError>(BackupJsonWriter&)>;
        qint64 schema = 1;
        QString app;
        QDateTime exportedAt;
        EntryWriter prompts, modes, notes, dictionary, transcriptions, learning, usage;
        std::optional<BackupStats> stats;
        std::optional<EntryWriter> tombstones, transformStats, statsBuckets, usageBuckets;
        std::optional<QMap<QString, QStringList>> widgetLayouts;
        std::optional<QDateTime> widgetLayoutsUpdatedAt;
    };
    // Stops at the first failure: what the writer holds by then is no document.
    static Expected<void, BackupCodingError> write(const Document& document, BackupJsonWriter& w);

    static Expected<QByteArray, BackupCodingError> encode(const BackupPayload& payload);
    // A caller that moves the bytes in lets them go once parsed.
    static Expected<BackupPayload, BackupCodingError> decode(QByteArray bytes);
    // The same rules over a document already parsed (one nested in another).
    static Expected<BackupPayload, BackupCodingError> decodeObject(const QJsonObject& object);

private:
    // `consume`: the lists are taken out of `o` as they are read.
    static Expected<BackupPayload, BackupCodingError> decodeFrom(QJsonObject& o, bool consume);
};

template <>
const BackupFieldTable<PromptDTO>& BackupCodec::table<PromptDTO>();
template <>
const BackupFieldTable<ModeDTO>& BackupCodec::table<ModeDTO>();
template <>
const BackupFieldTable<NoteDTO>& BackupCodec::table<NoteDTO>();
template <>
const BackupFieldTable<DictionaryDTO>& BackupCodec::table<DictionaryDTO>();
template <>
const BackupFieldTable<TranscriptionDTO>& BackupCodec::table<TranscriptionDTO>();
template <>
const BackupFieldTable<LearningDTO>& BackupCodec::table<LearningDTO>();
template <>
const BackupFieldTable<UsageDTO>& BackupCodec::table<UsageDTO>();
template <>
const BackupFieldTable<TransformStatDTO>& BackupCodec::table<TransformStatDTO>();
template <>
const BackupFieldTable<MonthlyBucketDTO>& BackupCodec::table<MonthlyBucketDTO>();
template <>
const BackupFieldTable<DailyUsageBucketDTO>& BackupCodec::table<DailyUsageBucketDTO>();
template <>
const BackupFieldTable<TombstoneDTO>& BackupCodec::table<TombstoneDTO>();
template <>
const BackupFieldTable<BackupStats>& BackupCodec::table<BackupStats>();

} // namespace tirn
