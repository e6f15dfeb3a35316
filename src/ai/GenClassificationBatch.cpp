/*
 * Ties the category enumeration to the names the on-device model writes, both in the schema that
 * constrains generation and in the reading of the result. The schema lists the generated name of
 * every case, and reading compares against those same names, so the two directions cannot drift
 * apart. Errors are returned as plain text.
 */
#include "ai/GenClassificationBatch.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tirn {

QString GenClassificationBatch::generatedName(TranscriptionCategory category)
{
    // There is no default branch, so a compiler can warn when a new category lacks a name; a value
    // outside the enumeration falls through to the empty string.
    switch (category) {
    case TranscriptionCategory::aiPrompt:
        return QStringLiteral("aiPrompt");
    case TranscriptionCategory::otherTask:
        return QStringLiteral("otherTask");
    case TranscriptionCategory::workMessage:
        return QStringLiteral("workMessage");
    case TranscriptionCategory::document:
        return QStringLiteral("document");
    case TranscriptionCategory::email:
        return QStringLiteral("email");
    case TranscriptionCategory::personalMessage:
        return QStringLiteral("personalMessage");
    }
    return {};
}

Expected<TranscriptionCategory, QString> GenClassificationBatch::fromGeneratedName(const QJsonValue& value)
{
    // The reverse mapping is a search through the forward one, so a new case needs a name in one
    // place only. The comparison is case-sensitive.
    if (value.isString())
        for (TranscriptionCategory c : transcription_category::allCases())
            if (generatedName(c) == value.toString())
                return c;
    // A JSON document holds only an array or an object at its root, so another value is wrapped in
    // an array and the brackets are cut off: 5 becomes "[5]", then "5]", then "5".
    const QString shown = value.isString()
        ? value.toString()
        : QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
    return unexpected(QStringLiteral("Unexpected value \"%1\" for GenCategory").arg(shown));
}

QJsonObject GenClassificationBatch::generationSchema()
{
    QJsonArray names;
    for (TranscriptionCategory c : transcription_category::allCases())
        names.append(generatedName(c));
    const QJsonObject category{{QStringLiteral("type"), QStringLiteral("string")}, {QStringLiteral("enum"), names}};
    const QJsonObject list{
        {QStringLiteral("type"), QStringLiteral("array")},
        {QStringLiteral("description"),
         QStringLiteral("Exactly one category per numbered input item, in the SAME order as the input.")},
        {QStringLiteral("items"), category}};
    return {{QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("properties"), QJsonObject{{QStringLiteral("categories"), list}}},
            {QStringLiteral("required"), QJsonArray{QStringLiteral("categories")}}};
}

Expected<GenClassificationBatch, QString> GenClassificationBatch::fromGeneratedContent(const QJsonValue& content)
{
    // On a value that is not an object, toObject gives an empty object, so this lookup is harmless
    // before the type check below.
    const QJsonValue list = content.toObject().value(QStringLiteral("categories"));
    if (!content.isObject() || !list.isArray())
        return unexpected(QStringLiteral("Missing categories for GenClassificationBatch"));
    GenClassificationBatch batch;
    for (const QJsonValue& v : list.toArray()) {
        auto category = fromGeneratedName(v);
        // One unknown name rejects the whole batch: categories are matched to items by position,
        // and skipping one would shift all that follow.
        if (!category)
            return unexpected(category.error());
        batch.categories.append(*category);
    }
    return batch;
}

} // namespace tirn
