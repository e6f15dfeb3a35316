/*
 * Turns the description of a queued dictation into compact JSON and back, and vets the identifiers
 * and file names it carries. Reading is strict: the required keys are type-checked before a field
 * is filled, then the optional ones are converted, and one wrong type discards the whole
 * description. Identifiers stay plain text through both directions, so a description that reads
 * well may still hold an `id` that is no UUID. `parseUUID` is what the record lookups and the file
 * name check rely on, and `hasSafeFileNames` has to be asked separately before the names are used
 * on disk.
 */
#include "dictation/PendingMeta.h"

#include "base/AppPaths.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace tirn {

namespace {

// A key that must be there with a value of the type `accepts` checks.
template <typename Accepts>
bool required(const QJsonObject& o, const char* key, Accepts accepts)
{
    // The end check comes first because the iterator may not be dereferenced there. An explicit
    // null fails too, since it is neither a string, a bool nor a number.
    const auto it = o.constFind(QLatin1String(key));
    return it != o.constEnd() && accepts(*it);
}

// Absent or null reads as no value; any other type than the expected one is an error.
template <typename T, typename Accepts, typename Convert>
bool optional(const QJsonObject& o, const char* key, Accepts accepts, Convert convert, std::optional<T>& out)
{
    const auto it = o.constFind(QLatin1String(key));
    if (it == o.constEnd() || it->isNull()) {
        out.reset();
        return true;
    }
    // On a wrong type `out` keeps what it held; the caller drops the whole description, so the
    // leftover is not seen.
    if (!accepts(*it))
        return false;
    out = convert(*it);
    return true;
}

bool isString(const QJsonValue& v)
{
    return v.isString();
}
bool isBool(const QJsonValue& v)
{
    return v.isBool();
}
// JSON has a single number type, so 12 passes as well as 12.5.
bool isNumber(const QJsonValue& v)
{
    return v.isDouble();
}

} // namespace

QByteArray PendingMeta::toJson() const
{
    // QJsonObject keeps its keys sorted, so the order of the inserts does not shape the text:
    // equal descriptions give equal bytes.
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("audioFile"), audioFile);
    if (transcriptionID)
        o.insert(QStringLiteral("transcriptionID"), *transcriptionID);
    o.insert(QStringLiteral("modeName"), modeName);
    o.insert(QStringLiteral("provider"), provider);
    o.insert(QStringLiteral("model"), model);
    o.insert(QStringLiteral("language"), language);
    o.insert(QStringLiteral("enableAI"), enableAI);
    o.insert(QStringLiteral("aiProvider"), aiProvider);
    o.insert(QStringLiteral("aiModel"), aiModel);
    o.insert(QStringLiteral("prompt"), prompt);
    o.insert(QStringLiteral("duration"), duration);
    o.insert(QStringLiteral("createdAt"), createdAt);
    if (reason)
        o.insert(QStringLiteral("reason"), *reason);
    if (sendsDictionaryBias)
        o.insert(QStringLiteral("sendsDictionaryBias"), *sendsDictionaryBias);
    if (appliesDictionaryReplacements)
        o.insert(QStringLiteral("appliesDictionaryReplacements"), *appliesDictionaryReplacements);
    if (waitReason)
        o.insert(QStringLiteral("waitReason"), *waitReason);
    if (waitVendor)
        o.insert(QStringLiteral("waitVendor"), *waitVendor);
    if (waitDetail)
        o.insert(QStringLiteral("waitDetail"), *waitDetail);
    if (noteID)
        o.insert(QStringLiteral("noteID"), *noteID);
    if (transcript)
        o.insert(QStringLiteral("transcript"), *transcript);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<PendingMeta> PendingMeta::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Valid JSON whose root is an array is turned away as well: the keys need an object.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    for (const char* key :
         {"id", "audioFile", "modeName", "provider", "model", "language", "aiProvider", "aiModel", "prompt"})
        if (!required(o, key, isString))
            return std::nullopt;
    if (!required(o, "enableAI", isBool) || !required(o, "duration", isNumber) || !required(o, "createdAt", isNumber))
        return std::nullopt;

    PendingMeta m;
    const auto text = [&](const char* key) { return o.value(QLatin1String(key)).toString(); };
    const auto toText = [](const QJsonValue& v) { return v.toString(); };
    const auto toBool = [](const QJsonValue& v) { return v.toBool(); };
    m.id = text("id");
    m.audioFile = text("audioFile");
    m.modeName = text("modeName");
    m.provider = text("provider");
    m.model = text("model");
    m.language = text("language");
    m.enableAI = o.value(QStringLiteral("enableAI")).toBool();
    m.aiProvider = text("aiProvider");
    m.aiModel = text("aiModel");
    m.prompt = text("prompt");
    m.duration = o.value(QStringLiteral("duration")).toDouble();
    m.createdAt = o.value(QStringLiteral("createdAt")).toDouble();
    // The chain stops at the first wrong type, and the partly filled `m` is thrown away. A new
    // optional field needs a line here and one in `toJson`, or it is lost on the way through the
    // queue.
    if (!optional(o, "transcriptionID", isString, toText, m.transcriptionID)
        || !optional(o, "reason", isString, toText, m.reason)
        || !optional(o, "sendsDictionaryBias", isBool, toBool, m.sendsDictionaryBias)
        || !optional(o, "appliesDictionaryReplacements", isBool, toBool, m.appliesDictionaryReplacements)
        || !optional(o, "waitReason", isString, toText, m.waitReason)
        || !optional(o, "waitVendor", isString, toText, m.waitVendor)
        || !optional(o, "waitDetail", isString, toText, m.waitDetail)
        || !optional(o, "noteID", isString, toText, m.noteID)
        || !optional(o, "transcript", isString, toText, m.transcript))
        return std::nullopt;
    return m;
}

std::optional<QUuid> PendingMeta::parseUUID(const QString& text)
{
    // Static, so the pattern is built once, at the first call.
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // `fromString` answers the null UUID both for text it cannot read and for the all-zero
    // identifier; comparing the text tells them apart, so all zeros counts as a valid identifier.
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

QString PendingMeta::uuidText(const QUuid& id)
{
    // QUuid writes its hexadecimal digits in lower case, hence the conversion.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> PendingMeta::recordID() const
{
    // A missing identifier and a malformed one give the same answer: nothing.
    return transcriptionID ? parseUUID(*transcriptionID) : std::nullopt;
}

std::optional<QUuid> PendingMeta::noteRecordID() const
{
    return noteID ? parseUUID(*noteID) : std::nullopt;
}

bool PendingMeta::hasSafeFileNames() const
{
    if (!parseUUID(id) || !AppPaths::isBareFileName(audioFile))
        return false;
    const qsizetype dot = audioFile.indexOf(QLatin1Char('.'));
    // The first dot splits the name. A UUID takes 36 characters, so in "<UUID>.m4a" the dot is at
    // 36 and 37 < 40 passes, while "<UUID>." has 37 characters and fails for want of an extension.
    // The UUID need not equal `id`.
    if (dot < 0 || dot + 1 >= audioFile.size() || !parseUUID(audioFile.left(dot)))
        return false;
    // The UUID check covers what precedes the dot; this loop also keeps control characters, such
    // as a line break, out of the extension.
    for (const QChar c : audioFile)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

} // namespace tirn
