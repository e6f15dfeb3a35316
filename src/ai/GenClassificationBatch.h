#pragma once

#include "base/Expected.h"
#include "model/TranscriptionCategory.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace tirn {

// The on-device model's answer for a chunk of dictations: one category per numbered item,
// in the order of the items. Generable (see generateOnDevice).
struct GenClassificationBatch {
    QList<TranscriptionCategory> categories;

    static QJsonObject generationSchema();
    static Expected<GenClassificationBatch, QString> fromGeneratedContent(const QJsonValue& content);

    // The generated names of the categories: "aiPrompt", "otherTask", …
    static QString generatedName(TranscriptionCategory category);
    // Fails with "Unexpected value "x" for GenCategory" for any other text.
    static Expected<TranscriptionCategory, QString> fromGeneratedName(const QJsonValue& value);
};

} // namespace tirn
