#pragma once

#include "base/Expected.h"
#include "base/StoreError.h"
#include "model/RecordType.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace tirn {

class ModelContext;

// A named instruction text for the language model, kept in the user's library. Deletion
// is soft first (the trash, emptied after 30 days), then permanent with its versions.
// Operations never save: the caller saves.
class PromptPreset : public PersistentModel {
public:
    static const RecordType& recordType();
    const RecordType& modelType() const override { return recordType(); }

    static constexpr int trashDays = 30;
    static constexpr qint64 trashSeconds = 2'592'000;

    PromptPreset(); // the store's defaults
    PromptPreset(const QString& name, const QString& prompt, qint64 sortOrder);

    // Whole days left before the trash purge; 30 when `trashedAt` is absent.
    int daysUntilPurge() const { return daysUntilPurge(trashedAt, now()); }
    static int daysUntilPurge(const std::optional<QDateTime>& trashedAt, const QDateTime& now);

    void moveToTrash();
    void restoreFromTrash();

    // Records the tombstone ("prompt", dated `trashedAt`, else now or the date of the version
    // held when that one is later: `deletionStamp`), then deletes the preset
    // and all of its versions from the context, so that one save removes them together.
    // When the versions cannot be looked up nothing is deleted and the error comes back:
    // a preset never leaves versions behind.
    static Expected<void, StoreError> deleteWithVersions(const std::shared_ptr<PromptPreset>& preset,
                                                         ModelContext& context);
    // Deletes every trashed preset whose trash date (else its edit date) is more than 30
    // days old. Returns how many were deleted; the caller saves and publishes if any.
    static int purgeExpiredTrash(ModelContext& context);

    QUuid id;
    QString name;
    QString prompt;
    QDateTime createdAt;
    qint64 sortOrder = 0;
    QDateTime updatedAt;
    QString lastEditedDeviceID;
    QString lastEditedDeviceName;
    bool isPinned = false;
    bool isTrashed = false;
    std::optional<QDateTime> trashedAt;
    std::optional<QString> icon;
    std::optional<QString> emoji;
    std::optional<QString> iconForegroundColorRaw;
    std::optional<QString> iconBackgroundColorRaw;
    QUuid dedupSalt;

private:
    static QDateTime now();
};

} // namespace tirn
