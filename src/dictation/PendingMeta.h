#pragma once

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

namespace tirn {

// The description of one dictation waiting in the offline queue: one JSON object per
// description file, and the same text on the placeholder record. Peers (backup, sync) carry
// it as an opaque string, so the keys and their types are a stored format.
struct PendingMeta {
    QString id;
    QString audioFile;
    std::optional<QString> transcriptionID;
    QString modeName;
    QString provider;
    QString model;
    QString language;
    bool enableAI = false;
    QString aiProvider;
    QString aiModel;
    QString prompt;
    double duration = 0;
    double createdAt = 0; // seconds since 1970
    std::optional<QString> reason;
    std::optional<bool> sendsDictionaryBias;
    std::optional<bool> appliesDictionaryReplacements;
    // Why the item waits ("network", "refused", "missingKey", "engine") and whom it waits on
    // (the refused vendor's raw value, the provider whose key is missing). Descriptions
    // written before these keys existed leave them out; `reason` then tells what it can.
    std::optional<QString> waitReason;
    std::optional<QString> waitVendor;
    // What failed, as the user read it, for an engine's failure ("waitDetail"); left out by
    // descriptions written before it existed.
    std::optional<QString> waitDetail;
    // The note a dictation into a note goes into once it is transcribed ("noteID", UUID text);
    // left out for any other dictation.
    std::optional<QString> noteID;
    // What the speech vendor answered ("transcript"), for a dictation whose road ended after
    // that answer (the run ended while its rewrite waited): its next run starts from this text,
    // so that the audio is neither sent nor billed again. Left out for any other dictation.
    std::optional<QString> transcript;

    bool operator==(const PendingMeta&) const = default;

    // Compact JSON; absent optionals are left out.
    QByteArray toJson() const;
    // Nothing for invalid JSON, a missing required key or a value of the wrong type; a null
    // optional reads as absent and unknown keys are ignored.
    static std::optional<PendingMeta> fromJson(const QByteArray& json);

    // The 8-4-4-4-12 hexadecimal form, in either case; nothing for anything else (braces
    // included), so a parsed identifier is always safe inside a file name.
    static std::optional<QUuid> parseUUID(const QString& text);
    // The canonical upper-case text of an identifier.
    static QString uuidText(const QUuid& id);

    // The placeholder record's identifier, when `transcriptionID` is a UUID.
    std::optional<QUuid> recordID() const;
    // The note the dictation goes into, when `noteID` is a UUID.
    std::optional<QUuid> noteRecordID() const;
    // The description file's name.
    QString jsonFileName() const { return id + QStringLiteral(".json"); }
    // Whether the item's file names stay inside the queue's folder: `id` is a UUID and
    // `audioFile` is a bare "<UUID>.<extension>" name. The files of any other item are
    // never read nor removed.
    bool hasSafeFileNames() const;
};

} // namespace tirn
