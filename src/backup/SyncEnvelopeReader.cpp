#include "backup/SyncEnvelopeReader.h"

#include "backup/BackupDocumentReader.h"
#include "backup/SyncEnvelope.h"
#include "base/JsonStreamReader.h"

#include <QBuffer>
#include <QJsonObject>

namespace tirn {

namespace {

const QString dataKey = QStringLiteral("data");

} // namespace

SyncEnvelopeReader::SyncEnvelopeReader(QByteArray bytes) : m_bytes(std::move(bytes))
{
}

SyncEnvelopeReader::~SyncEnvelopeReader() = default;

Expected<std::unique_ptr<SyncEnvelopeReader>, QString> SyncEnvelopeReader::open(QByteArray bytes)
{
    std::unique_ptr<SyncEnvelopeReader> reader(new SyncEnvelopeReader(std::move(bytes)));
    if (auto read = reader->read(); !read)
        return unexpected(read.error());
    return reader;
}

Expected<void, QString> SyncEnvelopeReader::read()
{
    QBuffer whole;
    whole.setData(m_bytes);
    whole.open(QIODevice::ReadOnly);
    JsonStreamReader json(whole);
    if (json.peek() != '{') {
        // No object: the decoder's own answer (such a text is no envelope, however large).
        auto decoded = SyncEnvelope::decode(m_bytes);
        return unexpected(decoded ? QStringLiteral("objet attendu") : decoded.error());
    }
    // Every member but the data is small: parsed whole. The data is only walked over here.
    QJsonObject members;
    qint64 dataStart = -1;
    qint64 dataEnd = -1;
    bool dataIsObject = false;
    bool ok = json.takeObject([&](const QString& name) {
        if (name != dataKey) {
            const auto value = json.takeParsed();
            if (value)
                members.insert(name, *value);
            return value.has_value();
        }
        // Of two members with one name, the last one counts, as for Qt's parser.
        dataIsObject = json.peek() == '{';
        dataStart = json.position();
        if (!json.takeValue(nullptr))
            return false;
        dataEnd = json.position();
        return true;
    });
    if (ok && !json.atEnd())
        ok = json.fail(QJsonParseError::GarbageAtEnd);
    if (!ok)
        return unexpected(json.errorString());
    auto header = SyncEnvelope::decodeHeader(members);
    if (!header)
        return unexpected(header.error());
    if (!dataIsObject)
        return unexpected(QStringLiteral("membre « data » : objet attendu"));
    m_version = header->version;
    if (const QJsonValue clocks = members.value(DeviceClocks::memberName); clocks.isObject())
        m_clocks = DeviceClocks::fromJson(clocks.toObject());

    // The data read in place, a part of the bytes held here.
    auto data = std::make_unique<QBuffer>();
    data->setData(QByteArray::fromRawData(m_bytes.constData() + dataStart, qsizetype(dataEnd - dataStart)));
    data->open(QIODevice::ReadOnly);
    auto opened = BackupDocumentReader::open(std::move(data), DataBackup::importChunkSize);
    if (!opened)
        return unexpected(opened.error());
    m_data = std::move(*opened);
    std::optional<QString> unreadable;
    m_digest = SyncEnvelope::digestOfWritten([this, &unreadable](BackupJsonWriter& w) {
        auto written = m_data->rewrite(w, SyncEnvelope::digestEpoch());
        if (!written)
            unreadable = written.error();
        return written.has_value();
    });
    if (unreadable)
        return unexpected(*unreadable);
    return {};
}

qint64 SyncEnvelopeReader::itemCount() const
{
    using List = BackupDocumentReader::List;
    qint64 count = 0;
    for (const List list :
         {List::prompts, List::modes, List::notes, List::dictionary, List::transcriptions, List::learning, List::usage})
        count += m_data->entries(list);
    return count;
}

DataBackup::ImportChunks SyncEnvelopeReader::chunks(std::shared_ptr<SyncEnvelopeReader> reader)
{
    DataBackup::ImportChunks cut;
    cut.total = reader->m_data->total();
    cut.layouts.widgetLayouts = reader->m_data->header().widgetLayouts;
    cut.layouts.widgetLayoutsUpdatedAt = reader->m_data->header().widgetLayoutsUpdatedAt;
    cut.next = [reader = std::move(reader)] { return reader->m_data->next(); };
    return cut;
}

} // namespace tirn
