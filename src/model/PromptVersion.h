#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"
#include "model/RecordType.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <memory>
#include <vector>

namespace tirn {

class ModelContext;

// One saved state of a prompt preset. Kept on this computer only (local configuration);
// `presetID` holds the preset's `id`, there is no link between the rows.
class PromptVersion : public PersistentModel {
public:
    static const RecordType& recordType();
    const RecordType& modelType() const override { return recordType(); }

    enum class Origin { edit, learning, restore };
    static QString rawValue(Origin origin);
    static Origin parseOrigin(const QString& raw); // anything unknown is `edit`

    PromptVersion(); // the store's defaults
    PromptVersion(const QUuid& presetID, const QString& name, const QString& prompt, Origin origin);

    Origin origin() const { return parseOrigin(originRaw); }

    // Every version of the preset, newest first.
    static Expected<std::vector<std::shared_ptr<PromptVersion>>, StoreError> fetchVersions(const QUuid& presetID,
                                                                                           ModelContext& context);
    // The same, with a failed lookup counting as no versions.
    static std::vector<std::shared_ptr<PromptVersion>> versionsForPreset(const QUuid& presetID, ModelContext& context);
    // Deletes every version of the preset from the context (the caller saves). A failed
    // lookup deletes nothing and is returned.
    static Expected<void, StoreError> deleteAll(const QUuid& presetID, ModelContext& context);

    QUuid id;
    QUuid presetID;
    QString name;
    QString prompt;
    QDateTime createdAt;
    QString originRaw = QStringLiteral("edit");
};

} // namespace tirn
