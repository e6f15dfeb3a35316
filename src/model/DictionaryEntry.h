#pragma once

#include "model/DictionaryScope.h"
#include "model/PersistentModel.h"
#include "model/RecordType.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tirn {

// One term of the personal dictionary: its spelling, the forms in which it is heard, an
// optional replacement, where it is used, a pin, a use count and a note. Synced;
// carries the edit stamp (markEdited).
class DictionaryEntry : public PersistentModel {
public:
    // Every field at its default (the store's initialiser for loaded rows).
    DictionaryEntry();
    // Keeps the pronunciations exactly as given (joined with ","); absent scopes mean 5.
    DictionaryEntry(const QString& term, const QStringList& pronunciations = {},
                    std::optional<QString> replacement = std::nullopt, std::optional<qint64> scopes = std::nullopt,
                    bool isPinned = false, std::optional<QString> note = std::nullopt,
                    const QString& origin = QStringLiteral("user"));

    static const RecordType& recordType();
    const RecordType& modelType() const override { return recordType(); }

    QUuid id;
    QString term;
    QString pronunciationsRaw;
    std::optional<QString> replacement;
    qint64 scopesRaw = DictionaryScope::defaultScopes;
    bool isPinned = false;
    qint64 usageCount = 0;
    QDateTime createdAt;
    std::optional<QDateTime> lastUsedAt;
    std::optional<QString> note;
    QDateTime updatedAt;
    QString lastEditedDeviceID;
    QString lastEditedDeviceName;
    QString origin = QStringLiteral("user");
    QUuid dedupSalt;

    // The items between commas, trimmed of spaces and tabs, empty ones dropped.
    QStringList pronunciations() const;
    // Stores the trimmed, non-empty items joined with "," (no space).
    void setPronunciations(const QStringList& items);
    // A form trimmed as the pronunciations are: spaces and tabs, never line breaks.
    static QString trimmedForm(const QString& text);
};

} // namespace tirn
