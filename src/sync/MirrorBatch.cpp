#include "sync/MirrorBatch.h"

#include "model/RecordType.h"
#include "sync/HybridClock.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace tirn {

namespace {

const QString blobKey = QStringLiteral("base64");
const QString omittedKey = QStringLiteral("omitted");

// Numbers keep the form JSON gave them; the column's declaration decides later.
SqlValue fromJsonValue(const QJsonValue& v, bool* ok)
{
    *ok = true;
    switch (v.type()) {
    case QJsonValue::Null:
        return std::monostate{};
    case QJsonValue::Bool:
        return qint64(v.toBool() ? 1 : 0);
    case QJsonValue::Double: {
        const double d = v.toDouble();
        const qint64 i = v.toInteger(std::numeric_limits<qint64>::min());
        if (i != std::numeric_limits<qint64>::min())
            return i;
        return d;
    }
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Object: {
        const QJsonValue data = v.toObject().value(blobKey);
        if (data.isString()) {
            auto decoded =
                QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                return *decoded;
        }
        break;
    }
    default:
        break;
    }
    *ok = false;
    return std::monostate{};
}

// Written by hand rather than through QJsonObject: a batch of thousands of records is
// encoded in a fraction of the time, in the same JSON the reader parses.
void appendString(QByteArray& out, const QString& text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

void appendValue(QByteArray& out, const SqlValue& v)
{
    switch (v.index()) {
    case 1:
        out += QByteArray::number(std::get<qint64>(v));
        break;
    case 2: {
        const double d = std::get<double>(v);
        out += std::isfinite(d) ? QByteArray::number(d, 'g', QLocale::FloatingPointShortest) : QByteArray("null");
        break;
    }
    case 3:
        appendString(out, std::get<QString>(v));
        break;
    case 4:
        out += "{\"" + blobKey.toLatin1() + "\":\"" + std::get<QByteArray>(v).toBase64() + "\"}";
        break;
    default:
        out += "null";
        break;
    }
}

} // namespace

QByteArray MirrorBatch::toJson() const
{
    // Each type's column names are written once, in "columns"; a record's values follow them
    // in order, a value left out standing as {"omitted":true}.
    QHash<QString, QHash<QString, int>> positions;
    QHash<QString, QStringList> columns;
    QStringList typeOrder;
    for (const Change& c : changes) {
        if (c.deleted)
            continue;
        if (!positions.contains(c.recordType))
            typeOrder << c.recordType;
        auto& known = positions[c.recordType];
        QStringList& names = columns[c.recordType];
        for (const auto& value : c.values) {
            if (!known.contains(value.first)) {
                known.insert(value.first, int(names.size()));
                names << value.first;
            }
        }
    }
    QByteArray out;
    out.reserve(qsizetype(changes.size()) * 384);
    out += "{\"format\":" + QByteArray::number(format) + ",\"device\":";
    appendString(out, device);
    out += ",\"sequence\":" + QByteArray::number(sequence);
    if (clockOffsetMs != 0 || !clockAhead.isEmpty()) {
        QJsonObject ahead;
        for (auto it = clockAhead.cbegin(); it != clockAhead.cend(); ++it)
            ahead.insert(it.key(), it.value());
        const QJsonObject clock{{QStringLiteral("offset"), clockOffsetMs}, {QStringLiteral("ahead"), ahead}};
        out += ",\"clock\":" + QJsonDocument(clock).toJson(QJsonDocument::Compact);
    }
    out += ",\"columns\":{";
    for (qsizetype t = 0; t < typeOrder.size(); ++t) {
        if (t > 0)
            out += ',';
        appendString(out, typeOrder[t]);
        out += ":[";
        const QStringList& names = columns[typeOrder[t]];
        for (qsizetype k = 0; k < names.size(); ++k) {
            if (k > 0)
                out += ',';
            appendString(out, names[k]);
        }
        out += ']';
    }
    out += "},\"changes\":[";
    std::vector<const SqlValue*> aligned;
    for (size_t i = 0; i < changes.size(); ++i) {
        const Change& c = changes[i];
        out += i == 0 ? "{\"type\":" : ",{\"type\":";
        appendString(out, c.recordType);
        out += ",\"name\":";
        appendString(out, c.name);
        out += ",\"clock\":";
        appendString(out, c.clock);
        if (c.deleted) {
            out += ",\"deleted\":true}";
            continue;
        }
        const auto& known = positions[c.recordType];
        aligned.assign(size_t(known.size()), nullptr);
        for (const auto& value : c.values)
            aligned[size_t(known.value(value.first))] = &value.second;
        out += ",\"values\":[";
        for (size_t k = 0; k < aligned.size(); ++k) {
            if (k > 0)
                out += ',';
            if (aligned[k])
                appendValue(out, *aligned[k]);
            else
                out += "{\"omitted\":true}";
        }
        out += "]}";
    }
    out += "]}";
    return out;
}

Expected<MirrorBatch, QString> MirrorBatch::fromJson(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return unexpected(unreadable(error.errorString()));
    const QJsonObject root = doc.object();
    auto batch = headerFrom(root);
    if (!batch)
        return batch;
    const Columns columns = columnsFrom(root);
    const QJsonArray list = root.value(QStringLiteral("changes")).toArray();
    batch->changes.reserve(size_t(list.size()));
    for (const QJsonValue& each : list)
        batch->changes.push_back(changeFrom(each, columns));
    return batch;
}

QString MirrorBatch::unreadable(const QString& parserMessage)
{
    return QStringLiteral("JSON illisible (%1)").arg(parserMessage);
}

Expected<MirrorBatch, QString> MirrorBatch::headerFrom(const QJsonObject& root)
{
    if (root.value(QStringLiteral("format")).toInt() != format)
        return unexpected(QStringLiteral("format inconnu"));
    MirrorBatch batch;
    batch.device = root.value(QStringLiteral("device")).toString();
    batch.sequence = root.value(QStringLiteral("sequence")).toInteger();
    // What a header says of the clocks is taken only within the bound any clock keeps to: a
    // header beyond it (a damaged or planted file) says nothing of them.
    const QJsonObject clock = root.value(QStringLiteral("clock")).toObject();
    const qint64 offset = clock.value(QStringLiteral("offset")).toInteger(HybridClock::maxOffsetMs + 1);
    if (!clock.contains(QStringLiteral("offset")) || HybridClock::isWithinBound(offset)) {
        batch.clockOffsetMs = clock.contains(QStringLiteral("offset")) ? offset : 0;
        const QJsonObject ahead = clock.value(QStringLiteral("ahead")).toObject();
        for (auto it = ahead.begin(); it != ahead.end(); ++it) {
            const qint64 gap = it.value().toInteger(HybridClock::maxOffsetMs + 1);
            if (HybridClock::isWithinBound(gap))
                batch.clockAhead.insert(it.key().toUpper(), gap);
        }
    }
    if (!root.value(QStringLiteral("changes")).isArray() || batch.sequence <= 0)
        return unexpected(QStringLiteral("en-tête incomplet"));
    return batch;
}

MirrorBatch::Columns MirrorBatch::columnsFrom(const QJsonObject& root)
{
    Columns columns;
    const QJsonObject declared = root.value(QStringLiteral("columns")).toObject();
    for (auto it = declared.begin(); it != declared.end(); ++it) {
        QStringList names;
        for (const QJsonValue& name : it.value().toArray())
            names << name.toString();
        columns.insert(it.key(), names);
    }
    return columns;
}

MirrorBatch::Change MirrorBatch::changeFrom(const QJsonValue& each, const Columns& columns)
{
    const QJsonObject item = each.toObject();
    Change c;
    c.recordType = item.value(QStringLiteral("type")).toString();
    c.name = item.value(QStringLiteral("name")).toString();
    c.clock = item.value(QStringLiteral("clock")).toString();
    c.deleted = item.value(QStringLiteral("deleted")).toBool(false);
    if (c.deleted)
        return c;
    const QJsonArray values = item.value(QStringLiteral("values")).toArray();
    const QStringList names = columns.value(c.recordType);
    if (values.size() > names.size())
        c.unusableColumns << QStringLiteral("(colonnes sans nom)");
    c.values.reserve(size_t(values.size()));
    for (qsizetype k = 0; k < values.size() && k < names.size(); ++k) {
        const QJsonValue value = values.at(k);
        if (value.isObject() && value.toObject().value(omittedKey).toBool())
            continue;
        bool ok = false;
        SqlValue v = fromJsonValue(value, &ok);
        if (ok)
            c.values.emplace_back(names[k], std::move(v));
        else
            c.unusableColumns << names[k];
    }
    return c;
}

std::vector<std::pair<QString, SqlValue>> MirrorBatch::travelling(const RecordType& type,
                                                                  const std::vector<SqlValue>& row)
{
    std::vector<std::pair<QString, SqlValue>> values;
    values.reserve(type.columns().size());
    for (size_t i = 0; i < type.columns().size() && i < row.size(); ++i)
        values.emplace_back(type.columns()[i].name, row[i]);
    return values;
}

Expected<SqlValue, QString> MirrorBatch::stored(const RecordType& type, int column, const SqlValue& v)
{
    const RecordColumn& c = type.columns()[size_t(column)];
    if (isNull(v))
        return v;
    auto refuse = [&] { return unexpected(QStringLiteral("valeur invalide pour %1.%2").arg(type.name(), c.name)); };
    const bool external = hasOption(c.options, ColumnOption::externalStorage);
    switch (external ? ColumnType::blob : c.type) {
    case ColumnType::integer:
        if (std::holds_alternative<qint64>(v))
            return v;
        return refuse();
    case ColumnType::real:
        if (const auto* i = std::get_if<qint64>(&v))
            return SqlValue(double(*i));
        if (std::holds_alternative<double>(v))
            return v;
        return refuse();
    case ColumnType::text:
        if (std::holds_alternative<QString>(v))
            return v;
        return refuse();
    case ColumnType::blob:
        if (std::holds_alternative<QByteArray>(v))
            return v;
        return refuse();
    }
    return refuse();
}

void MirrorBatch::applyTo(const RecordType& type, PersistentModel& object, const Change& change)
{
    std::vector<SqlValue> row = type.encode(object);
    for (const auto& [column, value] : change.values) {
        const int index = type.columnIndex(column);
        if (index < 0)
            continue;
        if (auto stored = MirrorBatch::stored(type, index, value))
            row[size_t(index)] = std::move(*stored);
    }
    type.decode(object, row);
}

qint64 MirrorBatch::sequenceOfFileName(const QString& fileName)
{
    static const QRegularExpression form(QStringLiteral("^([1-9][0-9]{0,17})\\.json$"));
    const auto match = form.match(fileName);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

QString MirrorBatch::fileName(qint64 sequence)
{
    return QStringLiteral("%1.json").arg(sequence);
}

} // namespace tirn
