#include "sync/MirrorBatch.h"

#include "model/RecordType.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace tirn {

namespace {

const QString blobKey = QStringLiteral("base64");

QJsonValue toJsonValue(const SqlValue& v)
{
    switch (v.index()) {
    case 1: return QJsonValue(std::get<qint64>(v));
    case 2: return QJsonValue(std::get<double>(v));
    case 3: return QJsonValue(std::get<QString>(v));
    case 4: return QJsonObject{{blobKey, QString::fromLatin1(std::get<QByteArray>(v).toBase64())}};
    default: return QJsonValue(QJsonValue::Null);
    }
}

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

} // namespace

QByteArray MirrorBatch::toJson() const
{
    QJsonArray list;
    for (const Change& c : changes) {
        QJsonObject item{{QStringLiteral("type"), c.recordType}, {QStringLiteral("name"), c.name}, {QStringLiteral("clock"), c.clock}};
        if (c.deleted) {
            item.insert(QStringLiteral("deleted"), true);
        } else {
            QJsonObject values;
            for (const auto& [column, value] : c.values)
                values.insert(column, toJsonValue(value));
            item.insert(QStringLiteral("values"), values);
        }
        list.append(item);
    }
    const QJsonObject root{{QStringLiteral("format"), format}, {QStringLiteral("device"), device},
                           {QStringLiteral("sequence"), sequence}, {QStringLiteral("changes"), list}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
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
