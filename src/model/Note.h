#pragma once

#include "model/RecordType.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace tirn {

// A free Markdown note with a title, and the undo state of its last AI transformation.
class Note : public PersistentModel {
public:
    static const RecordType& recordType();
    const RecordType& modelType() const override { return recordType(); }

    Note(); // the store's defaults
    Note(const QString& title, const QString& content, bool isFavorite);

    // The title to show in lists: the title, else the first non-empty line of the content
    // with spaces and tabs trimmed, else "New note" in the interface language; Markdown markers removed.
    QString displayTitle() const;
    static QString displayTitle(const QString& title, const QString& content);

    QUuid id;
    QString title;
    QString content;
    bool isFavorite = false;
    QDateTime createdAt;
    QDateTime updatedAt;
    QString lastEditedDeviceID;
    QString lastEditedDeviceName;
    std::optional<QString> assistantTranscriptJSON;
    std::optional<QUuid> recordingModeID;
    QUuid dedupSalt;
    std::optional<QString> contentBeforeTransform;
    std::optional<QDateTime> contentBeforeTransformDate;
    std::optional<QString> contentAfterTransform;
};

} // namespace tirn
