#include "sync/MirrorBatch.h"

#include "model/RecordType.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace tirn {

namespace {

const QString blobKey = QStringLiteral("base64");

// Numbers keep the form JSON gave them; the column's declaration decides later.
SqlValue fromJsonValue(const QJsonValue& v, bool* ok)
{
    *ok = true;
    switch (v.type()) {
    case QJsonValue::Null: return std::monostate{};
    case QJsonValue::Bool: return qint64(v.toBool() ? 1 : 0);
    case QJsonValue::Double: {
        const double d = v.toDouble();
        const qint64 i = v.toInteger(std::numeric_limits<qint64>::min());
        if (i != std::numeric_limits<qint64>::min())
            return i;
        return d;
    }
    case QJsonValue::String: return v.toString();
    case QJsonValue::Object: {
        const QJsonValue data = v.toObject().value(blobKey);
        if (data.isString()) {
            auto decoded = QByteArray::fromBase64Encoding(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                return *decoded;
        }
        break;
    }
    default: break;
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
    case 1: out += QByteArray::number(std::get<qint64>(v)); break;
    case 2: {
        const double d = std::get<double>(v);
        out += std::isfinite(d) ? QByteArray::number(d, 'g', QLocale::FloatingPointShortest) : QByteArray("null");
        break;
    }
    case 3: appendString(out, std::get<QString>(v)); break;
    case 4:
        out += "{\"" + blobKey.toLatin1() + "\":\"" + std::get<QByteArray>(v).toBase64() + "\"}";
        break;
    default: out += "null"; break;
    }
}

} // namespace

QByteArray MirrorBatch::toJson() const
{
    QByteArray out;
    out.reserve(qsizetype(changes.size()) * 512);
    out += "{\"format\":" + QByteArray::number(format) + ",\"device\":";
    appendString(out, device);
    out += ",\"sequence\":" + QByteArray::number(sequence) + ",\"changes\":[";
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
        out += ",\"values\":{";
        for (size_t k = 0; k < c.values.size(); ++k) {
            if (k > 0)
                out += ',';
            appendString(out, c.values[k].first);
            out += ':';
            appendValue(out, c.values[k].second);
        }
        out += "}}";
    }
    out += "]}";
    return out;
}

Expected<MirrorBatch, QString> MirrorBatch::fromJson(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return unexpected(QStringLiteral("JSON illisible (%1)").arg(error.errorString()));
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("format")).toInt() != format)
        return unexpected(QStringLiteral("format inconnu"));
    MirrorBatch batch;
    batch.device = root.value(QStringLiteral("device")).toString();
    batch.sequence = root.value(QStringLiteral("sequence")).toInteger();
    const QJsonValue changes = root.value(QStringLiteral("changes"));
    if (!changes.isArray() || batch.sequence <= 0)
        return unexpected(QStringLiteral("en-tête incomplet"));
    const QJsonArray list = changes.toArray();
    batch.changes.reserve(size_t(list.size()));
    for (const QJsonValue& each : list) {
        const QJsonObject item = each.toObject();
        Change c;
        c.recordType = item.value(QStringLiteral("type")).toString();
        c.name = item.value(QStringLiteral("name")).toString();
        c.clock = item.value(QStringLiteral("clock")).toString();
        c.deleted = item.value(QStringLiteral("deleted")).toBool(false);
        const QJsonObject values = item.value(QStringLiteral("values")).toObject();
        c.values.reserve(size_t(values.size()));
        for (auto it = values.begin(); it != values.end(); ++it) {
            bool ok = false;
            SqlValue v = fromJsonValue(it.value(), &ok);
            if (ok)
                c.values.emplace_back(it.key(), std::move(v));
            else
                c.unusableColumns << it.key();
        }
        batch.changes.push_back(std::move(c));
    }
    return batch;
}

std::vector<std::pair<QString, SqlValue>> MirrorBatch::travelling(const RecordType& type, const std::vector<SqlValue>& row)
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

qint64 MirrorBatch::sequenceOfFileName(const QString& fileName)
{
    static const QRegularExpression form(QStringLiteral("^([1-9][0-9]{0,17})\\.json$"));
    const auto match = form.match(fileName);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

QString MirrorBatch::fileName(qint64 sequence) { return QStringLiteral("%1.json").arg(sequence); }

} // namespace tirn
