/*
 * Turns a backup payload into JSON bytes and back. Encoding wraps the payload's vectors in
 * functions that write their entries, then streams the document's members through one writer in a
 * fixed key order. Decoding parses the text into a JSON object and checks its members in turn, the
 * required ones before the optional ones. In both directions the field table of an entry's type
 * handles what is inside the entry. Errors travel back as return values and end the work at once,
 * so a caller gets either a whole payload or one error.
 */
#include "backup/BackupCodec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace tirn {

namespace {

using Writer = BackupCodec::Document::EntryWriter;
using Result = Expected<void, BackupCodingError>;

// An unset entries function gives an empty array, not a missing member, so the lists that reading
// requires are there even in a document that never filled them. On failure the array is left open.
Result writeList(BackupJsonWriter& w, const QString& key, const Writer& entries)
{
    w.key(key);
    w.beginArray();
    if (entries) {
        if (auto written = entries(w); !written)
            return written;
    }
    w.endArray();
    return {};
}

template <typename T>
Writer entriesOf(const std::vector<T>& list, const QString& key)
{
    // The vector is captured by reference and must outlive the returned function; the key is
    // captured by copy, because callers pass a temporary. The index goes along so that an error
    // can name the entry.
    return [&list, key](BackupJsonWriter& w) -> Result {
        for (size_t i = 0; i < list.size(); ++i) {
            if (auto written = BackupCodec::writeEntry(list[i], w, key, qsizetype(i)); !written)
                return written;
        }
        return {};
    };
}

// Keeps an absent list apart from an empty one: nullopt leaves the member out of the document,
// while an empty vector is written as []. The inner reference points into the caller's optional,
// which must therefore stay alive and set.
template <typename T>
std::optional<Writer> optionalEntriesOf(const std::optional<std::vector<T>>& list, const QString& key)
{
    if (!list)
        return std::nullopt;
    return entriesOf(*list, key);
}

// A member by the document's rules: missing and null are told apart for required ones, and
// an optional one that is missing or null is simply not there.
Expected<std::optional<QJsonValue>, BackupCodingError> member(const QJsonObject& o, const QString& key, bool required)
{
    // For a key that is not there, value() returns Undefined, which is how a missing member stays
    // distinct from an explicit null.
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) {
        if (!required)
            return std::optional<QJsonValue>();
        return unexpected(v.isNull() ? BackupCodingError::valueNotFound(key) : BackupCodingError::keyNotFound(key));
    }
    return std::optional<QJsonValue>(v);
}

// The result has three states: an error, an empty optional for an optional member that is missing
// or null, or the value. With `required` set the empty state cannot occur, so callers may then
// dereference without a check.
template <typename V>
Expected<std::optional<V>, BackupCodingError> scalar(const QJsonObject& o, const QString& key, bool required)
{
    auto v = member(o, key, required);
    if (!v)
        return unexpected(v.error());
    if (!*v)
        return std::optional<V>();
    V value{};
    // The sense is reversed here compared with the other checks: a result that tests true is the
    // error.
    if (auto error = backup_value::read(**v, value, key))
        return unexpected(std::move(*error));
    return std::optional<V>(std::move(value));
}

// `consume`: the list leaves `o` and each entry's JSON goes once read, so that the text of
// a large document and its entries are not all in memory at once.
template <typename T>
Expected<std::optional<std::vector<T>>, BackupCodingError> list(QJsonObject& o, const QString& key, bool required,
                                                                bool consume)
{
    auto v = member(o, key, required);
    if (!v)
        return unexpected(v.error());
    if (!*v)
        return std::optional<std::vector<T>>();
    if (!(*v)->isArray())
        return unexpected(BackupCodingError::typeMismatch(key, "array"));
    QJsonArray array = (*v)->toArray();
    // Qt's JSON containers share their data until one is written to. Dropping this reference, and
    // then the one in `o`, leaves `array` as the holder, so that clearing elements below frees
    // them and does not first copy the whole array.
    v = std::optional<QJsonValue>();
    if (consume)
        o.remove(key);
    std::vector<T> entries;
    entries.reserve(size_t(array.size()));
    const auto& table = BackupCodec::table<T>();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        // Overwriting with null keeps the array's size, so the remaining indexes stay right.
        // `element` still holds the value until this turn of the loop ends.
        if (consume)
            array[i] = QJsonValue();
        auto entry = table.read(element, BackupFieldTable<T>::elementPath(key, i));
        if (!entry)
            return unexpected(entry.error());
        entries.push_back(std::move(*entry));
    }
    return std::optional<std::vector<T>>(std::move(entries));
}

// Reads an object of string arrays. An empty object gives an empty map, not an absent one. Null
// counts as absent only for the member itself: a null inside it is a type mismatch. If the third
// name under "main" is a number, the error path is widgetLayouts.main[2].
Expected<std::optional<QMap<QString, QStringList>>, BackupCodingError> layouts(const QJsonObject& o, const QString& key)
{
    auto v = member(o, key, false);
    if (!v)
        return unexpected(v.error());
    if (!*v)
        return std::optional<QMap<QString, QStringList>>();
    if (!(*v)->isObject())
        return unexpected(BackupCodingError::typeMismatch(key, "object"));
    QMap<QString, QStringList> map;
    const QJsonObject object = (*v)->toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString path = key + QLatin1Char('.') + it.key();
        if (!it.value().isArray())
            return unexpected(BackupCodingError::typeMismatch(path, "array"));
        QStringList names;
        const QJsonArray array = it.value().toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (!array.at(i).isString())
                return unexpected(BackupCodingError::typeMismatch(
                    path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'), "string"));
            names.append(array.at(i).toString());
        }
        map.insert(it.key(), names);
    }
    return std::optional<QMap<QString, QStringList>>(std::move(map));
}

// A macro because it must return from the function that uses it. The do/while makes it one
// statement and keeps `taken` local to each use. An expression with a comma outside parentheses,
// as in a template argument list, would be split into two macro arguments.
#define TIRN_TAKE(target, expression)                                                                                  \
    do {                                                                                                               \
        auto taken = (expression);                                                                                     \
        if (!taken)                                                                                                    \
            return unexpected(taken.error());                                                                          \
        target = std::move(*taken);                                                                                    \
    } while (false)

} // namespace

// Nothing here sorts, so the order of these blocks is the order in the output, and a new member
// has to go in at its sorted place. For example, "tombstones" comes before "transcriptions", and
// that before "transformStats", since c sorts before f. Optional members that are unset are left
// out altogether, not written as null.
Expected<void, BackupCodingError> BackupCodec::write(const Document& d, BackupJsonWriter& w)
{
    // Keys in ascending order.
    w.beginObject();
    w.key(QStringLiteral("app"));
    w.string(d.app);
    if (auto r = writeList(w, QStringLiteral("dictionary"), d.dictionary); !r)
        return r;
    w.key(QStringLiteral("exportedAt"));
    w.string(BackupValueForms::formatDate(d.exportedAt));
    if (auto r = writeList(w, QStringLiteral("learning"), d.learning); !r)
        return r;
    if (auto r = writeList(w, QStringLiteral("modes"), d.modes); !r)
        return r;
    if (auto r = writeList(w, QStringLiteral("notes"), d.notes); !r)
        return r;
    if (auto r = writeList(w, QStringLiteral("prompts"), d.prompts); !r)
        return r;
    w.key(QStringLiteral("schema"));
    w.integer(d.schema);
    if (d.stats) {
        w.key(QStringLiteral("stats"));
        // The stats are a single object and not an entry of a list, so -1 is passed where a
        // position would go.
        if (auto r = writeEntry(*d.stats, w, QStringLiteral("stats"), -1); !r)
            return r;
    }
    if (d.statsBuckets) {
        if (auto r = writeList(w, QStringLiteral("statsBuckets"), *d.statsBuckets); !r)
            return r;
    }
    if (d.tombstones) {
        if (auto r = writeList(w, QStringLiteral("tombstones"), *d.tombstones); !r)
            return r;
    }
    if (auto r = writeList(w, QStringLiteral("transcriptions"), d.transcriptions); !r)
        return r;
    if (d.transformStats) {
        if (auto r = writeList(w, QStringLiteral("transformStats"), *d.transformStats); !r)
            return r;
    }
    if (auto r = writeList(w, QStringLiteral("usage"), d.usage); !r)
        return r;
    if (d.usageBuckets) {
        if (auto r = writeList(w, QStringLiteral("usageBuckets"), *d.usageBuckets); !r)
            return r;
    }
    if (d.widgetLayouts) {
        // QMap keeps its keys in ascending order.
        w.key(QStringLiteral("widgetLayouts"));
        w.beginObject();
        for (auto it = d.widgetLayouts->begin(); it != d.widgetLayouts->end(); ++it) {
            w.key(it.key());
            w.beginArray();
            // Names keep their list order, which carries meaning that sorting would lose; reading
            // appends them in the same order.
            for (const QString& name : it.value())
                w.string(name);
            w.endArray();
        }
        w.endObject();
    }
    // Tested apart from the layouts, so either member can appear without the other. The longer key
    // sorts after the one it begins with.
    if (d.widgetLayoutsUpdatedAt) {
        w.key(QStringLiteral("widgetLayoutsUpdatedAt"));
        w.string(BackupValueForms::formatDate(*d.widgetLayoutsUpdatedAt));
    }
    w.endObject();
    return {};
}

Expected<QByteArray, BackupCodingError> BackupCodec::encode(const BackupPayload& p)
{
    // The document borrows the payload's vectors through its entry functions, while the scalars,
    // stats and layouts are copied. It must not outlive `p`, which holds here because both are
    // used only within this call.
    Document d;
    d.schema = p.schema;
    d.app = p.app;
    d.exportedAt = p.exportedAt;
    d.prompts = entriesOf(p.prompts, QStringLiteral("prompts"));
    d.modes = entriesOf(p.modes, QStringLiteral("modes"));
    d.notes = entriesOf(p.notes, QStringLiteral("notes"));
    d.dictionary = entriesOf(p.dictionary, QStringLiteral("dictionary"));
    d.transcriptions = entriesOf(p.transcriptions, QStringLiteral("transcriptions"));
    d.learning = entriesOf(p.learning, QStringLiteral("learning"));
    d.usage = entriesOf(p.usage, QStringLiteral("usage"));
    d.stats = p.stats;
    d.tombstones = optionalEntriesOf(p.tombstones, QStringLiteral("tombstones"));
    d.transformStats = optionalEntriesOf(p.transformStats, QStringLiteral("transformStats"));
    d.statsBuckets = optionalEntriesOf(p.statsBuckets, QStringLiteral("statsBuckets"));
    d.usageBuckets = optionalEntriesOf(p.usageBuckets, QStringLiteral("usageBuckets"));
    d.widgetLayouts = p.widgetLayouts;
    d.widgetLayoutsUpdatedAt = p.widgetLayoutsUpdatedAt;
    BackupJsonWriter w;
    // On failure the writer goes out of scope with its partial text, and only the error gets out.
    if (auto written = write(d, w); !written)
        return unexpected(written.error());
    return w.takeBytes();
}

Expected<BackupPayload, BackupCodingError> BackupCodec::decode(QByteArray bytes)
{
    QJsonParseError parseError;
    QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    // Handed over (moved in), the text goes before the entries are built.
    bytes = QByteArray();
    // Checked before the shape of the document: a failed parse leaves a null document, which would
    // otherwise be reported as a type mismatch and lose the parser's message.
    if (parseError.error != QJsonParseError::NoError)
        return unexpected(BackupCodingError::notJson(parseError.errorString()));
    // Valid JSON such as [] ends here. The path is empty because the fault lies in the root, not
    // in a member.
    if (!doc.isObject())
        return unexpected(BackupCodingError::typeMismatch(QString(), "object"));
    QJsonObject o = doc.object();
    // Lets go of the document's share of the data, so that removing lists from `o` can free them.
    doc = QJsonDocument();
    return decodeFrom(o, true);
}

Expected<BackupPayload, BackupCodingError> BackupCodec::decodeObject(const QJsonObject& object)
{
    // A shallow, shared copy that supplies the non-const reference decodeFrom takes. With
    // `consume` off nothing is removed, so the caller's object stays as it was.
    QJsonObject o = object;
    return decodeFrom(o, false);
}

// Looks members up by name, so top-level members it does not ask for are ignored. The order of the
// reads decides which error is seen: with "schema" missing and "app" null, the missing "schema" is
// reported.
Expected<BackupPayload, BackupCodingError> BackupCodec::decodeFrom(QJsonObject& o, bool consume)
{
    BackupPayload p;
    std::optional<qint64> schema;
    std::optional<QString> app;
    std::optional<QDateTime> exportedAt;
    // Declaration order: the first rule broken in it is the one reported.
    TIRN_TAKE(schema, scalar<qint64>(o, QStringLiteral("schema"), true));
    TIRN_TAKE(app, scalar<QString>(o, QStringLiteral("app"), true));
    TIRN_TAKE(exportedAt, scalar<QDateTime>(o, QStringLiteral("exportedAt"), true));
    // These dereferences rely on the `true` passed above, which turns absence into an error.
    p.schema = *schema;
    p.app = *app;
    p.exportedAt = *exportedAt;
    std::optional<std::vector<PromptDTO>> prompts;
    std::optional<std::vector<ModeDTO>> modes;
    std::optional<std::vector<NoteDTO>> notes;
    std::optional<std::vector<DictionaryDTO>> dictionary;
    std::optional<std::vector<TranscriptionDTO>> transcriptions;
    std::optional<std::vector<LearningDTO>> learning;
    std::optional<std::vector<UsageDTO>> usage;
    TIRN_TAKE(prompts, list<PromptDTO>(o, QStringLiteral("prompts"), true, consume));
    TIRN_TAKE(modes, list<ModeDTO>(o, QStringLiteral("modes"), true, consume));
    TIRN_TAKE(notes, list<NoteDTO>(o, QStringLiteral("notes"), true, consume));
    TIRN_TAKE(dictionary, list<DictionaryDTO>(o, QStringLiteral("dictionary"), true, consume));
    TIRN_TAKE(transcriptions, list<TranscriptionDTO>(o, QStringLiteral("transcriptions"), true, consume));
    TIRN_TAKE(learning, list<LearningDTO>(o, QStringLiteral("learning"), true, consume));
    TIRN_TAKE(usage, list<UsageDTO>(o, QStringLiteral("usage"), true, consume));
    // The payload's required lists are plain vectors, so the optionals that list() returns are
    // unwrapped here, once all seven have been read.
    p.prompts = std::move(*prompts);
    p.modes = std::move(*modes);
    p.notes = std::move(*notes);
    p.dictionary = std::move(*dictionary);
    p.transcriptions = std::move(*transcriptions);
    p.learning = std::move(*learning);
    p.usage = std::move(*usage);
    // Stats go straight from member() to their table, as there is no array around them. Missing or
    // null leaves p.stats unset.
    auto statsMember = member(o, QStringLiteral("stats"), false);
    if (!statsMember)
        return unexpected(statsMember.error());
    if (*statsMember) {
        auto stats = table<BackupStats>().read(**statsMember, QStringLiteral("stats"));
        if (!stats)
            return unexpected(stats.error());
        p.stats = *stats;
    }
    // These payload fields are optionals themselves and take the result as it is, so absent and
    // empty lists stay distinct, as encode writes them.
    TIRN_TAKE(p.tombstones, list<TombstoneDTO>(o, QStringLiteral("tombstones"), false, consume));
    TIRN_TAKE(p.transformStats, list<TransformStatDTO>(o, QStringLiteral("transformStats"), false, consume));
    TIRN_TAKE(p.statsBuckets, list<MonthlyBucketDTO>(o, QStringLiteral("statsBuckets"), false, consume));
    TIRN_TAKE(p.usageBuckets, list<DailyUsageBucketDTO>(o, QStringLiteral("usageBuckets"), false, consume));
    TIRN_TAKE(p.widgetLayouts, layouts(o, QStringLiteral("widgetLayouts")));
    TIRN_TAKE(p.widgetLayoutsUpdatedAt, scalar<QDateTime>(o, QStringLiteral("widgetLayoutsUpdatedAt"), false));
    return p;
}

#undef TIRN_TAKE

} // namespace tirn
