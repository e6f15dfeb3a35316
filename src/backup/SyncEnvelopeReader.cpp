#include "backup/SyncEnvelopeReader.h"

#include "backup/BackupDocumentReader.h"
#include "backup/SyncEnvelope.h"
#include "base/Clock.h"
#include "base/JsonStreamReader.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tirn {

namespace {

const QString dataKey = QStringLiteral("data");
// What a member other than the data may hold for this version to read it: more than any of its
// own members holds (the header's, each computer's clocks), far less than a planted file may.
constexpr qint64 maxMemberBytes = 64 * 1024;

// The value written in `bytes` from `start` to `end`, parsed alone by Qt's rules when it is
// small enough to be read; none for a larger one. False when Qt refuses it.
bool parseSlice(const QByteArray& bytes, qint64 start, qint64 end, std::optional<QJsonValue>& value)
{
    if (end - start > maxMemberBytes)
        return true;
    QJsonParseError error{};
    const QByteArray wrapped = '[' + bytes.mid(qsizetype(start), qsizetype(end - start)) + ']';
    const QJsonDocument parsed = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    value = parsed.array().at(0);
    return true;
}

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
        // No object: no envelope, however large; the decoder's own words for a short text.
        if (m_bytes.size() > maxMemberBytes)
            return unexpected(QStringLiteral("objet attendu"));
        auto decoded = SyncEnvelope::decode(m_bytes);
        return unexpected(decoded ? QStringLiteral("objet attendu") : decoded.error());
    }
    // The data is only walked over here. Every other member is parsed alone when it is small, as
    // the header's are; a larger one says nothing, and the computers' clocks are read one
    // computer at a time, keeping the latest (`DeviceClocks`): whatever a file holds, the reading
    // holds its bytes and one member.
    QJsonObject members;
    qint64 dataStart = -1;
    qint64 dataEnd = -1;
    bool dataIsObject = false;
    std::optional<DeviceClocks> clocks;
    const qint64 readAtMs = Clock::now().toMSecsSinceEpoch();
    const auto takeMember = [&](std::optional<QJsonValue>& value) {
        const qint64 start = json.position();
        if (!json.takeValue(nullptr))
            return false;
        if (!parseSlice(m_bytes, start, json.position(), value))
            return json.fail(QJsonParseError::IllegalValue);
        return true;
    };
    bool ok = json.takeObject([&](const QString& name) {
        if (name == DeviceClocks::memberName && json.peek() == '{') {
            DeviceClocks read;
            const bool taken = json.takeObject([&](const QString& device) {
                std::optional<QJsonValue> entry;
                if (!takeMember(entry))
                    return false;
                if (entry && entry->isObject())
                    read.merge(DeviceClocks::fromJson(QJsonObject{{device, *entry}}, readAtMs));
                return true;
            });
            // Of two members with one name, the last one counts, as for Qt's parser.
            clocks = std::move(read);
            members.remove(name);
            return taken;
        }
        if (name != dataKey) {
            std::optional<QJsonValue> value;
            if (!takeMember(value))
                return false;
            if (name == DeviceClocks::memberName)
                clocks.reset();
            if (value)
                members.insert(name, *value);
            else
                members.remove(name);
            return true;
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
    m_clocks = std::move(clocks);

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
